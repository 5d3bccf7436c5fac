// Inputs that push the encoder to its edges still give valid streams of the right length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "checks.h"
#include "mad_decode.h"
#include "process.h"

namespace stream_test {
namespace {

// make is called by the test once the configuration is known, since the signal depends on its rate
// and channel count.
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

// bitrate is the constant rate in CBR and the floor in VBR. The tag frame follows vbr here;
// EmptyInput overrides that.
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

// Each row has a rate of its own, which keeps the generated test names distinct. The 320 kbit/s
// row at 32000 Hz makes frames of 11520 bits, larger than the 7680-bit buffer, so under
// ExpectBufferRule each of its frames must begin in itself.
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
    // Three configurations per input, two apart: input 0 gets 0, 2 and 4, input 5 gets 5, 1 and 3.
    // With six rows, even inputs thus meet the configurations without CRC and odd ones those with
    // it.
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
        // The lambda takes int, so the magnitude of -32768 is 32768 and cannot overflow. The
        // ASSERT on end() guards the dereference when nothing was decoded.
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
    // 0.2 s gives at least 3200 sample frames (at 16000 Hz), more than the longest case of 2311,
    // so the resize only cuts. A case beyond that would be filled up with zeros instead of music.
    Pcm pcm = MusicLike(s.rate, s.Channels(), 0.2, 12);
    pcm.values.resize(GetParam().frames * static_cast<std::size_t>(s.Channels()));
    TempDir dir;
    // The returned verdicts are not needed: JudgeStream records its failures itself.
    JudgeStream(s, pcm, Encode(s, pcm), dir.Path());
}

std::vector<ShortInput> ShortCases() {
    std::vector<ShortInput> cases;
    int k = 0;
    // The 6 is the size of kConfigs and keeps the index in range: 100 samples use row 0, 1152 use
    // row 5, and 1153 start again at row 0.
    for (std::size_t n : {100, 575, 576, 577, 1151, 1152, 1153, 2311}) cases.push_back({n, k++ % 6});
    return cases;
}

std::string ShortName(const testing::TestParamInfo<ShortInput> &param) {
    const EncodeSettings &s = kConfigs[param.param.config];
    return std::to_string(param.param.frames) + "Frames_" + std::to_string(s.rate) + "Hz_Mode" +
           std::to_string(s.mode) + (s.vbr ? "_Vbr" : "_Cbr");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortInputs, testing::ValuesIn(ShortCases()), ShortName);

struct EmptyCase {
    int config;
    bool tag;
};

class EmptyInput : public testing::TestWithParam<EmptyCase> {};

// Widening to int before abs keeps -32768 from overflowing. An empty vector gives 0, so a decoder
// that yields nothing passes this check and needs the frame counts beside it.
int Loudest(const std::vector<std::int16_t> &values) {
    int top = 0;
    for (int v : values) top = std::max(top, std::abs(v));
    return top;
}

// A python3 that has Debian's mutagen (a tag reader that wants two frame headers to sync), or "".
std::string PythonWithMutagen() {
    // A python3 that cannot import the module exits nonzero, and the next candidate is tried.
    for (const char *candidate : {"python3", "/usr/bin/python3"})
        if (RunProgram({candidate, "-c", "import mutagen.mp3"}).exitCode == 0) return candidate;
    return "";
}

// No samples at all (init, then the flush): a stream every decoder opens and plays as silence of
// at most one frame, whose Info frame describes no samples.
TEST_P(EmptyInput, GivesAStreamEveryDecoderOpensAsAtMostOneSilentFrame) {
    EncodeSettings s = kConfigs[GetParam().config];
    s.writeVbrHeader = GetParam().tag;
    SCOPED_TRACE(s.Describe());
    const EncodeResult r = Encode(s, Silence(s.rate, s.Channels(), 0.0));
    EXPECT_LE(r.largestWrite, r.outBufferSize);
    TempDir dir;
    const auto file = dir.File("empty.mp3");
    WriteFile(file, r.mp3.data(), r.mp3.size());
    auto fields = ExpectedFields(s);
    fields["xing"] = "1";  // asked for or not: it says the stream holds no samples
    const FrameWalk w = WalkFrames(file, fields);
    EXPECT_TRUE(w.ok) << w.json;
    const std::size_t spf = static_cast<std::size_t>(s.SamplesPerFrame());

    const DecodeResult plain = Decode(r.mp3);
    EXPECT_TRUE(plain.Clean()) << plain.messages;
    EXPECT_EQ(plain.rate, s.rate) << "libmpg123 did not open the stream";
    // frames counts MP3 frames, Frames() samples per channel. libmpg123 takes the Info frame as
    // data and plays the one frame after it; libmad below counts both, hence its 2.
    EXPECT_EQ(plain.frames, 1u);
    EXPECT_LE(plain.Frames(), spf);
    EXPECT_LE(Loudest(plain.values), 1);
    const DecodeResult gapless = Decode(r.mp3, true);
    EXPECT_TRUE(gapless.Clean()) << gapless.messages;
    EXPECT_EQ(gapless.Frames(), 0u) << "the Info frame should describe no samples";

    // libmad knows no Info frame: it plays it as one more silent frame
    const DecodeResult mad = DecodeWithMad(r.mp3);
    EXPECT_EQ(mad.errors, 0u) << mad.messages;
    EXPECT_EQ(mad.rate, s.rate) << "libmad did not open the stream";
    EXPECT_EQ(mad.frames, 2u);
    EXPECT_LE(Loudest(mad.values), 1);

    const std::string python = PythonWithMutagen();
    // Skipping leaves the test at once, so it comes after the checks that need no Python.
    if (python.empty()) GTEST_SKIP() << "python3 with mutagen (Debian python3-mutagen) is not installed";
    const ProgramResult tags = RunProgram(
        {python, "-c", "import sys, mutagen.mp3; i = mutagen.mp3.MP3(sys.argv[1]).info; print(i.sample_rate, i.length)",
         file.string()});
    EXPECT_EQ(tags.exitCode, 0) << tags.output;
    // rfind from position 0 matches at the start only, and the trailing space ends the number, so
    // 16000 cannot match 160000. The length is printed but not compared.
    EXPECT_EQ(tags.output.rfind(std::to_string(s.rate) + " ", 0), 0u) << tags.output;
}

std::vector<EmptyCase> EmptyCases() {
    std::vector<EmptyCase> cases;
    // Six configurations, each with the tag option off and on, give 12 cases.
    for (int k = 0; k < static_cast<int>(std::size(kConfigs)); ++k)
        for (bool tag : {false, true}) cases.push_back({k, tag});
    return cases;
}

std::string EmptyName(const testing::TestParamInfo<EmptyCase> &param) {
    const EncodeSettings &s = kConfigs[param.param.config];
    return std::to_string(s.rate) + "Hz_Mode" + std::to_string(s.mode) + (s.vbr ? "_Vbr" : "_Cbr") +
           (param.param.tag ? "_Tag" : "_NoTag");
}

INSTANTIATE_TEST_SUITE_P(NoSamples, EmptyInput, testing::ValuesIn(EmptyCases()), EmptyName);

// A plain TEST can share the name HardInputs with the TEST_P above, because gtest registers the
// parameterised suite as Inputs/HardInputs.
TEST(HardInputs, SilenceInVbrTakesTheLowestBitrate) {
    const EncodeSettings s = Config(44100, 1, 32, true, 0, false, HIGH_QUALITY);
    const Pcm silence = Silence(s.rate, 2, 3.0);
    TempDir dir;
    const auto file = dir.File("silence.mp3");
    const EncodeResult r = Encode(s, silence);
    WriteFile(file, r.mp3.data(), r.mp3.size());
    const FrameWalk w = WalkFrames(file);
    ASSERT_TRUE(w.ok) << w.json;
    // The allowed range runs from 32 to 320 kbit/s, and the list must hold 32 alone: a single
    // higher rate in it fails the test.
    EXPECT_EQ(StreamBitrates(w), std::vector<int>{32}) << w.json;
}

}  // namespace
}  // namespace stream_test
