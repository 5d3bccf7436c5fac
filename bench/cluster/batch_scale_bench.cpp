// The list and report steps of a batch at archive scale: what every task of a Slurm array pays
// before and after its share's audio, measured on this machine (no audio is encoded).
//
//   list     brisola-cli --dry-run --files-from LIST --shard 1/64 --output-dir ... --base ...:
//            read the whole list, sort it, drop repeats, judge collisions over it, cut the
//            share and look at each of its files (they do not exist here: refused each)
//   report   one task appending N report lines to one file (each one write under the lock)
//   summary  brisola-cli --summary over the N-line report
//   retry    brisola-cli --dry-run --retry-from the report (a tenth of it to try again), share 1/64
//
// Time (wall, best of ROUNDS) and peak memory (the program's, from wait4) per step.
//
// usage: batch_scale_bench [names...=100000 1000000] [--rounds N=1]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Options.h"
#include "Report.h"

namespace fs = std::filesystem;

namespace {

struct Measured {
    double Seconds = 0;
    long PeakKiB = 0;
};

// Runs the converter with Args, standard output and error to /dev/null.
Measured RunCli(const std::vector<std::string> &Args) {
    std::fflush(stdout);  // else the child's copy of the buffer is written again
    const auto Began = std::chrono::steady_clock::now();
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char *> Argv{const_cast<char *>(BRISOLA_CLI)};
        for (const std::string &A : Args) Argv.push_back(const_cast<char *>(A.c_str()));
        Argv.push_back(nullptr);
        ::execv(BRISOLA_CLI, Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    rusage Usage{};
    ::wait4(Pid, &Status, 0, &Usage);
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 127) {
        std::fprintf(stderr, "batch_scale_bench: cannot run %s\n", BRISOLA_CLI);
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count(), Usage.ru_maxrss};
}

Measured Best(int Rounds, const std::vector<std::string> &Args) {
    Measured B{1e30, 0};
    for (int i = 0; i < Rounds; ++i) {
        const Measured M = RunCli(Args);
        if (M.Seconds < B.Seconds) B = M;
    }
    return B;
}

// An archive's names: /archive/collection-NNN/year-NNNN/reel-NN/take-NNNNNNN.wav.
std::string Name(std::size_t I) {
    char Text[128];
    std::snprintf(Text, sizeof Text, "/archive/collection-%03zu/year-%04zu/reel-%02zu/take-%07zu.wav",
                  I % 997, 1950 + I % 70, I % 31, I);
    return Text;
}

void Row(const char *Step, std::size_t Names, const Measured &M, const std::string &Extra = "") {
    char Peak[32] = "       -    ";  // measured inside this program
    if (M.PeakKiB > 0) std::snprintf(Peak, sizeof Peak, "%8.0f MiB", M.PeakKiB / 1024.0);
    std::printf("%-8s %9zu names %8.2f s %s%s\n", Step, Names, M.Seconds, Peak, Extra.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::size_t> Sizes;
    int Rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string A = argv[i];
        if (A == "--rounds" && i + 1 < argc)
            Rounds = std::max(1, std::atoi(argv[++i]));
        else
            Sizes.push_back(std::strtoull(A.c_str(), nullptr, 10));
    }
    if (Sizes.empty()) Sizes = {100000, 1000000};
    const char *Tmp = std::getenv("TMPDIR");
    const fs::path Dir =
        fs::path(Tmp && *Tmp ? Tmp : "/tmp") / ("batch_scale_bench." + std::to_string(::getpid()));
    fs::create_directories(Dir);
    std::printf("step         names       wall     peak (best of %d; %s)\n", Rounds, BRISOLA_CLI);
    for (const std::size_t N : Sizes) {
        const fs::path List = Dir / "list", Report = Dir / "report.jsonl";
        {
            std::ofstream Out(List, std::ios::binary);
            for (std::size_t I = N; I-- > 0;) Out << Name(I) << '\0';  // not in sorted order
        }
        const Measured ListStep =
            Best(Rounds, {"--dry-run", "-0", "--files-from", List.string(), "--shard", "1/64", "--output-dir",
                          (Dir / "mp3").string(), "--base", "/archive"});
        Row("list", N, ListStep,
            "  (share 1/64; " + std::to_string(fs::file_size(List) >> 20) + " MiB list)");

        // One task's lines, as its converter appends them: one write each under the lock.
        fs::remove(Report);
        const auto Began = std::chrono::steady_clock::now();
        {
            RunReport R(Report.string(), {"node01", "4711", "1", {1, 64}});
            for (std::size_t I = 0; I < N; ++I)
                R.Add({Name(I), "/mp3" + Name(I).substr(8, Name(I).size() - 12) + ".mp3",
                       I % 10 == 0  ? "retry"
                       : I % 3 == 0 ? "skipped"
                                    : "done",
                       I % 10 == 0 ? "No space left on device" : "", 180.0, 4320417, 2.5});
        }
        const double Wrote = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
        char Rate[96];
        std::snprintf(Rate, sizeof Rate, "  (%.0f lines/s, %.0f MiB)", N / Wrote,
                      fs::file_size(Report) / 1048576.0);
        Row("report", N, {Wrote, 0}, Rate);

        Row("summary", N, Best(Rounds, {"--summary", Report.string()}));
        Row("json", N, Best(Rounds, {"--summary", "--json", Report.string()}));
        Row("retry", N, Best(Rounds, {"--dry-run", "--retry-from", Report.string(), "--shard", "1/64"}),
            "  (a tenth to try again, share 1/64)");
    }
    fs::remove_all(Dir);
    return 0;
}
