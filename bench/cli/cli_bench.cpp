// brisola-cli's parallel batch: the same files through -j 1 and -j <cores>, wall time side by
// side, speed-up against the goal of 0.8 x cores, and whether both wrote the same bytes.
//
// usage: cli_bench [files=40] [seconds-per-file=60] [jobs=online CPUs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_music.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t Rate = 44100;

void WriteWave(const fs::path &Path, double Seconds, unsigned Seed) {
    bench_music::WriteWave(Path, bench_music::Music(Seconds, Seed, Rate, 12345u), Rate);
}

struct Timing {
    double Wall = 0, Cpu = 0;  // Cpu: user and system time of the converter and its workers
};

// One run of the converter over the files.
Timing Convert(const std::vector<std::string> &Files, unsigned Jobs, const fs::path &Into) {
    std::vector<std::string> Line{BRISOLA_CLI,          "-q",           "-j",
                                  std::to_string(Jobs), "--output-dir", Into.string()};
    Line.insert(Line.end(), Files.begin(), Files.end());
    std::vector<char *> Argv;
    for (auto &A : Line) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    const auto Start = std::chrono::steady_clock::now();
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    rusage Usage{};
    ::wait4(Pid, &Status, 0, &Usage);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // The workers are the converter's children, waited for by it: their time is in its own.
    auto Of = [](const timeval &T) {
        return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6;
    };
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        std::fprintf(stderr, "cli_bench: brisola-cli -j %u failed\n", Jobs);
        std::exit(1);
    }
    return {Seconds, Of(Usage.ru_utime) + Of(Usage.ru_stime)};
}

bool SameBytes(const fs::path &A, const fs::path &B) {
    std::ifstream X(A, std::ios::binary), Y(B, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(X), {}) ==
           std::vector<char>(std::istreambuf_iterator<char>(Y), {});
}

}  // namespace

int main(int argc, char **argv) {
    const int Count = argc > 1 ? std::atoi(argv[1]) : 40;
    const double Seconds = argc > 2 ? std::atof(argv[2]) : 60;
    const long Online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const unsigned Jobs =
        argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : static_cast<unsigned>(Online);

    std::string Pattern = (fs::temp_directory_path() / "cli_bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) return std::perror("mkdtemp"), 1;
    const fs::path Dir = Pattern;
    std::printf("generating %d files of %.0f s (stereo 44.1 kHz) in %s\n", Count, Seconds, Dir.c_str());
    std::vector<std::string> Files;
    for (int i = 0; i < Count; ++i) {
        Files.push_back((Dir / ("f" + std::to_string(i) + ".wav")).string());
        WriteWave(Files.back(), Seconds, static_cast<unsigned>(i));
    }
    const double Audio = Count * Seconds;
    double Load = 0;
    ::getloadavg(&Load, 1);
    const Timing One = Convert(Files, 1, Dir / "one");
    const Timing Many = Convert(Files, Jobs, Dir / "many");
    bool Same = true;
    for (int i = 0; i < Count; ++i) {
        const std::string Name = "f" + std::to_string(i) + ".mp3";
        Same = Same && SameBytes(Dir / "one" / Name, Dir / "many" / Name);
    }
    std::printf("%-10s %10s %12s %10s\n", "jobs", "wall s", "x realtime", "cpu s");
    std::printf("%-10s %10.2f %12.1f %10.2f\n", "1", One.Wall, Audio / One.Wall, One.Cpu);
    std::printf("%-10u %10.2f %12.1f %10.2f\n", Jobs, Many.Wall, Audio / Many.Wall, Many.Cpu);
    std::printf("speed-up %.2f on %u jobs (%.2f x jobs; goal 0.80); outputs %s\n", One.Wall / Many.Wall, Jobs,
                One.Wall / Many.Wall / Jobs, Same ? "identical" : "DIFFER");
    // Equal files go in whole rounds of Jobs: 40 on 15 take three, so at best 40 / 3.
    const double Rounds = std::ceil(static_cast<double>(Count) / Jobs);
    std::printf("best possible for %d equal files on %u jobs: %.2f (%.2f x jobs)\n", Count, Jobs,
                Count / Rounds, Count / Rounds / Jobs);
    // On a machine others share, the wall figures say what was free; the processor time says
    // what running side by side costs in itself.
    std::printf(
        "processor time with %u jobs: %.2f x that of one (%.1f cores busy on average; load average "
        "%.1f before)\n",
        Jobs, Many.Cpu / One.Cpu, Many.Cpu / Many.Wall, Load);
    fs::remove_all(Dir);
    return Same ? 0 : 1;
}
