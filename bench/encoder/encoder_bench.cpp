// The component's overhead: a stereo WAVE file encoded through TLameCoder::Process (with a
// progress handler that does nothing) against the library called directly on the same PCM
// held in memory, in the same run; what a 48 kHz 24-bit file costs through Process (read,
// dithered to 16 bits, resampled to 44.1 kHz) against the same music as a 44.1 kHz 16-bit
// file; what decoding a 16-bit stereo FLAC file adds against the same samples as WAVE, at the
// window's defaults (44.1 kHz, 192 kbit/s, high quality, stereo); then the peak memory of
// Process on a short and a long file of each kind (WAVE 16 and 24-bit, FLAC, Ogg Vorbis,
// Opus, AIFF, A-law WAVE, 5.1 FLAC mixed down, MP3, WavPack), each measured in a child process of
// its own.
//
// usage: encoder_bench [overhead-minutes=10] [short-minutes=1] [long-minutes=60] [rounds=5]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LameCoder.h"
#include "source_writers.h"

namespace {

// Processor time of this process: other work on the machine does not count against either run.
struct CpuClock {
    static double Now() {
        timespec T{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
        return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
    }
};
// What a benchmark file holds: stereo PCM at this rate and width.
struct TFileKind {
    std::uint32_t Rate;
    int Bits;  // 16 or 24
    const char *Name;
};
constexpr TFileKind Cd = {44100, 16, "44100 Hz 16-bit"};
constexpr TFileKind Studio = {48000, 24, "48000 Hz 24-bit"};

// A few drifting partials over quiet noise: enough structure for the model to work on. In
// units of a 16-bit LSB, so that a 16-bit file holds it rounded and a 24-bit one finer.
std::vector<double> MusicLike(std::size_t Frames, std::size_t Offset, std::uint32_t Rate) {
    std::vector<double> Pcm(Frames * 2);
    std::uint32_t Seed = 12345u + static_cast<std::uint32_t>(Offset);
    for (std::size_t i = 0; i < Frames; ++i) {
        const double t = static_cast<double>(Offset + i) / Rate;
        const double Envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 0.25 * t);
        double L = 0, R = 0;
        for (int k = 1; k <= 5; ++k) {
            const double f = 110.0 * k * (1 + 0.01 * std::sin(0.3 * t * k));
            L += std::sin(2 * M_PI * f * t) / k;
            R += std::sin(2 * M_PI * f * 1.003 * t + k) / k;
        }
        Seed = Seed * 1664525u + 1013904223u;
        const double Noise = (static_cast<double>(Seed >> 8) / (1 << 24) - 0.5) * 0.02;
        Pcm[2 * i] = 6000 * Envelope * L + 32767 * Noise;
        Pcm[2 * i + 1] = 6000 * Envelope * R + 32767 * Noise;
    }
    return Pcm;
}

void Put(std::ofstream &Out, std::uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out.put(static_cast<char>(V >> (8 * i)));
}

void WriteWaveHeader(std::ofstream &Out, std::uint64_t DataBytes, const TFileKind &Kind) {
    const std::uint32_t BlockAlign = 2 * static_cast<std::uint32_t>(Kind.Bits) / 8;
    Out.write("RIFF", 4);
    Put(Out, static_cast<std::uint32_t>(36 + DataBytes), 4);
    Out.write("WAVEfmt ", 8);
    Put(Out, 16, 4);
    Put(Out, 1, 2);
    Put(Out, 2, 2);
    Put(Out, Kind.Rate, 4);
    Put(Out, Kind.Rate * BlockAlign, 4);
    Put(Out, BlockAlign, 2);
    Put(Out, static_cast<std::uint32_t>(Kind.Bits), 2);
    Out.write("data", 4);
    Put(Out, static_cast<std::uint32_t>(DataBytes), 4);
}

// Writes the file a minute at a time; also returns the 16-bit PCM when asked to keep it.
void MakeWave(const std::string &Name, double Minutes, const TFileKind &Kind,
              std::vector<std::int16_t> *Keep) {
    const auto Frames = static_cast<std::size_t>(Minutes * 60 * Kind.Rate);
    const int Bytes = Kind.Bits / 8;
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    WriteWaveHeader(Out, std::uint64_t{Frames} * 2 * static_cast<std::uint64_t>(Bytes), Kind);
    std::vector<char> Block;
    for (std::size_t Done = 0; Done < Frames;) {
        const std::size_t Part = std::min<std::size_t>(Frames - Done, 60 * Kind.Rate);
        const auto Pcm = MusicLike(Part, Done, Kind.Rate);
        Block.clear();
        for (const double V : Pcm) {
            const auto S = static_cast<std::uint32_t>(std::lrint(V * (Bytes == 3 ? 256 : 1)));
            for (int b = 0; b < Bytes; ++b) Block.push_back(static_cast<char>(S >> (8 * b)));
            if (Keep != nullptr) Keep->push_back(static_cast<std::int16_t>(std::lrint(V)));
        }
        Out.write(Block.data(), static_cast<std::streamsize>(Block.size()));
        Done += Part;
    }
    if (!Out) {
        std::fprintf(stderr, "cannot write %s\n", Name.c_str());
        std::exit(1);
    }
}

void Configure(TLameCoder &Coder) {
    Coder.SetBitrate(192);
    Coder.SetQuality(HIGH_QUALITY);
    Coder.SetCRC(LongFalse);
}

double ThroughComponent(const std::string &In, const std::string &Out) {
    TLameCoder Coder(nullptr);
    Configure(Coder);
    TStringList Ins{In}, Outs{Out};
    Coder.SetInputFiles(&Ins);
    Coder.SetOutputFiles(&Outs);
    Coder.OnProgress = [](TObject *, std::uint16_t) {};
    const double Start = CpuClock::Now();
    Coder.Process();
    return CpuClock::Now() - Start;
}

// The same configuration and chunk size as the component, without files or events.
double Direct(const std::vector<std::int16_t> &Pcm, std::size_t &Bytes) {
    TLameCoder Coder(nullptr);
    Configure(Coder);
    BE_CONFIG Config{};
    std::uint32_t ChunkSamples = 0, OutSize = 0, Handle = 0;
    {
        // Borrow the component's own configuration record so both runs encode alike.
        Coder.InitStream();
        Config = Coder.Config();
        Coder.CloseStream();
    }
    const double Start = CpuClock::Now();
    if (beInitStream(&Config, &ChunkSamples, &OutSize, &Handle) != BE_ERR_SUCCESSFUL) std::exit(1);
    std::vector<std::uint8_t> Out(OutSize);
    const std::size_t PerCall = std::size_t{ChunkSamples} * 2;
    Bytes = 0;
    for (std::size_t At = 0; At < Pcm.size(); At += PerCall) {
        std::uint32_t Got = 0;
        const auto Count = static_cast<std::uint32_t>(std::min(PerCall, Pcm.size() - At));
        if (beEncodeChunk(Handle, Count, Pcm.data() + At, Out.data(), &Got) != BE_ERR_SUCCESSFUL)
            std::exit(1);
        Bytes += Got;
    }
    std::uint32_t Got = 0;
    beDeinitStream(Handle, Out.data(), &Got);
    Bytes += Got;
    beCloseStream(Handle);
    return CpuClock::Now() - Start;
}

// Runs Job in a child process and gives the child's peak resident memory in KiB. The parent
// stays small, so what the child inherits does not hide what it grows by.
template <typename Job>
long InChild(Job &&Work) {
    std::fflush(stdout);
    const pid_t Child = ::fork();
    if (Child == 0) {
        try {
            Work();
        } catch (const std::exception &E) {
            std::fprintf(stderr, "%s\n", E.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int Status = 0;
    rusage Usage{};
    ::wait4(Child, &Status, 0, &Usage);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) std::exit(1);
    return Usage.ru_maxrss;
}

void MemoryFigures(const std::filesystem::path &Dir, double ShortMinutes, double LongMinutes) {
    std::printf("peak memory of Process, each run in a child process of its own\n");
    const long Baseline = InChild([] { TLameCoder Coder(nullptr); });
    std::printf("%-38s %8ld KiB\n", "component, no file", Baseline);
    const std::string In = (Dir / "memory.wav").string(), Out = (Dir / "memory.mp3").string();
    for (const TFileKind &Kind : {Cd, Studio}) {
        long Peaks[2] = {};
        const double Lengths[2] = {ShortMinutes, LongMinutes};
        for (int i = 0; i < 2; ++i) {
            InChild([&] { MakeWave(In, Lengths[i], Kind, nullptr); });
            Peaks[i] = InChild([&] { ThroughComponent(In, Out); });
            std::printf("%6.1f min of %-24s %8ld KiB\n", Lengths[i], Kind.Name, Peaks[i]);
            std::filesystem::remove(In);
        }
        std::printf("growth from %.1f to %.1f min: %ld KiB   (goal: flat)\n\n", ShortMinutes, LongMinutes,
                    Peaks[1] - Peaks[0]);
    }
    const TMusic Music = [](std::size_t Frames, std::size_t Offset) {
        return MusicLike(Frames, Offset, Cd.Rate);
    };
    for (const TSourceKind Kind :
         {TSourceKind::Flac, TSourceKind::Vorbis, TSourceKind::Opus, TSourceKind::Aiff, TSourceKind::ALawWave,
          TSourceKind::Flac51, TSourceKind::Mp3, TSourceKind::WavPack}) {
        const std::uint32_t Rate = Kind == TSourceKind::Opus ? 48000 : Cd.Rate;
        const std::string Source = (Dir / "memory.src").string();
        long Peaks[2] = {};
        const double Lengths[2] = {ShortMinutes, LongMinutes};
        for (int i = 0; i < 2; ++i) {
            InChild([&] { WriteSource(Kind, Source, Lengths[i], Rate, Music); });
            Peaks[i] = InChild([&] { ThroughComponent(Source, Out); });
            std::printf("%6.1f min of %-24s %8ld KiB\n", Lengths[i], SourceKindName(Kind), Peaks[i]);
            std::filesystem::remove(Source);
        }
        std::printf("growth from %.1f to %.1f min: %ld KiB   (goal: flat)\n\n", ShortMinutes, LongMinutes,
                    Peaks[1] - Peaks[0]);
    }
}

void OverheadFigures(const std::filesystem::path &Dir, double Minutes, int Rounds) {
    const std::string Wave = (Dir / "overhead.wav").string(), Mp3 = (Dir / "overhead.mp3").string();
    std::vector<std::int16_t> Pcm;
    MakeWave(Wave, Minutes, Cd, &Pcm);
    const double Audio = Minutes * 60;
    std::printf("component overhead, %.1f min stereo 44100 Hz, 192 kbit/s, high quality (processor time)\n",
                Minutes);
    std::printf("%-6s %12s %12s %10s %10s\n", "round", "Process s", "direct s", "ratio", "x-realtime");
    std::vector<double> Ratios;
    double BestP = 0, BestD = 0;
    for (int Round = 1; Round <= Rounds; ++Round) {
        const double P = ThroughComponent(Wave, Mp3);
        std::size_t Bytes = 0;
        const double D = Direct(Pcm, Bytes);
        BestP = Round == 1 ? P : std::min(BestP, P);
        BestD = Round == 1 ? D : std::min(BestD, D);
        const auto Written = static_cast<std::uintmax_t>(std::filesystem::file_size(Mp3));
        if (Bytes != Written)
            std::printf("note: the direct run gave %zu bytes, the component %ju\n", Bytes, Written);
        Ratios.push_back(P / D);
        std::printf("%-6d %12.3f %12.3f %10.4f %10.1f\n", Round, P, D, P / D, Audio / P);
    }
    std::sort(Ratios.begin(), Ratios.end());
    std::printf("median ratio %.4f   (goal: < 1.03)\n", Ratios[Ratios.size() / 2]);
    // A busy machine only ever adds time, so the fastest round of each is the least disturbed.
    std::printf("fastest rounds: Process %.3f s, direct %.3f s, ratio %.4f   (goal: < 1.03)\n", BestP, BestD,
                BestP / BestD);
}

// Two files through Process, round after round, and the ratio of their processor times.
void SideBySide(const char *NameA, const std::string &A, const char *NameB, const std::string &B,
                const std::string &Mp3, int Rounds, double Goal) {
    std::printf("%-6s %16s %16s %10s\n", "round", NameA, NameB, "ratio");
    std::vector<double> Ratios;
    double BestA = 0, BestB = 0;
    for (int Round = 1; Round <= Rounds; ++Round) {
        const double TA = ThroughComponent(A, Mp3);
        const double TB = ThroughComponent(B, Mp3);
        BestA = Round == 1 ? TA : std::min(BestA, TA);
        BestB = Round == 1 ? TB : std::min(BestB, TB);
        Ratios.push_back(TA / TB);
        std::printf("%-6d %16.3f %16.3f %10.4f\n", Round, TA, TB, TA / TB);
    }
    std::sort(Ratios.begin(), Ratios.end());
    std::printf("median ratio %.4f   (goal: <= %.2f)\n", Ratios[Ratios.size() / 2], Goal);
    std::printf("fastest rounds: %s %.3f, %s %.3f, ratio %.4f   (goal: <= %.2f)\n", NameA, BestA, NameB,
                BestB, BestA / BestB, Goal);
}

// The same music as a 48 kHz 24-bit file and as a 44.1 kHz 16-bit one, both encoded to a
// 44.1 kHz stream: what reading, dithering and resampling add.
void WaveInputFigures(const std::filesystem::path &Dir, double Minutes, int Rounds) {
    const std::string Wide = (Dir / "studio.wav").string(), Plain = (Dir / "cd.wav").string();
    MakeWave(Wide, Minutes, Studio, nullptr);
    MakeWave(Plain, Minutes, Cd, nullptr);
    std::printf("\n%.1f min stereo to a 44100 Hz stream through Process, 192 kbit/s, high quality\n",
                Minutes);
    SideBySide("48k 24-bit s", Wide, "44.1k 16-bit s", Plain, (Dir / "input.mp3").string(), Rounds, 1.25);
}

// The same 16-bit stereo samples as FLAC and as WAVE through Process at the window's defaults:
// what the FLAC decoder (with its MD5 check) adds to the whole encoding.
void FlacFigures(const std::filesystem::path &Dir, double Minutes, int Rounds) {
    const std::string Flac = (Dir / "music.flac").string(), Plain = (Dir / "music.wav").string();
    WriteSource(TSourceKind::Flac, Flac, Minutes, Cd.Rate,
                [](std::size_t Frames, std::size_t Offset) { return MusicLike(Frames, Offset, Cd.Rate); });
    MakeWave(Plain, Minutes, Cd, nullptr);
    std::printf(
        "\n%.1f min stereo 44100 Hz 16-bit through Process at the window's defaults (192 kbit/s, high, "
        "stereo)\n",
        Minutes);
    SideBySide("FLAC s", Flac, "WAVE s", Plain, (Dir / "flac.mp3").string(), Rounds, 1.10);
}

}  // namespace

int main(int argc, char **argv) {
    const double OverheadMinutes = argc > 1 ? std::atof(argv[1]) : 10;
    const double ShortMinutes = argc > 2 ? std::atof(argv[2]) : 1;
    const double LongMinutes = argc > 3 ? std::atof(argv[3]) : 60;
    const int Rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const auto Dir = std::filesystem::temp_directory_path() / ("brisola-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    MemoryFigures(Dir, ShortMinutes, LongMinutes);  // first, while this process is still small
    OverheadFigures(Dir, OverheadMinutes, Rounds);
    WaveInputFigures(Dir, OverheadMinutes, Rounds);
    FlacFigures(Dir, OverheadMinutes, Rounds);
    std::filesystem::remove_all(Dir);
    return 0;
}
