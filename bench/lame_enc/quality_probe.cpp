// Known-signal quality figures for our encoder library and the comparison encoder at the same
// bit rate, decoded by libmpg123: pre-echo before attacks, the noise spectrum under a tone,
// decoded bandwidth, SNR on music-like and speech-like signals. For steering, not a verdict.
//   quality_probe [--kbps K]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "decode.h"
#include "encode.h"
#include "measure.h"
#include "shine_coder.h"
#include "signals.h"

namespace bench {
namespace {

using namespace stream_test;

constexpr int kRate = 44100;

struct Coder {
    std::string name;
    std::function<std::vector<std::uint8_t>(const Pcm &)> encode;
};

Coder Ours(const char *name, MPEG_QUALITY preset, int mode, int kbps) {
    EncodeSettings s;
    s.rate = kRate;
    s.mode = mode;
    s.bitrate = kbps;
    s.preset = preset;
    return {name, [s](const Pcm &pcm) { return Encode(s, pcm).mp3; }};
}

struct Decoded {
    DecodeResult d;
    long lag = 0;
};

// lag < 0: find it by cross-correlation (sound only for signals that do not repeat)
Decoded Through(const Coder &c, const Pcm &pcm, long lag = -1) {
    Decoded out{Decode(c.encode(pcm)), lag};
    if (lag < 0)
        out.lag = BestLag(MonoMix(pcm.values, pcm.channels), MonoMix(out.d.values, out.d.channels), 8 * 1152);
    return out;
}

double Energy(const std::vector<double> &x, long begin, long end) {
    double e = 0;
    for (long i = std::max(0L, begin); i < std::min<long>(end, static_cast<long>(x.size())); ++i)
        e += x[i] * x[i];
    return e;
}

// Mean ratio of energy in the 1024 samples before each attack (silent in the source) to the
// energy in the 1024 after it.
double PreEchoDb(const Coder &c, long lag) {
    const Pcm pcm = Castanets(kRate, 2, 4.0, 0.25, 17);
    const Decoded r = Through(c, pcm, lag);
    const auto decoded = r.d.Channel(0);
    double sum = 0;
    int count = 0;
    for (std::size_t onset : CastanetOnsets(kRate, 4.0, 0.25)) {
        const long at = static_cast<long>(onset) + r.lag;
        sum += Db(Energy(decoded, at - 1024, at - 16)) - Db(Energy(decoded, at, at + 1024));
        ++count;
    }
    return sum / count;
}

// Error (source minus aligned decoded) per octave band under a 1 kHz tone at -6 dBFS. A tone
// repeats every period, so the lag comes from music.
std::vector<double> ToneNoiseBands(const Coder &c, long lag, double &snr) {
    const Pcm pcm = Sine(kRate, 2, 4.0, 1000.0, 0.5);
    const Decoded r = Through(c, pcm, lag);
    const auto source = ToDouble(pcm.values, 2, 0), decoded = r.d.Channel(0);
    snr = SnrDb(source, decoded, r.lag);
    std::vector<double> error;
    for (std::size_t i = kRate / 2; i + r.lag < decoded.size() && i < source.size() - kRate / 2; ++i)
        error.push_back(source[i] - decoded[i + r.lag]);
    constexpr std::size_t kN = 8192;
    const auto power = PowerSpectrum(error, kN);
    std::vector<double> bands;
    for (double centre = 62.5; centre < 20000; centre *= 2) {
        double e = 0;
        for (std::size_t k = 1; k < power.size(); ++k) {
            const double hz = static_cast<double>(k) * kRate / kN;
            if (hz >= centre / std::sqrt(2.0) && hz < centre * std::sqrt(2.0)) e += power[k];
        }
        bands.push_back(Db(e));
    }
    return bands;
}

void Row(const Coder &c) {
    const Pcm music = MusicLike(kRate, 2, 8.0, 4711), speech = SpeechLike(kRate, 2, 6.0, 4712);
    const Decoded m = Through(c, music), s = Through(c, speech, m.lag);
    const auto mSource = ToDouble(music.values, 2, 0), mDecoded = m.d.Channel(0);
    const auto sSource = ToDouble(speech.values, 2, 0), sDecoded = s.d.Channel(0);
    double toneSnr = 0;
    const auto bands = ToneNoiseBands(c, m.lag, toneSnr);
    std::printf("%-22s %6ld %8.1f %9.0f %8.2f %8.2f %9.4f %8.1f |", c.name.c_str(), m.lag,
                PreEchoDb(c, m.lag), BandwidthHz(mSource, mDecoded, kRate), SnrDb(mSource, mDecoded, m.lag),
                SnrDb(sSource, sDecoded, s.lag), Correlation(mSource, mDecoded, m.lag), toneSnr);
    for (double b : bands) std::printf(" %6.1f", b);
    std::printf("\n");
    std::fflush(stdout);
}

// Mean bit rate and music SNR of VBR at each quality, joint stereo between 32 and 320.
void VbrLadder() {
    const Pcm music = MusicLike(kRate, 2, 8.0, 4711);
    std::printf("\nVBR ladder on music (joint, 32..320 kbit/s, NORMAL): quality, mean kbit/s, SNR dB\n");
    for (int q = 0; q <= 9; ++q) {
        EncodeSettings s;
        s.rate = kRate;
        s.mode = 1;
        s.vbr = true;
        s.vbrQuality = q;
        s.bitrate = 32;
        s.maxBitrate = 320;
        const Coder c{"vbr", [s](const Pcm &pcm) { return Encode(s, pcm).mp3; }};
        const auto mp3 = c.encode(music);
        const Decoded d = Through(c, music);
        std::printf("  q%d %7.1f %7.2f\n", q, mp3.size() * 8.0 / music.Seconds() / 1000.0,
                    SnrDb(ToDouble(music.values, 2, 0), d.d.Channel(0), d.lag));
    }
}

}  // namespace
}  // namespace bench

