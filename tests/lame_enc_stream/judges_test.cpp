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
    EXPECT_FALSE(RunMp3Frames(file).ok);
    EXPECT_FALSE(RunMp3val(file).clean);
    if (GetParam().decoderSees) {
        const DecodeResult d = Decode(r.mp3);
        EXPECT_FALSE(d.Clean()) << "libmpg123 said nothing";
    }
}

std::string DamageName(const testing::TestParamInfo<Damage> &param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Damages, Judges, testing::ValuesIn(kDamages), DamageName);

}  // namespace
}  // namespace stream_test
