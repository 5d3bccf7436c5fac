// What --replaygain costs: the same files through brisola-cli -j 1 without it, with track
// values, with album values, and with the meter resampling (a 44.1 kHz source made a 48 kHz
// MP3): wall and processor time of each (best of the rounds) and the cost of each against the
// goal of under 5 % of the encoding time. The meter runs on a thread beside the encoder, so the
// wall time shows its cost when a processor is free, the processor time what it takes in all
// (what a run with a job on every processor feels).
//
// usage: replaygain_bench [files=6] [seconds-per-file=60] [rounds=3]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t Rate = 44100;

void Le(std::ofstream &Out, std::uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out.put(static_cast<char>(V >> (8 * i)));
}

// Drifting partials over quiet noise, different per file.
void WriteWave(const fs::path &Path, double Seconds, unsigned Seed) {
    const auto Frames = static_cast<std::uint32_t>(Seconds * Rate);
    std::ofstream Out(Path, std::ios::binary);
    Out.write("RIFF", 4);
    Le(Out, 36 + Frames * 4, 4);
    Out.write("WAVEfmt ", 8);
    for (const auto &[V, Bytes] :
         {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {Rate, 4}, {Rate * 4, 4}, {4u, 2}, {16u, 2}})
        Le(Out, V, Bytes);
    Out.write("data", 4);
    Le(Out, Frames * 4, 4);
    std::uint32_t Noise = 777u + Seed;
    std::vector<char> Block;
    for (std::uint32_t i = 0; i < Frames; ++i) {
        const double t = static_cast<double>(i) / Rate;
        for (int c = 0; c < 2; ++c) {
            double V = 0;
            for (int k = 1; k <= 4; ++k)
                V += 0.12 / k *
                     std::sin(2 * M_PI * (110.0 * (k + Seed % 5) + 3 * c) * t * (1 + 0.001 * std::sin(t)));
            Noise = Noise * 1664525u + 1013904223u;
            V += 0.02 * (static_cast<double>(Noise >> 8) / (1u << 24) - 0.5);
            const auto S = static_cast<std::int16_t>(std::lrint(32767 * V));
            Block.push_back(static_cast<char>(S & 0xFF));
            Block.push_back(static_cast<char>((S >> 8) & 0xFF));
        }
    }
    Out.write(Block.data(), static_cast<std::streamsize>(Block.size()));
}

struct Timing {
    double Wall = 0, Cpu = 0;
};

Timing Convert(const std::vector<std::string> &Files, const std::vector<std::string> &Options,
               const fs::path &Into) {
    std::vector<std::string> Line{BRISOLA_CLI, "-q", "-f", "-j", "1", "--output-dir", Into.string()};
    Line.insert(Line.end(), Options.begin(), Options.end());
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
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        std::fprintf(stderr, "replaygain_bench: brisola-cli failed\n");
        std::exit(1);
    }
    auto Of = [](const timeval &T) {
        return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6;
    };
    return {Seconds, Of(Usage.ru_utime) + Of(Usage.ru_stime)};
}

}  // namespace

int main(int argc, char **argv) {
    const int Count = argc > 1 ? std::atoi(argv[1]) : 6;
    const double Seconds = argc > 2 ? std::atof(argv[2]) : 60;
    const int Rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    std::string Pattern = (fs::temp_directory_path() / "replaygain_bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) return std::perror("mkdtemp"), 1;
    const fs::path Dir = Pattern;
    std::printf("%d files of %.0f s (stereo 44.1 kHz, 16-bit WAVE), -j 1, best of %d rounds\n", Count,
                Seconds, Rounds);
    std::vector<std::string> Files;
    for (int i = 0; i < Count; ++i) {
        Files.push_back((Dir / ("f" + std::to_string(i) + ".wav")).string());
        WriteWave(Files.back(), Seconds, static_cast<unsigned>(i));
    }
    const struct {
        const char *Name;
        std::vector<std::string> Options;
        int Against;  // the row without --replaygain it is weighed against
    } Rows[] = {
        {"without", {}, -1},
        {"track", {"--replaygain", "track"}, 0},
        {"album", {"--replaygain", "album"}, 0},
        {"48 kHz without", {"--sample-rate", "48000"}, -1},
        {"48 kHz track", {"--sample-rate", "48000", "--replaygain", "track"}, 3},
    };
    std::vector<Timing> Best(std::size(Rows), {1e30, 1e30});
    // The rows take turns, so that a busy spell of the machine falls on all of them.
    for (int r = 0; r < Rounds; ++r)
        for (std::size_t i = 0; i < std::size(Rows); ++i) {
            const Timing T = Convert(Files, Rows[i].Options, Dir / "out");
            Best[i].Wall = std::min(Best[i].Wall, T.Wall);
            Best[i].Cpu = std::min(Best[i].Cpu, T.Cpu);
        }
    const double Audio = Count * Seconds;
    std::printf("%-16s %9s %11s %9s %11s %11s\n", "replaygain", "wall s", "x realtime", "cpu s", "cost wall",
                "cost cpu");
    bool WallMet = true, CpuMet = true;
    for (std::size_t i = 0; i < std::size(Rows); ++i) {
        std::printf("%-16s %9.2f %11.1f %9.2f", Rows[i].Name, Best[i].Wall, Audio / Best[i].Wall,
                    Best[i].Cpu);
        if (Rows[i].Against >= 0) {
            const Timing &Base = Best[static_cast<std::size_t>(Rows[i].Against)];
            const double Wall = Best[i].Wall / Base.Wall - 1, Cpu = Best[i].Cpu / Base.Cpu - 1;
            WallMet = WallMet && Wall < 0.05;
            CpuMet = CpuMet && Cpu < 0.05;
            std::printf(" %+9.1f %% %+9.1f %%", 100 * Wall, 100 * Cpu);
        }
        std::printf("\n");
    }
    std::printf("goal: under 5 %% of the encoding time: wall time %s, processor time %s\n",
                WallMet ? "met" : "NOT met", CpuMet ? "met" : "NOT met");
    fs::remove_all(Dir);
    return 0;
}
