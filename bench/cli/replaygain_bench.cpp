// What --replaygain costs: the same files through brisola-cli -j 1 without it, with track
// values, with album values, and made 48 kHz and 32 kHz MP3s (the meter measures the former at
// the source's rate and resamples for the latter), and hi-res files (96 and 88.2 kHz) made
// MP3s of half their rate (the meter halves them as well): wall and processor time of each
// (best of the rounds) and the cost of each against the goal of under 5 % of the encoding time. The
// processor time is what a run with a job on every processor feels. Then the meter alone, in this process,
// and its parts: the processor time each takes for a minute of music, against what the encoding of a minute
// takes.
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
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HalfBandDecimator.h"
#include "bench_music.h"
#include "KWeighting.h"
#include "Loudness.h"
#include "TruePeak.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t Rate = 44100, HiResRate = 96000;

std::vector<std::int16_t> Music(double Seconds, unsigned Seed, std::uint32_t SampleRate = Rate) {
    return bench_music::Music(Seconds, Seed, SampleRate, 777u);
}

void WriteWave(const fs::path &Path, double Seconds, unsigned Seed, std::uint32_t SampleRate = Rate) {
    bench_music::WriteWave(Path, Music(Seconds, Seed, SampleRate), SampleRate);
}

double ProcessSeconds() {
    timespec T{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

// The least processor time of Rounds runs of Work.
template <typename F>
double LeastSeconds(int Rounds, F Work) {
    double Least = 1e30;
    for (int r = 0; r < Rounds; ++r) {
        const double Start = ProcessSeconds();
        Work();
        Least = std::min(Least, ProcessSeconds() - Start);
    }
    return Least;
}

// The meter and its parts on Values, in chunks of 1152 frames as the encoder hands them over
// (to a lower rate the meter resamples; to a higher one it measures at the source's rate).
// The hi-res parts weighed against the encoding of the hi-res files.
void MeterAlone(const std::vector<std::int16_t> &Values, const std::vector<std::int16_t> &HiRes,
                const std::vector<std::int16_t> &HiRes192, int Rounds, double EncodingPerMinute,
                double HiResEncodingPerMinute) {
    constexpr std::size_t Chunk = 1152 * 2;
    const std::size_t Frames = Values.size() / 2;
    std::vector<float> Floats(Values.size());
    for (std::size_t i = 0; i < Values.size(); ++i) Floats[i] = static_cast<float>(Values[i]) / 32768;
    double Sink = 0;
    const struct {
        const char *Name;
        std::function<void()> Work;
        bool HiRes = false;
    } Parts[] = {
        {"K-weighting",
         [&] {
             KWeighting K(2, Rate);
             for (std::size_t At = 0; At < Frames; At += 4410)
                 Sink += K.Energy(&Floats[2 * At], std::min<std::size_t>(4410, Frames - At));
         }},
        {"true peak",
         [&] {
             TruePeak P(2, Rate);
             for (std::size_t At = 0; At < Frames; At += 2048) {
                 const std::size_t Take = std::min<std::size_t>(2048, Frames - At);
                 std::copy_n(&Floats[2 * At], 2 * Take, P.Room(Take));
                 P.Add(Take);
             }
             Sink += P.Finish();
         }},
        {"meter, 44.1 kHz",
         [&] {
             LoudnessMeter M(2, Rate, Rate);
             for (std::size_t At = 0; At < Values.size(); At += Chunk)
                 M.Add(&Values[At], std::min(Chunk, Values.size() - At));
             Sink += M.Finish().Peak;
         }},
        {"meter, to 32 kHz",
         [&] {
             LoudnessMeter M(2, Rate, 32000);
             for (std::size_t At = 0; At < Values.size(); At += Chunk)
                 M.Add(&Values[At], std::min(Chunk, Values.size() - At));
             Sink += M.Finish().Peak;
         }},
        // The same minute of music at 96 kHz (and 192 kHz), made a 48 kHz MP3; weighed against
        // the encoding of 96 kHz files.
        {"96 to 48: halving",
         [&] {
             HalfBandDecimator D(2, 2);
             std::vector<float> Out(2 * D.Most(1152));
             for (std::size_t At = 0; At < HiRes.size(); At += Chunk)
                 Sink += static_cast<double>(
                     D.Add(&HiRes[At], std::min(Chunk, HiRes.size() - At) / 2, Out.data()));
             Sink += static_cast<double>(D.Finish().size());
         },
         true},
        {"192 to 48: twice",
         [&] {
             HalfBandDecimator D(2, 4);
             std::vector<float> Out(2 * D.Most(1152));
             for (std::size_t At = 0; At < HiRes192.size(); At += Chunk) {
                 const std::size_t Take = std::min(Chunk, HiRes192.size() - At) / 2;
                 Sink += static_cast<double>(D.Add(&HiRes192[At], Take, Out.data()));
             }
             Sink += static_cast<double>(D.Finish().size());
         },
         true},
        {"meter, 96 to 48",
         [&] {
             LoudnessMeter M(2, HiResRate, HiResRate / 2);
             for (std::size_t At = 0; At < HiRes.size(); At += Chunk)
                 M.Add(&HiRes[At], std::min(Chunk, HiRes.size() - At));
             Sink += M.Finish().Peak;
         },
         true},
    };
    const double Minutes = static_cast<double>(Frames) / Rate / 60;
    std::printf("\nthe meter alone on %.0f s (processor time, least of %d)\n", Minutes * 60, Rounds);
    std::printf("%-16s %9s %11s %13s\n", "part", "ms/min", "x realtime", "of encoding");
    for (const auto &P : Parts) {
        const double Seconds = LeastSeconds(Rounds, P.Work) / Minutes;
        std::printf("%-16s %9.2f %11.0f %11.1f %%\n", P.Name, 1000 * Seconds, 60 / Seconds,
                    100 * Seconds / (P.HiRes ? HiResEncodingPerMinute : EncodingPerMinute));
    }
    if (Sink == 12345) std::printf("\n");  // keeps the work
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
    std::printf(
        "%d files of %.0f s (stereo 16-bit WAVE, 44.1 kHz, and 96 and 88.2 kHz where named), -j 1, best of "
        "%d rounds\n",
        Count, Seconds, Rounds);
    std::vector<std::string> Files, Files96, Files88;
    for (int i = 0; i < Count; ++i) {
        const std::string Name = "f" + std::to_string(i);
        Files.push_back((Dir / (Name + ".wav")).string());
        WriteWave(Files.back(), Seconds, static_cast<unsigned>(i));
        Files96.push_back((Dir / (Name + "-96.wav")).string());
        WriteWave(Files96.back(), Seconds, static_cast<unsigned>(i), 96000);
        Files88.push_back((Dir / (Name + "-88.wav")).string());
        WriteWave(Files88.back(), Seconds, static_cast<unsigned>(i), 88200);
    }
    const struct {
        const char *Name;
        std::vector<std::string> Options;
        int Against;  // the row without --replaygain it is weighed against
        const std::vector<std::string> *Sources = nullptr;  // the 44.1 kHz files when none
    } Rows[] = {
        {"without", {}, -1},
        {"track", {"--replaygain", "track"}, 0},
        {"album", {"--replaygain", "album"}, 0},
        {"48 kHz without", {"--sample-rate", "48000"}, -1},
        {"48 kHz track", {"--sample-rate", "48000", "--replaygain", "track"}, 3},
        {"32 kHz without", {"--sample-rate", "32000"}, -1},
        {"32 kHz track", {"--sample-rate", "32000", "--replaygain", "track"}, 5},
        {"96 to 48 without", {"--sample-rate", "48000"}, -1, &Files96},
        {"96 to 48 track", {"--sample-rate", "48000", "--replaygain", "track"}, 7, &Files96},
        {"88.2 to 44.1 w/o", {"--sample-rate", "44100"}, -1, &Files88},
        {"88.2 to 44.1 trk", {"--sample-rate", "44100", "--replaygain", "track"}, 9, &Files88},
    };
    std::vector<Timing> Best(std::size(Rows), {1e30, 1e30});
    // The rows take turns, so that a busy spell of the machine falls on all of them.
    for (int r = 0; r < Rounds; ++r)
        for (std::size_t i = 0; i < std::size(Rows); ++i) {
            const Timing T =
                Convert(Rows[i].Sources ? *Rows[i].Sources : Files, Rows[i].Options, Dir / "out");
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
    MeterAlone(Music(Seconds, 0), Music(Seconds, 0, HiResRate), Music(Seconds, 0, 2 * HiResRate), Rounds,
               Best[0].Cpu / (Audio / 60), Best[7].Cpu / (Audio / 60));
    return 0;
}
