// Streams whose input is at another rate than the output, through the five entry points and
// judged by libmpg123: the gapless length and timing of the input at the output rate, and a
// stream that does not depend on how the input is cut into calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "decode.h"
#include "encode.h"
#include "signals.h"
#include "tone_fit.h"

namespace resample_test {
namespace {

using stream_test::EncodeSettings;

EncodeSettings Settings(int in, int out, int mode, int kbps, bool vbr) {
    EncodeSettings s;
    s.inputRate = in;
    s.rate = out;
    s.mode = mode;
    s.bitrate = vbr ? (out >= 32000 ? 32 : 8) : kbps;
    s.maxBitrate = out >= 32000 ? 320 : 160;
    s.vbr = vbr;
    s.writeVbrHeader = true;  // the Info frame carries the delay and padding a gapless decoder trims
    return s;
}

// Down and up, the largest ratios both ways (8 kHz to 48 kHz is six times), odd rates, every mode.
const EncodeSettings kCases[] = {
    Settings(48000, 44100, 1, 128, false), Settings(44100, 48000, 0, 128, true),
    Settings(8000, 48000, 3, 320, false),  Settings(8000, 44100, 0, 320, false),
    Settings(192000, 16000, 3, 64, false), Settings(37800, 24000, 2, 96, false),
    Settings(11025, 22050, 3, 64, true),   Settings(96000, 32000, 1, 128, true),
};

std::string Name(const testing::TestParamInfo<EncodeSettings> &p) {
    return std::to_string(p.param.inputRate) + "to" + std::to_string(p.param.rate) + "mode" +
           std::to_string(p.param.mode) + (p.param.vbr ? "vbr" : "cbr");
}

class ResampledStream : public testing::TestWithParam<EncodeSettings> {};

TEST_P(ResampledStream, DecodesToTheInputsLengthAndTimeAtTheOutputRate) {
    const EncodeSettings &s = GetParam();
    // An odd length, so the last frame is partial and the padding must be exact.
    const double seconds = 2.0 + 7.0 / s.inputRate;
    const stream_test::Pcm tone = stream_test::Sine(s.inputRate, s.Channels(), seconds, 1000, 0.5);
    const stream_test::EncodeResult e = stream_test::Encode(s, tone);
    EXPECT_LE(e.largestWrite, e.outBufferSize);
    const stream_test::DecodeResult d = stream_test::Decode(e.mp3, true);
    EXPECT_TRUE(d.Clean()) << d.messages;
    EXPECT_EQ(d.rate, s.rate);
    const double expected = static_cast<double>(tone.Frames()) * s.rate / s.inputRate;
    EXPECT_NEAR(static_cast<double>(d.Frames()), expected, 1.0);

    const std::vector<double> left = d.Channel(0);
    const auto begin = static_cast<std::size_t>(s.rate * 0.5), end = static_cast<std::size_t>(s.rate * 1.5);
    ASSERT_GE(left.size(), end);
    EXPECT_NEAR(ZeroCrossingHz(left, begin, end, s.rate) / 1000.0, 1.0, 0.001);
    // Decoded sample n is input time n / output rate: the resampler's delay is taken out.
    EXPECT_NEAR(FitTone(left, begin, end, 1000, s.rate).offsetSamples, 0.0, 0.5);
}

TEST_P(ResampledStream, CallsOfAnySizeGiveTheSameStreamWithinTheBuffer) {
    const EncodeSettings &s = GetParam();
    const stream_test::Pcm music = stream_test::MusicLike(s.inputRate, s.Channels(), 1.5, 17);
    const stream_test::EncodeResult whole = stream_test::Encode(s, music);
    EncodeSettings direct = s;
    direct.inputRate = 0;
    EXPECT_EQ(whole.chunkSamples, stream_test::EncoderStream(direct).ChunkSamples())
        << "chunks are counted in input frames, as at the output rate";
    EXPECT_LE(whole.largestWrite, whole.outBufferSize);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{32767}}) {
        const stream_test::EncodeResult cut = stream_test::Encode(s, music, chunk);
        EXPECT_LE(cut.largestWrite, cut.outBufferSize) << chunk << " values per call";
        EXPECT_TRUE(cut.mp3 == whole.mp3) << chunk << " values per call";
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, ResampledStream, testing::ValuesIn(kCases), Name);

// Each stream has its own converter: streams resampled on several threads at once come out as
// they do alone.
TEST(ResampledStreams, SeveralAtOnceOnThreadsMatchTheirSoloBytes) {
    std::vector<stream_test::Pcm> inputs;
    std::vector<stream_test::EncodeResult> solo;
    for (const EncodeSettings &s : kCases) {
        inputs.push_back(stream_test::MusicLike(s.inputRate, s.Channels(), 1.0, 31));
        solo.push_back(stream_test::Encode(s, inputs.back(), 4096));
    }
    std::vector<stream_test::EncodeResult> together(std::size(kCases));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        threads.emplace_back([&, i] { together[i] = stream_test::Encode(kCases[i], inputs[i], 4096); });
    for (std::thread &t : threads) t.join();
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_TRUE(together[i].mp3 == solo[i].mp3) << kCases[i].Describe();
}

}  // namespace
}  // namespace resample_test
