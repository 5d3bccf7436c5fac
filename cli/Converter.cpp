#include "Converter.h"

#include <unistd.h>

#include <chrono>

#include "Batch.h"
#include "Plan.h"

unsigned DefaultJobs() {
    const long Online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return Online > 0 ? static_cast<unsigned>(Online) : 1;
}

int RunConverter(const ConverterOptions &Options, ConverterConsole &Console) {
    const auto Began = std::chrono::steady_clock::now();
    const std::function<bool()> Interrupted = [&] { return Console.Interrupted && Console.Interrupted(); };
    const Plan P = MakePlan(Options);
    ProgressBoard Board(Console.Out, Console.Err, Console.Terminal, Options.Quiet, P.Jobs.size(), Console.Width);
    for (const Refusal &R : P.Refused) Board.Message("brisola-cli: " + R.Label + ": " + R.Message);

    std::vector<std::string> Failures;
    for (const Refusal &R : P.Refused) Failures.push_back(R.Label);
    BatchResult Batch;
    if (P.Refused.empty() || !Options.StopOnError) {
        const unsigned Workers = Options.Jobs ? Options.Jobs : DefaultJobs();
        Batch = RunBatch(P.Jobs, Options, Workers, Board, Interrupted);
    }

    std::size_t Done = 0;
    double Audio = 0;
    std::vector<std::string> Stopped;
    for (std::size_t i = 0; i < Batch.Files.size(); ++i) {
        const FileResult &R = Batch.Files[i];
        if (R.Kind == FileResult::Done) ++Done, Audio += R.Seconds;
        if (R.Kind == FileResult::Failed) Failures.push_back(P.Jobs[i].Label);
    }
    if (Batch.Stopped) {
        Console.Err << "brisola-cli: stopped; " << Done << " of " << P.Jobs.size()
                    << " files converted, nothing incomplete was kept\n";
        return ExitStopped;
    }
    const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
    if (Done > 0) Board.Total(Done, Audio, Wall);
    if (!Failures.empty()) {
        std::string List;
        for (const std::string &F : Failures) List += (List.empty() ? "" : ", ") + F;
        Console.Err << "brisola-cli: " << Failures.size() << (Failures.size() == 1 ? " file" : " files")
                    << " not converted: " << List << '\n';
        return ExitError;
    }
    return ExitSuccess;
}
