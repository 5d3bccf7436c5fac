// brisola-cli: the converter without a window.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "Batch.h"
#include "Console.h"
#include "Converter.h"
#include "ExitStatus.h"
#include "Report.h"
#include "Version.h"

int main(int argc, char **argv) {
    // First of all, so that no stop finds the program without its handler.
    CatchInterrupt(&EndAtOnce);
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
    if (Options.Version) {
        std::cout << VersionText();
        return ExitSuccess;
    }
    // With the MP3 on standard output, everything else goes to standard error.
    const bool ToStdout = Options.WritesStandardOutput();
    if (ToStdout && IsTerminal(stdout)) {
        std::cerr << "brisola-cli: standard output is a terminal; the MP3 is not written to it. Redirect it "
                     "(> song.mp3, or a pipe) or name a file with -o FILE.\n";
        return ExitUsage;
    }
    CatchInterrupt();
    std::ostream &Out = ToStdout ? std::cerr : std::cout;
    // A reader that goes away is a failed write, so that the temporary files are still removed:
    // of the MP3 on standard output a failed file; of the messages (`2>&1 | head -1`) nothing
    // that stops a conversion or changes the status.
    std::signal(SIGPIPE, SIG_IGN);
    std::FILE *Shown = ToStdout ? stderr : stdout;
    ConverterConsole Console{Out, std::cerr, IsTerminal(Shown), InterruptRequested, TerminalWidth(Shown)};
    try {
        return RunConverter(Options, Console);
    } catch (const UsageError &E) {  // found in the inputs, before anything is written
        std::cerr << "brisola-cli: " << E.what() << "\nTry \"brisola-cli --help\".\n";
        return ExitUsage;
    } catch (const ReportUnopened &E) {  // before any file: a report's folder that is not there, say
        std::cerr << "brisola-cli: " << E.what() << '\n';
        return IsTemporaryError(E.Error) ? ExitTemporary : ExitUsage;
    } catch (const std::exception &E) {
        std::cerr << "brisola-cli: " << E.what() << '\n';
        return ExitError;
    }
}
