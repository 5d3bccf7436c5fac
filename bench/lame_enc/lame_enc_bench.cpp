// Speed of our encoder library against the comparison encoder on the same PCM, in one run,
// single thread; the cost of resampling the input against input at the stream's rate; and the
// library's peak heap over a streaming encode of an hour.
//   lame_enc_bench [--seconds S] [--memory-minutes M] [--runs N] [--only TEXT]
// --only keeps the configurations whose name contains TEXT (e.g. to profile one preset).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "encode.h"
#include "heap_counter.h"
#include "shine_coder.h"
#include "signals.h"
#include "streaming_music.h"

namespace bench {
namespace {

using stream_test::EncodeSettings;
using stream_test::Pcm;

struct Options {
    double seconds = 60;
    double memoryMinutes = 60;
    int runs = 3;
    std::string only;
};

Options Parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) o.seconds = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--memory-minutes")) o.memoryMinutes = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs")) o.runs = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--only")) o.only = argv[i + 1];
    }
    return o;
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Best of `runs` CPU times; the bytes of the last run.
struct Timing {
    double ours = 1e30, theirs = 1e30;  // best CPU seconds
    std::size_t oursBytes = 0;
};

// Rounds alternate between the two encoders, so a busy machine slows both alike; other work
// only ever adds time, so the best round of each is the figure.
Timing TimeSideBySide(int runs, const std::function<std::size_t()> &ours,
                      const std::function<std::size_t()> &theirs) {
    Timing t;
    for (int r = 0; r < runs; ++r) {
        double t0 = CpuSeconds();
        t.oursBytes = ours();
        t.ours = std::min(t.ours, CpuSeconds() - t0);
        t0 = CpuSeconds();
        theirs();
        t.theirs = std::min(t.theirs, CpuSeconds() - t0);
    }
    return t;
}

EncodeSettings At128(MPEG_QUALITY preset, bool vbr, int mode) {
    EncodeSettings s;
    s.rate = 44100;
    s.mode = mode;
    s.bitrate = vbr ? 32 : 128;
    s.maxBitrate = 320;
    s.vbr = vbr;
    s.vbrQuality = 4;
    s.writeVbrHeader = vbr;
    s.preset = preset;
    return s;
}

void Speed(const Options &o) {
    const Pcm pcm = stream_test::MusicLike(44100, 2, o.seconds, 2026);
    std::printf(
        "speed: %.0f s of music-like PCM, 44100 Hz stereo, CPU time, best of %d alternating rounds, one "
        "thread\n",
        pcm.Seconds(), o.runs);
    std::printf("  %-26s %10s %10s %11s %11s %11s\n", "configuration", "ours x-rt", "shine x-rt",
                "ours/shine", "ours kbit/s", "goal");
    struct Row {
        const char *name;
        EncodeSettings s;
        const char *goal;
    };
    const Row rows[] = {{"CBR 128 stereo, NORMAL", At128(NORMAL_QUALITY, false, 0), ">= 2.5"},
                        {"CBR 128 stereo, HIGH", At128(HIGH_QUALITY, false, 0), ">= 1.2"},
                        {"CBR 128 stereo, LOW", At128(LOW_QUALITY, false, 0), ">= 3.5"},
                        {"CBR 128 stereo, VOICE", At128(VOICE_QUALITY, false, 0), "-"},
                        {"CBR 128 joint, NORMAL", At128(NORMAL_QUALITY, false, 1), ">= 2.5"},
                        {"CBR 128 joint, HIGH", At128(HIGH_QUALITY, false, 1), ">= 1.2"},
                        {"CBR 128 joint, LOW", At128(LOW_QUALITY, false, 1), ">= 3.5"},
                        {"VBR q4 joint, NORMAL", At128(NORMAL_QUALITY, true, 1), "-"},
                        {"VBR q4 joint, HIGH", At128(HIGH_QUALITY, true, 1), "-"}};
    for (const Row &row : rows) try {
            if (std::string_view(row.name).find(o.only) == std::string_view::npos) continue;
            const Timing t = TimeSideBySide(
                o.runs, [&] { return stream_test::Encode(row.s, pcm).mp3.size(); },
                [&] { return EncodeWithShine(pcm, 128).size(); });
            std::printf("  %-26s %10.1f %10.1f %11.2f %11.1f %11s\n", row.name, pcm.Seconds() / t.ours,
                        pcm.Seconds() / t.theirs, t.theirs / t.ours,
                        t.oursBytes * 8.0 / pcm.Seconds() / 1000.0, row.goal);
            std::fflush(stdout);
        } catch (const std::exception &e) {
            std::printf("  %-26s failed: %s\n", row.name, e.what());
        }
}

