// Every rate x mode x rate setting, with CRC, preset and the header flags rotated across rows
// so each value of each meets every rate; each stream goes before all the judges.
#include <gtest/gtest.h>

#include "checks.h"
#include "process.h"

namespace stream_test {
namespace {

constexpr int kRates[] = {32000, 44100, 48000, 16000, 22050, 24000};
constexpr const char *kModeNames[] = {"Stereo", "Joint", "Dual", "Mono"};
constexpr const char *kPresetNames[] = {"Normal", "Low", "High", "Voice"};

// setting 0..2: CBR at the lowest, the middle (128 or 64) and the highest rate; 3..5: VBR 0, 4, 9
EncodeSettings Row(int rateIndex, int mode, int setting) {
    EncodeSettings s;
    s.rate = kRates[rateIndex];
    s.mode = mode;
    const bool mpeg1 = s.Mpeg1();
    const int lowest = mpeg1 ? 32 : 8, middle = mpeg1 ? 128 : 64, highest = mpeg1 ? 320 : 160;
    s.vbr = setting >= 3;
    s.bitrate = s.vbr ? lowest : (setting == 0 ? lowest : setting == 1 ? middle : highest);
    s.maxBitrate = highest;
    s.vbrQuality = setting == 3 ? 0 : setting == 4 ? 4 : 9;
    const int r = mode * 6 + setting;
    s.crc = (setting + mode + rateIndex) % 2 == 1;
    s.preset = static_cast<MPEG_QUALITY>((r / 2 + rateIndex) % 4);
    s.copyright = (r / 3 + rateIndex) % 2 == 1;
    s.original = (r / 5 + rateIndex) % 2 == 0;
    s.privateBit = (r + r / 4 + rateIndex) % 2 == 1;
    s.writeVbrHeader = s.vbr || (mode + rateIndex) % 2 == 1;
    return s;
}

std::vector<EncodeSettings> AllRows() {
    std::vector<EncodeSettings> rows;
    for (int rate = 0; rate < 6; ++rate)
        for (int mode = 0; mode < 4; ++mode)
            for (int setting = 0; setting < 6; ++setting) rows.push_back(Row(rate, mode, setting));
    return rows;
}

std::string RowName(const testing::TestParamInfo<EncodeSettings> &info) {
    const EncodeSettings &s = info.param;
    std::string name = std::to_string(s.rate) + "Hz_" + kModeNames[s.mode] + "_";
    name += s.vbr ? "Vbr" + std::to_string(s.vbrQuality) : "Cbr" + std::to_string(s.bitrate);
    name +=
        std::string("_") + kPresetNames[s.preset] + (s.crc ? "_Crc" : "") + (s.writeVbrHeader ? "_Tag" : "");
    return name;
}

class StreamMatrix : public testing::TestWithParam<EncodeSettings> {};

TEST_P(StreamMatrix, StreamPassesEveryJudgeAndDecodesToItsSource) {
    const EncodeSettings &s = GetParam();
    SCOPED_TRACE(s.Describe());
    TempDir dir;
    const Pcm music = MusicLike(s.rate, s.Channels(), 3.0, 1234);
    const Judged j = JudgeStream(s, music, Encode(s, music), dir.Path());
    // A valid stream can still carry the wrong sound: each channel must be its own source's.
    // The lowest CBR rates may lose most of it, VBR at q9 (smallest files) a good part.
    if (!s.vbr && s.bitrate == (s.Mpeg1() ? 32 : 8)) return;
    const double bar = s.vbr && s.vbrQuality == 9 ? 0.7 : 0.9;
    for (int c = 0; c < s.Channels(); ++c) {
        EXPECT_GE(j.own[c], bar) << "channel " << c << " hardly resembles its source";
        if (s.Channels() == 2) {
            EXPECT_GT(j.own[c], j.crossed[c]) << "channel " << c << " resembles the other source more";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllRatesModesAndRates, StreamMatrix, testing::ValuesIn(AllRows()), RowName);

struct MovedRate {
    int rate;
    int requested;
    int expected;
    int mpegVersion;  // what the caller claims; the rate decides
};

class BitrateChoice : public testing::TestWithParam<MovedRate> {};

TEST_P(BitrateChoice, BitrateTheRateCannotCarryMovesToTheNearestAllowedOne) {
    const MovedRate &m = GetParam();
    EncodeSettings s;
    s.rate = m.rate;
    s.mode = 1;
    s.bitrate = m.requested;
    s.mpegVersion = m.mpegVersion;
    SCOPED_TRACE(s.Describe());
    TempDir dir;
    const Pcm music = MusicLike(s.rate, 2, 1.0, 7);
    const auto file = dir.File("moved.mp3");
    const EncodeResult r = Encode(s, music);
    WriteFile(file, r.mp3.data(), r.mp3.size());
    s.bitrate = m.expected;
    const FrameWalk w = WalkFrames(file, ExpectedFields(s));
    EXPECT_TRUE(w.ok) << w.json;
}

INSTANTIATE_TEST_SUITE_P(Cases, BitrateChoice,
                         testing::Values(MovedRate{44100, 8, 32, 1}, MovedRate{44100, 100, 96, 1},
                                         MovedRate{48000, 500, 320, 1}, MovedRate{32000, 130, 128, 2},
                                         MovedRate{22050, 320, 160, 1}, MovedRate{16000, 150, 144, 1},
                                         MovedRate{24000, 4, 8, 2}, MovedRate{22050, 22, 24, 1}));

// Joint stereo decides per frame: identical channels go mid/side, unrelated ones left/right.
TEST(JointStereo, MidSideIsChosenFrameByFrame) {
    EncodeSettings s;
    s.mode = 1;
    const Pcm same = MusicLike(s.rate, 1, 3.0, 41), left = MusicLike(s.rate, 1, 3.0, 42),
              right = SpeechLike(s.rate, 1, 3.0, 43);
    Pcm pcm;
    pcm.rate = s.rate;
    for (std::size_t i = 0; i < same.values.size(); ++i)
        pcm.values.insert(pcm.values.end(), 2, same.values[i]);
    for (std::size_t i = 0; i < left.values.size(); ++i) {
        pcm.values.push_back(left.values[i]);
        pcm.values.push_back(right.values[i]);
    }
    const DecodeResult d = Decode(Encode(s, pcm).mp3);
    ASSERT_TRUE(d.Clean()) << d.messages;
    const std::size_t half = d.headers.size() / 2;
    std::size_t midSideFirst = 0, midSideSecond = 0;
    for (std::size_t f = 0; f < d.headers.size(); ++f)
        (f < half ? midSideFirst : midSideSecond) += (d.headers[f].modeExt & 2) ? 1 : 0;
    EXPECT_GE(midSideFirst, half * 8 / 10)
        << "identical channels, mid/side in " << midSideFirst << " of " << half;
    EXPECT_LE(midSideSecond, (d.headers.size() - half) / 2)
        << "unrelated channels, mid/side in " << midSideSecond << " of " << d.headers.size() - half;
}

// Each VBR quality step trades size for noise: files shrink from 0 to 9, allowing a small
// rise between neighbouring steps.
TEST(VbrQuality, FilesShrinkFromQualityZeroToNine) {
    EncodeSettings s;
    s.mode = 1;
    s.vbr = true;
    s.bitrate = 32;
    s.maxBitrate = 320;
    const Pcm music = MusicLike(s.rate, 2, 4.0, 31337);
    std::vector<std::size_t> sizes;
    std::string listing;
    for (int q = 0; q <= 9; ++q) {
        s.vbrQuality = q;
        sizes.push_back(Encode(s, music).mp3.size());
        listing += " q" + std::to_string(q) + "=" + std::to_string(sizes.back());
    }
    EXPECT_GT(sizes[0], sizes[4]) << listing;
    EXPECT_GT(sizes[4], sizes[9]) << listing;
    for (int q = 0; q < 9; ++q)
        EXPECT_LE(sizes[q + 1], sizes[q] * 1.02) << "q" << q + 1 << " grows:" << listing;
}

}  // namespace
}  // namespace stream_test