int main(int argc, char **argv) {
    int kbps = 128;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--kbps")) kbps = std::atoi(argv[i + 1]);
    std::printf("quality probe at %d kbit/s, 44100 Hz, decoded by libmpg123 (channel 0)\n", kbps);
    std::printf(
        "pre-echo: dB of energy in the 1024 samples before castanet attacks against the 1024 after"
        " (lower is better)\n");
    std::printf("bandwidth: Hz up to which the decoded music keeps within 20 dB of the source\n");
    std::printf(
        "tone noise: error under a 1 kHz tone at -6 dBFS, dB per octave band (centres 62.5 Hz .. 16 "
        "kHz)\n\n");
    std::printf("%-22s %6s %8s %9s %8s %8s %9s %8s | %s\n", "coder", "delay", "pre-echo", "bandwidth",
                "SNR mus", "SNR sp", "corr mus", "SNR tone", "tone noise per octave band");
    using bench::Ours;
    const bench::Coder coders[] = {
        Ours("ours NORMAL stereo", NORMAL_QUALITY, 0, kbps),
        Ours("ours HIGH stereo", HIGH_QUALITY, 0, kbps),
        Ours("ours LOW stereo", LOW_QUALITY, 0, kbps),
        Ours("ours VOICE stereo", VOICE_QUALITY, 0, kbps),
        Ours("ours NORMAL joint", NORMAL_QUALITY, 1, kbps),
        {"shine stereo", [kbps](const stream_test::Pcm &pcm) { return bench::EncodeWithShine(pcm, kbps); }},
    };
    for (const auto &c : coders) {
        try {
            bench::Row(c);
        } catch (const std::exception &e) {
            std::printf("%-22s failed: %s\n", c.name.c_str(), e.what());
        }
    }
    try {
        bench::VbrLadder();
    } catch (const std::exception &e) {
        std::printf("VBR ladder failed: %s\n", e.what());
    }
    return 0;
}