// The same music at 48 kHz (and 96 kHz) encoded to a 44.1 kHz stream, against the music at
// 44.1 kHz encoded directly: what the resampler adds to an encode.
void Resampling(const Options &o) {
    if (std::string_view("resample 48000 96000").find(o.only) == std::string_view::npos) return;
    const Pcm direct = stream_test::MusicLike(44100, 2, o.seconds, 2026);
    std::printf(
        "resampling: %.0f s of music-like PCM, stereo, to 44100 Hz CBR 128 joint NORMAL, CPU time,\n"
        "  best of %d alternating rounds\n",
        direct.Seconds(), o.runs);
    std::printf("  %-26s %14s %14s %12s\n", "input", "resampled x-rt", "44100 in x-rt", "added");
    const EncodeSettings to44 = At128(NORMAL_QUALITY, false, 1);
    for (const int in : {48000, 96000}) {
        if (std::string_view("resample " + std::to_string(in)).find(o.only) == std::string_view::npos) continue;
        const Pcm pcm = stream_test::MusicLike(in, 2, o.seconds, 2026);
        EncodeSettings s = to44;
        s.inputRate = in;
        const Timing t = TimeSideBySide(
            o.runs, [&] { return stream_test::Encode(s, pcm).mp3.size(); },
            [&] { return stream_test::Encode(to44, direct).mp3.size(); });
        std::printf("  %-26s %14.1f %14.1f %11.1f%%\n", (std::to_string(in) + " Hz stereo").c_str(),
                    pcm.Seconds() / t.ours, direct.Seconds() / t.theirs, (t.ours / t.theirs - 1) * 100);
        std::fflush(stdout);
    }
}

struct MemoryFigures {
    std::string failure;                                         // empty when the stream ran to the end
    std::size_t afterInit = 0, peakAtMinute = 0, peakAtEnd = 0;  // bytes above the level before init
    std::size_t allocationsFirstMinute = 0, allocationsInRun = 0;
    std::size_t leftAfterClose = 0;
};

// Streams `minutes` of generated PCM through one stream; the heap is read at the start, after
// the first minute and at the end. The driver's own buffers are made before the stream opens.
MemoryFigures MeasureMemory(const EncodeSettings &s, double minutes) {
    const int inputRate = s.inputRate ? s.inputRate : s.rate;
    StreamingMusic music(inputRate, s.Channels());
    std::vector<std::int16_t> chunk;
    chunk.reserve(32767);
    std::vector<std::uint8_t> out(1 << 20), tag(1 << 16);
    MemoryFigures m;
    const std::size_t before = Heap().live;
    std::uint32_t chunkSamples = 0, outSize = 0, handle = 0, written = 0;
    BE_CONFIG c = stream_test::MakeConfig(s);
    if (beInitStream(&c, &chunkSamples, &outSize, &handle) != 0 || outSize > out.size()) {
        m.failure = "beInitStream refused, or OutBufferSize " + std::to_string(outSize) + " too large";
        return m;
    }
    m.afterInit = Heap().live - before;
    chunk.resize(static_cast<std::size_t>(chunkSamples) * s.Channels());
    const auto total = static_cast<long long>(minutes * 60 * inputRate), oneMinute = 60LL * inputRate;
    ResetHeapPeak();
    for (long long done = 0; done < total && m.failure.empty(); done += chunkSamples) {
        music.Fill(chunk);
        if (beEncodeChunk(handle, static_cast<std::uint32_t>(chunk.size()), chunk.data(), out.data(),
                          &written))
            m.failure = "beEncodeChunk failed";
        if (done < oneMinute && done + chunkSamples >= oneMinute) {
            m.peakAtMinute = Heap().peak - before;
            m.allocationsFirstMinute = Heap().allocations;
        }
    }
    if (m.failure.empty()) {
        std::uint32_t tagBytes = 0;
        beDeinitStream(handle, out.data(), &written);
        beInfoTagFrame(handle, tag.data(), static_cast<std::uint32_t>(tag.size()), &tagBytes);
    }
    m.peakAtEnd = Heap().peak - before;
    m.allocationsInRun = Heap().allocations;
    beCloseStream(handle);
    m.leftAfterClose = Heap().live - before;
    return m;
}

void Memory(const char *name, const EncodeSettings &s, double minutes) {
    const MemoryFigures m = MeasureMemory(s, minutes);
    if (!m.failure.empty()) {
        std::printf("  %-26s failed: %s\n", name, m.failure.c_str());
        return;
    }
    auto mib = [](std::size_t b) { return static_cast<double>(b) / (1024.0 * 1024.0); };
    std::printf(
        "  %-26s after init %6.2f MiB, peak after 1 min %6.2f MiB, peak after %.0f min %6.2f MiB%s;"
        " allocations in the first minute %zu, over the run %zu; left after close %zu bytes\n",
        name, mib(m.afterInit), mib(m.peakAtMinute), minutes, mib(m.peakAtEnd),
        m.peakAtEnd < 8u * 1024 * 1024 ? " (goal < 8 MiB: met)" : " (goal < 8 MiB: MISSED)",
        m.allocationsFirstMinute, m.allocationsInRun, m.leftAfterClose);
    std::fflush(stdout);
}

}  // namespace
}  // namespace bench

int main(int argc, char **argv) {
    const bench::Options o = bench::Parse(argc, argv);
    bench::Speed(o);
    bench::Resampling(o);
    if (o.memoryMinutes > 0) {
        if (bench::Heap().allocations == 0)
            std::printf("warning: the heap counter saw no allocation at all\n");
        std::printf("memory: the library's heap over a streaming encode of %.0f min (PCM made on the fly)\n",
                    o.memoryMinutes);
        bench::Memory("CBR 128 joint, NORMAL", bench::At128(NORMAL_QUALITY, false, 1), o.memoryMinutes);
        bench::Memory("VBR q4 joint + tag, HIGH", bench::At128(HIGH_QUALITY, true, 1), o.memoryMinutes);
        stream_test::EncodeSettings resampled = bench::At128(NORMAL_QUALITY, false, 1);
        resampled.inputRate = 48000;
        bench::Memory("48 kHz in, CBR 128 joint", resampled, o.memoryMinutes);
    }
    return 0;
}
