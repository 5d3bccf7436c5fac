// Inputs that push the encoder to its edges still give valid streams of the right length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "checks.h"
#include "process.h"

namespace stream_test {
namespace {

struct HardInput {
    const char *name;
    std::function<Pcm(int rate, int channels)> make;
};

const HardInput kInputs[] = {
    {"Silence", [](int r, int c) { return Silence(r, c, 2.0); }},
    {"Dc", [](int r, int c) { return Dc(r, c, 2.0, -32768); }},
    {"FullScaleSquare", [](int r, int c) { return Square(r, c, 2.0, 1000.0); }},
    {"FullScaleLowSquare", [](int r, int c) { return Square(r, c, 2.0, 40.0); }},
    {"ClippedNoise", [](int r, int c) { return ClippedNoise(r, c, 2.0, 4.0, 31); }},
    {"SingleClick", [](int r, int c) { return Click(r, c, 2.0, static_cast<std::size_t>(r) / 3); }},
    {"RandomValues", [](int r, int c) { return RandomValues(r, c, 2.0, 4242); }},
};

EncodeSettings Config(int rate, int mode, int bitrate, bool vbr, int quality, bool crc, MPEG_QUALITY preset) {
    EncodeSettings s;
    s.rate = rate;
    s.mode = mode;
    s.bitrate = bitrate;
    s.maxBitrate = rate >= 32000 ? 320 : 160;
    s.vbr = vbr;
    s.writeVbrHeader = vbr;
    s.vbrQuality = quality;
    s.crc = crc;
    s.preset = preset;
    return s;
}

const EncodeSettings kConfigs[] = {
    Config(44100, 0, 128, false, 0, false, NORMAL_QUALITY),
    Config(48000, 1, 32, true, 0, true, HIGH_QUALITY),
    Config(22050, 3, 8, false, 0, false, LOW_QUALITY),
    Config(32000, 2, 320, false, 0, true, VOICE_QUALITY),
    Config(16000, 1, 8, true, 9, false, NORMAL_QUALITY),
    Config(24000, 0, 160, false, 0, true, HIGH_QUALITY),
};

struct Case {
    int input;
    int config;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const int inputs = static_cast<int>(std::size(kInputs)), configs = static_cast<int>(std::size(kConfigs));
    for (int i = 0; i < inputs; ++i)
        for (int k = 0; k < 3; ++k) cases.push_back({i, (i + 2 * k) % configs});
    return cases;
}

class HardInputs : public testing::TestWithParam<Case> {};

TEST_P(HardInputs, GiveAValidStreamOfTheRightLength) {
    const EncodeSettings &s = kConfigs[GetParam().config];
    SCOPED_TRACE(s.Describe());
    const Pcm pcm = kInputs[GetParam().input].make(s.rate, s.Channels());
    TempDir dir;
    const Judged j = JudgeStream(s, pcm, Encode(s, pcm), dir.Path());
    if (std::string(kInputs[GetParam().input].name) == "Silence") {
        const auto loudest = std::max_element(j.decoded.values.begin(), j.decoded.values.end(),
                                              [](int a, int b) { return std::abs(a) < std::abs(b); });
        ASSERT_NE(loudest, j.decoded.values.end());
        EXPECT_LE(std::abs(*loudest), 1) << "silence decodes to noise";
    }
}

std::string CaseName(const testing::TestParamInfo<Case> &param) {
    const EncodeSettings &s = kConfigs[param.param.config];
    return std::string(kInputs[param.param.input].name) + "_" + std::to_string(s.rate) + "Hz_" +
           (s.vbr ? "Vbr" : "Cbr" + std::to_string(s.bitrate)) + "_Mode" + std::to_string(s.mode);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HardInputs, testing::ValuesIn(Cases()), CaseName);

struct ShortInput {
    std::size_t frames;  // sample frames per channel
    int config;
};

class ShortInputs : public testing::TestWithParam<ShortInput> {};

// Inputs shorter than a frame, or a sample either side of a frame boundary: the flush pads the
// last frame and the length rule still holds. Each gives two frames at least with the delay:
// libmpg123 will not play a stream of one frame, whatever is in it.
TEST_P(ShortInputs, GiveAValidStreamOfTheRightLength) {
    const EncodeSettings &s = kConfigs[GetParam().config];
    SCOPED_TRACE(s.Describe());
    Pcm pcm = MusicLike(s.rate, s.Channels(), 0.2, 12);
    pcm.values.resize(GetParam().frames * static_cast<std::size_t>(s.Channels()));
    TempDir dir;
    JudgeStream(s, pcm, Encode(s, pcm), dir.Path());
}

std::vector<ShortInput> ShortCases() {
    std::vector<ShortInput> cases;
    int k = 0;
    for (std::size_t n : {100, 575, 576, 577, 1151, 1152, 1153, 2311}) cases.push_back({n, k++ % 6});
    return cases;
}

std::string ShortName(const testing::TestParamInfo<ShortInput> &param) {
    const EncodeSettings &s = kConfigs[param.param.config];
    return std::to_string(param.param.frames) + "Frames_" + std::to_string(s.rate) + "Hz_Mode" +
           std::to_string(s.mode) + (s.vbr ? "_Vbr" : "_Cbr");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortInputs, testing::ValuesIn(ShortCases()), ShortName);

TEST(HardInputs, EmptyInputFlushesWithoutFaultOrCrash) {
    for (const EncodeSettings &s : kConfigs) {
        SCOPED_TRACE(s.Describe());
        const Pcm empty = Silence(s.rate, s.Channels(), 0.0);
        const EncodeResult r = Encode(s, empty);
        EXPECT_LE(r.largestWrite, r.outBufferSize);
        if (r.mp3.empty()) continue;
        TempDir dir;
        WriteFile(dir.File("empty.mp3"), r.mp3.data(), r.mp3.size());
        const FrameWalk w = WalkFrames(dir.File("empty.mp3"), ExpectedFields(s));
        EXPECT_TRUE(w.ok) << w.json;
    }
}

TEST(HardInputs, SilenceInVbrTakesTheLowestBitrate) {
    const EncodeSettings s = Config(44100, 1, 32, true, 0, false, HIGH_QUALITY);
    const Pcm silence = Silence(s.rate, 2, 3.0);
    TempDir dir;
    const auto file = dir.File("silence.mp3");
    const EncodeResult r = Encode(s, silence);
    WriteFile(file, r.mp3.data(), r.mp3.size());
    const FrameWalk w = WalkFrames(file);
    ASSERT_TRUE(w.ok) << w.json;
    EXPECT_EQ(StreamBitrates(w), std::vector<int>{32}) << w.json;
}

}  // namespace
}  // namespace stream_test
