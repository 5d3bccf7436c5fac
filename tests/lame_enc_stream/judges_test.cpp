// The judges themselves: a damaged stream must not pass them, or the other tests prove nothing.
#include <gtest/gtest.h>

#include "checks.h"
#include "process.h"

namespace stream_test {
namespace {

struct Damage {
    const char *name;
    void (*apply)(std::vector<std::uint8_t> &);
    bool decoderSees;  // libmpg123 reports it (it does not check CRCs)
};

const Damage kDamages[] = {
    {"JunkInTheMiddle",
     [](std::vector<std::uint8_t> &b) { b.insert(b.begin() + static_cast<long>(b.size() / 2), 300, 0x55); },
     true},
    {"BytesCutFromTheMiddle",
     [](std::vector<std::uint8_t> &b) {
         const auto at = b.begin() + static_cast<long>(b.size() / 2);
         b.erase(at, at + 211);
     },
     true},
    {"FlippedCrcWord", [](std::vector<std::uint8_t> &b) { b[4] ^= 0x5A; }, false},
};

class Judges : public testing::TestWithParam<Damage> {};

TEST_P(Judges, DamagedStreamFailsThem) {
    EncodeSettings s;
    s.crc = true;
    const Pcm music = MusicLike(s.rate, 2, 2.0, 8);
    EncodeResult r = Encode(s, music);
    ASSERT_GT(r.mp3.size(), 2000u);
    GetParam().apply(r.mp3);
    TempDir dir;
    const auto file = dir.File("damaged.mp3");
    WriteFile(file, r.mp3.data(), r.mp3.size());
    EXPECT_FALSE(WalkFrames(file).ok);
    EXPECT_FALSE(RunMp3val(file).clean);
    if (GetParam().decoderSees) {
        const DecodeResult d = Decode(r.mp3);
        EXPECT_FALSE(d.Clean()) << "libmpg123 said nothing";
    }
}

std::string DamageName(const testing::TestParamInfo<Damage> &param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Damages, Judges, testing::ValuesIn(kDamages), DamageName);

// A tag frame that promises other counts than the stream has is a fault of its own.
TEST(FrameWalker, TagCountsThatDisagreeWithTheStreamFail) {
    EncodeSettings s;
    s.vbr = true;
    s.writeVbrHeader = true;
    const EncodeResult r = Encode(s, MusicLike(s.rate, 2, 1.0, 8));
    ASSERT_GT(r.tagFrameBytes, 0u);
    TempDir dir;
    WriteFile(dir.File("whole.mp3"), r.mp3.data(), r.mp3.size());
    const FrameWalk whole = WalkFrames(dir.File("whole.mp3"));
    ASSERT_TRUE(whole.ok) << whole.json;
    // the stream without its last frame: the tag still counts it
    const DecodeResult d = Decode(r.mp3);
    ASSERT_FALSE(d.headers.empty());
    WriteFile(dir.File("short.mp3"), r.mp3.data(),
              r.mp3.size() - static_cast<std::size_t>(d.headers.back().bytes));
    const FrameWalk cut = WalkFrames(dir.File("short.mp3"));
    EXPECT_FALSE(cut.ok) << cut.json;
    EXPECT_EQ(cut.frames, whole.frames - 1);
}

// The outside walker, when the build was given one, agrees with ours on a good stream.
TEST(FrameWalker, OutsideWalkerAgreesWhenGiven) {
    EncodeSettings s;
    s.crc = true;
    const EncodeResult r = Encode(s, MusicLike(s.rate, 2, 1.0, 8));
    TempDir dir;
    WriteFile(dir.File("good.mp3"), r.mp3.data(), r.mp3.size());
    const OutsideVerdict outside = RunOutsideFrameWalker(dir.File("good.mp3"), ExpectedFields(s));
    if (!outside.ran) GTEST_SKIP() << outside.output;
    EXPECT_TRUE(outside.ok) << outside.output;
}

}  // namespace
}  // namespace stream_test
