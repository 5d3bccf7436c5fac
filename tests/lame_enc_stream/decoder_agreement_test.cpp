// Three decoders that share no code (libmpg123, libmad, JLayer) must hear the same stream: a
// stream that one of them reads differently is wrong for the players built on it. The lowest
// bit rates are where a granule's data most often ends at the very end of a frame; the other
// rates and the presets get a row of music each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "checks.h"
#include "mad_decode.h"

namespace stream_test {
namespace {

constexpr int kRates[] = {32000, 44100, 48000, 16000, 22050, 24000};
constexpr const char *kModeNames[] = {"Stereo", "Joint", "Dual", "Mono"};

enum class Signal { PinkNoise, Tone, Music, LoudSquare };
constexpr const char *kSignalNames[] = {"PinkNoise", "Tone", "Music", "LoudSquare"};

struct Row {
    EncodeSettings settings;
    Signal signal = Signal::PinkNoise;
    double hz = 440.0;  // the square's
};

// gtest prints a parameter through this
void PrintTo(const Row &row, std::ostream *os) {
    *os << row.settings.Describe() << ' ' << kSignalNames[static_cast<int>(row.signal)];
    if (row.signal == Signal::LoudSquare) *os << ' ' << row.hz << " Hz";
}

// CBR at the two lowest bit rates and VBR q9 over the whole range, with and without CRC.
std::vector<Row> LowRateRows() {
    std::vector<Row> rows;
    for (int rate : kRates)
        for (int mode = 0; mode < 4; ++mode)
            for (int setting = 0; setting < 3; ++setting)
                for (bool crc : {false, true})
                    for (Signal signal : {Signal::PinkNoise, Signal::Tone}) {
                        EncodeSettings s;
                        s.rate = rate;
                        s.mode = mode;
                        const int lowest = s.Mpeg1() ? 32 : 8;
                        s.vbr = setting == 2;
                        s.vbrQuality = 9;
                        s.bitrate = setting == 1 ? 2 * lowest : lowest;
                        s.maxBitrate = s.Mpeg1() ? 320 : 160;
                        s.preset = HIGH_QUALITY;
                        s.crc = crc;
                        rows.push_back({s, signal});
                    }
    return rows;
}

// Every rate and mode at the lowest, middle and highest CBR rate and VBR q0, q4 and q9, on music,
// presets and CRC rotated over the rows.
std::vector<Row> AllRateRows() {
    std::vector<Row> rows;
    int k = 0;
    for (int rate : kRates)
        for (int mode = 0; mode < 4; ++mode)
            for (int setting = 0; setting < 6; ++setting, ++k) {
                EncodeSettings s;
                s.rate = rate;
                s.mode = mode;
                const int lowest = s.Mpeg1() ? 32 : 8, middle = s.Mpeg1() ? 128 : 64, highest = s.Mpeg1() ? 320 : 160;
                s.vbr = setting >= 3;
                s.vbrQuality = setting == 3 ? 0 : setting == 4 ? 4 : 9;
                s.bitrate = s.vbr || setting == 0 ? lowest : setting == 1 ? middle : highest;
                s.maxBitrate = highest;
                s.preset = static_cast<MPEG_QUALITY>(k % 4);
                s.crc = k % 3 == 0;
                rows.push_back({s, Signal::Music});
            }
    return rows;
}

// A square 1 dB below full scale at the lowest MPEG-1 rate: so few bits that a careless
// quantiser reconstructs it at twice full scale and more, where a fixed-point decoder wraps
// while float decoders clip. Also resampled from 88.2 kHz, as a source of that rate is.
std::vector<Row> NearFullScaleRows() {
    std::vector<Row> rows;
    struct Rates {
        int rate, inputRate;
    };
    const Rates rates[] = {{44100, 0}, {44100, 88200}, {32000, 0}, {48000, 0}};
    const MPEG_QUALITY presets[] = {NORMAL_QUALITY, HIGH_QUALITY, VOICE_QUALITY};
    for (const Rates &r : rates)
        for (int mode : {0, 1, 3})
            for (MPEG_QUALITY preset : presets)
                for (double hz : {60.0, 100.0, 250.0, 1000.0}) {
                    EncodeSettings s;
                    s.rate = r.rate;
                    s.inputRate = r.inputRate;
                    s.mode = mode;
                    s.bitrate = 32;
                    s.preset = preset;
                    rows.push_back({s, Signal::LoudSquare, hz});
                }
    return rows;
}

std::string RowName(const testing::TestParamInfo<Row> &info) {
    const EncodeSettings &s = info.param.settings;
    return std::to_string(s.rate) + "Hz_" + kModeNames[s.mode] + "_" +
           (s.vbr ? "Vbr" + std::to_string(s.vbrQuality) : "Cbr" + std::to_string(s.bitrate)) + "_Preset" +
           std::to_string(s.preset) + (s.crc ? "_Crc" : "") +
           (s.inputRate ? "_From" + std::to_string(s.inputRate) : "") + "_" +
           kSignalNames[static_cast<int>(info.param.signal)] +
           (info.param.signal == Signal::LoudSquare ? std::to_string(static_cast<int>(info.param.hz)) + "Hz"
                                                    : "");
}

// Float rounding lets two correct decoders differ by one step of 16 bits.
constexpr int kToleranceLsb = 1;

void ExpectSameSound(const DecodeResult &a, const char *aName, const DecodeResult &b, const char *bName) {
    SCOPED_TRACE(std::string(aName) + " against " + bName);
    ASSERT_EQ(a.channels, b.channels);
    ASSERT_EQ(a.values.size(), b.values.size()) << "decoded lengths differ";
    std::size_t worstAt = 0, wrong = 0;
    int worst = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const int d = std::abs(a.values[i] - b.values[i]);
        if (d > kToleranceLsb) ++wrong;
        if (d > worst) worst = d, worstAt = i;
    }
    EXPECT_LE(worst, kToleranceLsb) << wrong << " samples differ by more than " << kToleranceLsb
                                    << " LSB; the worst by " << worst << " at sample frame "
                                    << worstAt / static_cast<std::size_t>(a.channels) << " (frame "
                                    << worstAt / static_cast<std::size_t>(a.channels) /
                                           static_cast<std::size_t>(a.rate >= 32000 ? 1152 : 576)
                                    << ")";
}

class DecoderAgreement : public testing::TestWithParam<Row> {};

TEST_P(DecoderAgreement, StreamsDecodeAlikeInThreeDecoders) {
    const Row &row = GetParam();
    const EncodeSettings &s = row.settings;
    SCOPED_TRACE(s.Describe());
    const int rate = s.inputRate ? s.inputRate : s.rate;  // the PCM's own; the library resamples
    const Pcm pcm = row.signal == Signal::Tone    ? Sine(rate, s.Channels(), 1.5, 440.0, 0.5)
                    : row.signal == Signal::Music ? MusicLike(rate, s.Channels(), 2.0, 1234)
                    : row.signal == Signal::LoudSquare
                        ? Square(rate, s.Channels(), 1.5, row.hz, std::pow(10.0, -1.0 / 20))
                        : PinkNoise(rate, s.Channels(), 1.5, 0.5, 77);
    const EncodeResult encoded = Encode(s, pcm);

    const DecodeResult mpg123 = Decode(encoded.mp3);
    EXPECT_TRUE(mpg123.Clean()) << mpg123.messages;
    ExpectGranuleMargin(ReadSideInfo(encoded.mp3, 0, mpg123.headers, s.Mpeg1(), s.Channels()));
    const DecodeResult mad = DecodeWithMad(encoded.mp3);
    EXPECT_EQ(mad.errors, 0u) << mad.messages;
    EXPECT_EQ(mad.frames, mpg123.frames);
    ExpectSameSound(mpg123, "libmpg123", mad, "libmad");

    std::string why;
    const auto jlayer = DecodeWithJLayer(encoded.mp3, why);
    if (!jlayer) GTEST_SKIP() << "third decoder skipped: " << why;
    EXPECT_EQ(jlayer->errors, 0u) << jlayer->messages;
    EXPECT_EQ(jlayer->frames, mpg123.frames);
    ExpectSameSound(mpg123, "libmpg123", *jlayer, "JLayer");
}

INSTANTIATE_TEST_SUITE_P(LowRates, DecoderAgreement, testing::ValuesIn(LowRateRows()), RowName);
INSTANTIATE_TEST_SUITE_P(NearFullScale, DecoderAgreement, testing::ValuesIn(NearFullScaleRows()), RowName);
INSTANTIATE_TEST_SUITE_P(AllRates, DecoderAgreement, testing::ValuesIn(AllRateRows()), RowName);

}  // namespace
}  // namespace stream_test
