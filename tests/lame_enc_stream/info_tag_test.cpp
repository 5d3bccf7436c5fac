// The Info/Xing frame, as the component writes it over the first frame after the flush: the
// players' view of the duration and the tag's counts match the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "checks.h"
#include "mad_decode.h"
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
    Tagged(16000, 2, true, 4, true),  Tagged(44100, 0, false, 0, false), Tagged(22050, 1, false, 0, true),
    Tagged(32000, 3, false, 0, true),
};

// Where the tag starts in the stream's first frame: after the header and the side information,
// where libmpg123, mp3val and mediainfo look for it also when a CRC word comes first.
std::size_t TagAt(const EncodeSettings &s) {
    const std::size_t side = s.Mpeg1() ? (s.Channels() == 1 ? 17 : 32) : (s.Channels() == 1 ? 9 : 17);
    return 4 + side;
}

// CRC-16 as the tag's extension uses it (polynomial 0xA001 reflected, preset 0).
unsigned ReflectedCrc(std::span<const std::uint8_t> bytes) {
    unsigned crc = 0;
    for (std::uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) {
            const unsigned bit = ((b >> i) ^ crc) & 1u;
            crc >>= 1;
            if (bit) crc ^= 0xA001;
        }
    return crc;
}

unsigned Be16(const std::vector<std::uint8_t> &b, std::size_t at) { return unsigned{b[at]} << 8 | b[at + 1]; }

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
    EXPECT_EQ((r.mp3[1] & 1) == 0, s.crc) << "the tag frame is protected as the stream's frames are";

    // The extension's CRCs: of the audio frames after the tag frame, and of the tag frame up to
    // its own field.
    const std::size_t ext = TagAt(s) + 120;
    EXPECT_EQ(Be16(r.mp3, ext + 32), ReflectedCrc(std::span(r.mp3).subspan(r.tagFrameBytes))) << "music CRC";
    EXPECT_EQ(Be16(r.mp3, ext + 34), ReflectedCrc(std::span(r.mp3).first(ext + 34))) << "tag CRC";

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
    // libmad and JLayer play the tag frame as a silent frame, its CRC checked as any other's
    const DecodeResult mad = DecodeWithMad(r.mp3);
    EXPECT_EQ(mad.errors, 0u) << mad.messages;
    EXPECT_EQ(static_cast<long>(mad.frames), w.frames + 1);
    std::string why;
    const auto jlayer = DecodeWithJLayer(r.mp3, why);
    if (!jlayer) GTEST_SKIP() << "JLayer skipped: " << why;
    EXPECT_EQ(jlayer->errors, 0u) << jlayer->messages;
    EXPECT_EQ(static_cast<long>(jlayer->frames), w.frames + 1);
}

std::string TaggedName(const testing::TestParamInfo<EncodeSettings> &param) {
    const EncodeSettings &s = param.param;
    return std::to_string(s.rate) + "Hz_Mode" + std::to_string(s.mode) +
           (s.vbr ? "_Vbr" + std::to_string(s.vbrQuality) : std::string("_Cbr")) + (s.crc ? "_Crc" : "");
}

INSTANTIATE_TEST_SUITE_P(Streams, InfoTag, testing::ValuesIn(kTagged), TaggedName);

// Frame sizes read from the headers alone, from the first frame (the tag frame) to the end.
std::vector<long> FrameSizes(const std::vector<std::uint8_t> &mp3) {
    static const int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    std::vector<long> sizes;
    for (std::size_t at = 0; at + 4 <= mp3.size();) {
        const std::uint8_t *h = &mp3[at];
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
        const bool mpeg1 = (h[1] >> 3 & 3) == 3;
        const long kbps = (mpeg1 ? kMpeg1 : kMpeg2)[h[2] >> 4], rate = kRates[mpeg1][h[2] >> 2 & 3];
        const long size = (mpeg1 ? 144000 : 72000) * kbps / rate + (h[2] >> 1 & 1);
        sizes.push_back(size);
        at += static_cast<std::size_t>(size);
    }
    return sizes;
}

// A long VBR stream (fewer frames than the library's seek index holds one by one): entry i of
// the table is where the frame at i % of the frames starts, in 256ths of the bytes, rounded down.
TEST(InfoTagFrame, SeekTableOfALongVbrStreamPointsAtItsFrames) {
    for (const EncodeSettings &s : {Tagged(44100, 1, true, 2, true), Tagged(22050, 0, true, 6, false)}) {
        SCOPED_TRACE(s.Describe());
        Pcm music = MusicLike(s.rate, s.Channels(), 7.5, 31);  // four times over: 30 s, over 1000 frames
        const std::vector<std::int16_t> once = music.values;
        for (int k = 0; k < 3; ++k) music.values.insert(music.values.end(), once.begin(), once.end());
        const EncodeResult r = Encode(s, music);
        const std::vector<long> sizes = FrameSizes(r.mp3);
        long total = 0;
        for (long size : sizes) total += size;
        ASSERT_EQ(total, static_cast<long>(r.mp3.size())) << "the frames do not chain to the end";
        const long audioFrames = static_cast<long>(sizes.size()) - 1;
        const std::size_t toc = TagAt(s) + 16;
        std::vector<long> starts{sizes[0]};  // of the audio frames, from the stream's first byte
        for (std::size_t k = 1; k < sizes.size(); ++k) starts.push_back(starts.back() + sizes[k]);
        for (int i = 0; i < 100; ++i) {
            const long start = starts[static_cast<std::size_t>(i * audioFrames / 100)];
            EXPECT_EQ(r.mp3[toc + static_cast<std::size_t>(i)], std::min(255L, 256 * start / total)) << "entry " << i;
        }
    }
}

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
