// The Info/Xing frame, as the component writes it over the first frame after the flush: the
// players' view of the duration and the tag's counts match the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "checks.h"
#include "measure.h"
#include "process.h"

namespace stream_test {
namespace {

EncodeSettings Tagged(int rate, int mode, bool vbr, int quality, bool crc) {
    EncodeSettings s;
    s.rate = rate;
    s.mode = mode;
    s.vbr = vbr;
    s.vbrQuality = quality;
    s.bitrate = vbr ? (rate >= 32000 ? 32 : 8) : (rate >= 32000 ? 128 : 64);
    s.maxBitrate = rate >= 32000 ? 320 : 160;
    s.crc = crc;
    s.writeVbrHeader = true;
    return s;
}

const EncodeSettings kTagged[] = {
    Tagged(44100, 1, true, 4, false), Tagged(48000, 0, true, 0, true),   Tagged(22050, 3, true, 9, false),
    Tagged(16000, 2, true, 4, true),  Tagged(44100, 0, false, 0, false),
};

long NumberIn(const std::string &json, const std::string &key) {
    const auto at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? -1 : std::strtol(json.c_str() + at + key.size() + 4, nullptr, 10);
}

class InfoTag : public testing::TestWithParam<EncodeSettings> {};

TEST_P(InfoTag, PlayersReportTheTrueDurationAndTheTagCountsTheFrames) {
    const EncodeSettings &s = GetParam();
    SCOPED_TRACE(s.Describe());
    const Pcm music = MusicLike(s.rate, s.Channels(), 6.3, 555);
    const EncodeResult r = Encode(s, music);
    ASSERT_GT(r.tagFrameBytes, 0u) << "beInfoTagFrame gave no frame";
    TempDir dir;
    const auto file = dir.File("tagged.mp3");
    WriteFile(file, r.mp3.data(), r.mp3.size());

    const FrameWalk w = WalkFrames(file, ExpectedFields(s));
    ASSERT_TRUE(w.ok) << w.json;
    const std::string tag = w.Field("xing");
    EXPECT_NE(tag.find(s.vbr ? "\"Xing\"" : "\"Info\""), std::string::npos) << tag;
    EXPECT_EQ(w.tagFrames, w.frames) << tag;
    EXPECT_EQ(NumberIn(tag, "bytes"), static_cast<long>(r.mp3.size())) << tag;
    EXPECT_EQ(NumberIn(tag, "tag_frame_size"), static_cast<long>(r.tagFrameBytes)) << tag;
    EXPECT_NE(tag.find("\"toc_monotonic\": true"), std::string::npos) << tag;

    // mediainfo plays the frames as they are (it trims no delay), so its true duration is the
    // input's plus the delay, within a frame, as for any decoder that ignores the extension.
    const long delay = MeasuredDelay(s.rate, s.Channels());
    const double playedMs = 1000.0 * static_cast<double>(static_cast<long>(music.Frames()) + delay) / s.rate;
    const double frameMs = 1000.0 * s.SamplesPerFrame() / s.rate;
    const MediaInfo m = RunMediaInfo(file);
    ASSERT_TRUE(m.ok) << m.raw;
    EXPECT_GE(m.durationMs + 1, playedMs) << m.raw;
    EXPECT_LE(m.durationMs, playedMs + frameMs + 1) << m.raw;
    EXPECT_EQ(m.frameCount, w.frames) << m.raw;

    const DecodeResult gapless = Decode(r.mp3, true);
    EXPECT_TRUE(gapless.Clean()) << gapless.messages;
    EXPECT_NEAR(static_cast<double>(gapless.length), static_cast<double>(music.Frames()),
                s.SamplesPerFrame());
    EXPECT_NEAR(static_cast<double>(gapless.Frames()), static_cast<double>(music.Frames()),
                s.SamplesPerFrame());
    EXPECT_NEAR(gapless.encoderDelay + 529, delay, 1) << "the tag announces another delay";
    const Mp3valVerdict v = RunMp3val(file);
    EXPECT_TRUE(v.clean) << v.report;
}

std::string TaggedName(const testing::TestParamInfo<EncodeSettings> &param) {
    const EncodeSettings &s = param.param;
    return std::to_string(s.rate) + "Hz_Mode" + std::to_string(s.mode) +
           (s.vbr ? "_Vbr" + std::to_string(s.vbrQuality) : std::string("_Cbr")) + (s.crc ? "_Crc" : "");
}

INSTANTIATE_TEST_SUITE_P(Streams, InfoTag, testing::ValuesIn(kTagged), TaggedName);

TEST(InfoTagFrame, StreamWithoutTheHeaderOptionHasNone) {
    EncodeSettings s = Tagged(44100, 1, true, 4, false);
    s.writeVbrHeader = false;
    const Pcm music = MusicLike(s.rate, 2, 1.0, 3);
    const EncodeResult r = Encode(s, music);
    EXPECT_EQ(r.tagFrameBytes, 0u);
    TempDir dir;
    const auto file = dir.File("plain.mp3");
    WriteFile(file, r.mp3.data(), r.mp3.size());
    const FrameWalk w = WalkFrames(file, {{"xing", "0"}});
    EXPECT_TRUE(w.ok) << w.json;
}

TEST(InfoTagFrame, TooSmallRoomForItIsRefused) {
    EncodeSettings s = Tagged(44100, 1, true, 4, false);
    EncoderStream stream(s);
    const Pcm music = MusicLike(s.rate, 2, 0.5, 3);
    for (std::size_t i = 0; i < music.values.size(); i += 4608)
        stream.Encode(music.values.data() + i,
                      static_cast<std::uint32_t>(std::min<std::size_t>(4608, music.values.size() - i)));
    std::vector<std::uint8_t> out(stream.OutBufferSize());
    std::uint32_t flushed = 0;
    ASSERT_EQ(beDeinitStream(stream.Handle(), out.data(), &flushed), BE_ERR_SUCCESSFUL);
    std::uint8_t small[16];
    std::uint32_t bytes = 0;
    EXPECT_NE(beInfoTagFrame(stream.Handle(), small, sizeof small, &bytes), BE_ERR_SUCCESSFUL);
}

}  // namespace
}  // namespace stream_test
