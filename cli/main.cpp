// brisola-cli: the converter without a window.
#include <iostream>
#include <string>
#include <vector>

#include "Console.h"
#include "Converter.h"

int main(int argc, char **argv) {
    ConverterOptions Options;
    try {
        Options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError &E) {
        std::cerr << "brisola-cli: " << E.what() << "\nTry \"brisola-cli --help\".\n";
        return ExitUsage;
    }
    if (Options.Help) {
        std::cout << UsageText();
        return ExitSuccess;
    }
    CatchInterrupt();
    ConverterConsole Console{std::cout, std::cerr, IsTerminal(stdout), InterruptRequested};
    try {
        return RunConverter(Options, Console);
    } catch (const std::exception &E) {
        std::cerr << "brisola-cli: " << E.what() << '\n';
        return ExitError;
    }
}
