#include "Converter.h"

#include <filesystem>

#include "OutputNames.h"

namespace {

class ProgressLine {
public:
    ProgressLine(ConverterConsole &Console, std::size_t Count) : FConsole(Console), FCount(Count) {}

    void Begin(std::size_t Index, const std::string &Name) {
        FIndex = Index;
        FName = Name;
        FPercent = -1;
        Show(0);
    }
    void Show(int Percent) {
        if (!FConsole.Terminal || Percent == FPercent) return;
        FPercent = Percent;
        FConsole.Out << '\r' << Text(Percent) << "\033[K" << std::flush;
        FOpen = true;
    }
    void End() {
        if (FConsole.Terminal) {
            Show(100);
            FConsole.Out << '\n' << std::flush;
        } else {
            FConsole.Out << Text(100) << '\n' << std::flush;
        }
        FOpen = false;
    }
    // Ends a line drawn in place, so that a message starts on a line of its own.
    void Break() {
        if (FOpen) FConsole.Out << '\n' << std::flush;
        FOpen = false;
    }
    int Percent() const { return FPercent; }

private:
    std::string Text(int Percent) const {
        return std::to_string(FIndex + 1) + "/" + std::to_string(FCount) + " " + FName + " " +
               std::to_string(Percent) + "%";
    }

    ConverterConsole &FConsole;
    std::size_t FCount;
    std::size_t FIndex = 0;
    std::string FName;
    int FPercent = -1;
    bool FOpen = false;
};

// Raised from OnBeginFile, which comes before the file's output is created: an interrupt seen
// between files then leaves that output as it was.
struct StoppedBeforeFile {
    std::string Name;
};

}  // namespace

int RunConverter(const ConverterOptions &Options, ConverterConsole &Console) {
    for (const auto &File : Options.Files)
        if (!std::filesystem::is_regular_file(File)) {
            Console.Err << "brisola-cli: file not found: " << File << '\n';
            return ExitError;
        }

    TLameCoder Coder(nullptr);
    ApplyOptions(Options, Coder);
    TStringList Inputs;
    for (const auto &File : Options.Files) Inputs.Add(File);
    Coder.SetInputFiles(&Inputs);
    TStringList Outputs;
    for (const auto &File : Options.Files) Outputs.Add(AttachedOutputName(File, Coder.DefaultExt()));
    Coder.SetOutputFiles(&Outputs);

    ProgressLine Line(Console, Options.Files.size());
    bool Finished = false;
    auto PollInterrupt = [&] {
        if (Console.Interrupted && Console.Interrupted()) Coder.Stop();
    };
    Coder.OnBeginFile = [&](TObject *, std::uint16_t Num, const std::string &Name) {
        if (Coder.StopRequested() || (Console.Interrupted && Console.Interrupted())) throw StoppedBeforeFile{Name};
        Line.Begin(Num, Name);
    };
    Coder.OnProgress = [&](TObject *, std::uint16_t Percent) {
        Line.Show(Percent);
        PollInterrupt();
    };
    Coder.OnEndFile = [&](TObject *, std::uint16_t, const std::string &) {
        Line.End();
        PollInterrupt();
    };
    Coder.OnEndProcess = [&](TObject *) { Finished = true; };

    try {
        Coder.Process();
    } catch (const StoppedBeforeFile &S) {
        Line.Break();
        Console.Err << "brisola-cli: stopped before " << S.Name << '\n';
        return ExitStopped;
    } catch (const std::exception &E) {
        Line.Break();
        Console.Err << "brisola-cli: " << E.what() << '\n';
        return ExitError;
    }
    if (!Finished) {
        Line.Break();
        Console.Err << "brisola-cli: stopped; " << LameCoderState::CurrentOutputFile << " is incomplete\n";
        return ExitStopped;
    }
    return ExitSuccess;
}
