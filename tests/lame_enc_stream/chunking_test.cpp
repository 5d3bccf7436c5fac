// The stream depends on the input alone: not on how it is cut into calls, nor on other
// streams open at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "checks.h"

namespace stream_test {
namespace {

// VBR takes bitrate as its floor, so it gets the lowest rate of the MPEG version (32 or 8 kbit/s),
// while CBR gets a middle one; rates from 32000 Hz up are MPEG-1. The tag frame is asked for only
// in VBR.
EncodeSettings Settings(int rate, int mode, bool vbr, bool crc) {
    EncodeSettings s;
    s.rate = rate;
    s.mode = mode;
    s.bitrate = vbr ? (rate >= 32000 ? 32 : 8) : (rate >= 32000 ? 128 : 64);
    s.maxBitrate = rate >= 32000 ? 320 : 160;
    s.vbr = vbr;
    s.writeVbrHeader = vbr;
    s.crc = crc;
    return s;
}

// Four rows cover each mode once and each pairing of CBR or VBR with CRC off or on, at two MPEG-1
// and two MPEG-2 rates.
const EncodeSettings kConfigs[] = {
    Settings(44100, 0, false, false),
    Settings(48000, 1, true, false),
    Settings(22050, 3, false, true),
    Settings(16000, 2, true, true),
};

class Chunking : public testing::TestWithParam<EncodeSettings> {};

TEST_P(Chunking, CallsOfAnySizeGiveByteIdenticalStreams) {
    const EncodeSettings &s = GetParam();
    SCOPED_TRACE(s.Describe());
    const Pcm music = MusicLike(s.rate, s.Channels(), 2.0, 99);
    const EncodeResult whole = Encode(s, music);
    ASSERT_FALSE(whole.mp3.empty());
    // Chunks count interleaved values, not sample frames: sizes 1 and 7 split a stereo pair
    // between two calls, and 32767 leaves a short last call.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1152}, std::size_t{32767}}) {
        const EncodeResult cut = Encode(s, music, chunk);
        EXPECT_LE(cut.largestWrite, cut.outBufferSize) << chunk << " values per call";
        EXPECT_TRUE(cut.mp3 == whole.mp3)
            << chunk << " values per call: " << cut.mp3.size() << " bytes against " << whole.mp3.size()
            << " with ChunkSamples calls";
    }
}

TEST_P(Chunking, StreamsOpenAtTheSameTimeDoNotDisturbEachOther) {
    const EncodeSettings &s = GetParam();
    const EncodeSettings other = Settings(44100, 1, true, true);
    SCOPED_TRACE(s.Describe());
    const Pcm a = MusicLike(s.rate, s.Channels(), 2.0, 5),
              b = SpeechLike(other.rate, other.Channels(), 2.0, 6);
    const EncodeResult aloneA = Encode(s, a, 4096), aloneB = Encode(other, b, 4096);

    // twin has the settings and input of sa, so state keyed by configuration rather than by stream
    // would show up here.
    EncoderStream sa(s), sb(other), twin(s);
    EXPECT_NE(sa.Handle(), sb.Handle());
    EXPECT_NE(sa.Handle(), twin.Handle());
    // The streams take turns until the longer input is used up; the shorter one stays open, unfed.
    // At 16000 Hz with two channels, a has 64000 values and ends after 16 turns, while b has
    // 176400 and takes 44.
    for (std::size_t i = 0; i < std::max(a.values.size(), b.values.size()); i += 4096) {
        if (i < a.values.size()) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, a.values.size() - i));
            sa.Encode(a.values.data() + i, n);
            twin.Encode(a.values.data() + i, n);
        }
        if (i < b.values.size())
            sb.Encode(b.values.data() + i,
                      static_cast<std::uint32_t>(std::min<std::size_t>(4096, b.values.size() - i)));
    }
    EXPECT_TRUE(sa.Finish().mp3 == aloneA.mp3);
    EXPECT_TRUE(twin.Finish().mp3 == aloneA.mp3);
    EXPECT_TRUE(sb.Finish().mp3 == aloneB.mp3);
}

// Threads that open their first streams at the same moment meet any lazily built shared state
// together; each stream must still come out as it does alone.
TEST(Threads, StreamsEncodedOnSeveralThreadsAtOnceMatchTheirSoloBytes) {
    std::vector<Pcm> inputs;
    for (const EncodeSettings &s : kConfigs) inputs.push_back(MusicLike(s.rate, s.Channels(), 2.0, 21));
    const std::size_t n = std::size(kConfigs);
    std::vector<std::vector<std::uint8_t>> together(n);
    // An exception leaving a thread would end the process, so its text is kept here and compared
    // after the join.
    std::vector<std::string> failures(n);
    {
        // jthread joins in its destructor, so closing this block ensures that together and
        // failures are complete before they are read. Each thread writes only at its own index i,
        // which needs no lock.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                try {
                    together[i] = Encode(kConfigs[i], inputs[i]).mp3;
                } catch (const std::exception &e) {
                    failures[i] = e.what();
                }
            });
    }
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kConfigs[i].Describe());
        EXPECT_EQ(failures[i], "");
        // The solo encode waits until the threads are done: run earlier, it would itself build the
        // shared state they are meant to meet together.
        EXPECT_TRUE(together[i] == Encode(kConfigs[i], inputs[i]).mp3)
            << "differs from the same stream alone";
    }
}

std::string ConfigName(const testing::TestParamInfo<EncodeSettings> &param) {
    static const char *const kModes[] = {"Stereo", "Joint", "Dual", "Mono"};
    const EncodeSettings &s = param.param;
    return std::to_string(s.rate) + "Hz_" + kModes[s.mode] + (s.vbr ? "_Vbr" : "_Cbr") +
           (s.crc ? "_Crc" : "");
}

INSTANTIATE_TEST_SUITE_P(Configs, Chunking, testing::ValuesIn(kConfigs), ConfigName);

}  // namespace
}  // namespace stream_test
