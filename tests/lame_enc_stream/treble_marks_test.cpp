// 48 kHz streams whose lowpass is 18.5 kHz mark a full-band source's treble between 20 and
// 21.5 kHz with single lines per granule and code nothing else above the lowpass; a source
// with nothing up there, and a rate that keeps no marks, decode with that range empty.
// Decoded by libmpg123.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "checks.h"
#include "measure.h"

namespace stream_test {
namespace {

// The noise with nothing above `cutHz`: a Blackman-windowed sinc, about 75 dB down from 1 kHz
// above the cut-off.
Pcm Lowpassed(const Pcm &p, double cutHz) {
    constexpr int kHalf = 255;
    std::vector<double> taps(2 * kHalf + 1);
    const double fc = cutHz / p.rate;
    for (int i = -kHalf; i <= kHalf; ++i) {
        const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * i / (kHalf + 1)) +
                         0.08 * std::cos(2 * std::numbers::pi * i / (kHalf + 1));
        const double sinc = i == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * i) / (std::numbers::pi * i);
        taps[static_cast<std::size_t>(i + kHalf)] = w * sinc;
    }
    Pcm out = p;
    const long frames = static_cast<long>(p.Frames());
    for (int c = 0; c < p.channels; ++c)
        for (long t = 0; t < frames; ++t) {
            double v = 0;
            for (int i = -kHalf; i <= kHalf; ++i)
                if (t - i >= 0 && t - i < frames) v += taps[static_cast<std::size_t>(i + kHalf)] * p.values[static_cast<std::size_t>((t - i) * p.channels + c)];
            out.values[static_cast<std::size_t>(t * p.channels + c)] = static_cast<std::int16_t>(std::lround(v));
        }
    return out;
}

struct MarkCase {
    const char *name;
    int bitrate, mode;
    MPEG_QUALITY preset;
    double sourceTopHz;  // 0: the full band
    bool marked;
};

const MarkCase kCases[] = {
    {"Joint128High", 128, 1, HIGH_QUALITY, 0, true},
    {"Joint96Normal", 96, 1, NORMAL_QUALITY, 0, true},
    {"Joint128HighNarrowSource", 128, 1, HIGH_QUALITY, 17000, false},
    {"Stereo192High", 192, 0, HIGH_QUALITY, 0, false},
};

class TrebleMarks : public testing::TestWithParam<MarkCase> {};

TEST_P(TrebleMarks, OnlyAFullBandSourceIsMarkedAboveTheLowpass) {
    const MarkCase &m = GetParam();
    EncodeSettings s;
    s.rate = 48000;
    s.mode = m.mode;
    s.bitrate = m.bitrate;
    s.preset = m.preset;
    Pcm source = PinkNoise(s.rate, 2, 3.0, 0.3, 5);
    if (m.sourceTopHz > 0) source = Lowpassed(source, m.sourceTopHz);
    const DecodeResult d = Decode(Encode(s, source).mp3);
    ASSERT_TRUE(d.Clean()) << d.messages;
    constexpr std::size_t kN = 4096;
    const double binHz = static_cast<double>(s.rate) / kN;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const auto power = PowerSpectrum(d.Channel(c), kN);
        auto energy = [&](double from, double to) {
            double e = 0;
            for (std::size_t k = 0; k < power.size(); ++k)
                if (k * binHz >= from && k * binHz < to) e += power[k];
            return Db(e);
        };
        const double floor = energy(22600, 23700);  // above every mark: what decoding leaves
        const double marks = energy(20200, 21300);
        if (m.marked)
            EXPECT_GT(marks, floor + 10) << "no treble marks";
        else
            EXPECT_LT(marks, floor + 3) << "marks where there should be none";
        // Nothing is coded between the lowpass and the marks.
        EXPECT_LT(energy(18900, 19400), floor + 6);
    }
}

INSTANTIATE_TEST_SUITE_P(At48kHz, TrebleMarks, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MarkCase> &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace stream_test
