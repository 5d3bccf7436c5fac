// VBR's choice of a frame's bit rate: the smallest that holds the granules' targets, or the one
// below it squeezed a little where the larger frame would leave bits that no reservoir keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/frame_coder.h"

namespace {

using namespace lame_enc;

struct RateCase {
    const char *name;
    int sampleRate, minKbps, maxKbps;
    double need;  // bits, or times the main data (with the reservoir kept) of `of` kbit/s
    int of, reservoirBits, expected;
    double squeeze = 0.06;
};

// 32 kHz keeps no reservoir from 224 kbit/s on; at 44.1 kHz 160 kbit/s keeps 3496 bits and a
// full reservoir (511 bytes) is more than any rate from 160 on may keep.
const RateCase kCases[] = {
    {"FitsExactly", 32000, 32, 320, 1.0, 256, 0, 256},
    {"JustOverWithNoReservoirAboveIsSqueezed", 32000, 32, 320, 1.04, 256, 0, 256},
    {"FarOverTakesTheRateAbove", 32000, 32, 320, 1.08, 256, 0, 320},
    {"JustOverWithNoSqueezeAllowedTakesTheRateAbove", 32000, 32, 320, 1.04, 256, 0, 320, 0.0},
    {"JustOverWhereTheRateAboveKeepsTheRest", 44100, 32, 320, 1.04, 128, 0, 160},
    {"JustOverWhereTheRateAboveDropsTheReservoir", 44100, 32, 320, 1.004, 256, 4088, 256},
    {"MoreThanAnyRateHolds", 32000, 32, 320, 20000, 0, 0, 320},
    {"MoreThanTheMaximumHolds", 32000, 32, 256, 1.5, 256, 0, 256},
    {"NothingToCodeTakesTheMinimum", 44100, 64, 320, 0, 0, 0, 64},
};

class VbrRate : public testing::TestWithParam<RateCase> {};

TEST_P(VbrRate, TakesTheSmallestFrameThatHoldsTheNeedOrOneSqueezedALittle) {
    const RateCase &c = GetParam();
    StreamFormat f;
    ASSERT_TRUE(MakeStreamFormat(c.sampleRate, kJointStereo, f));
    const int offered =
        c.of == 0 ? 1
                  : std::min(c.reservoirBits, MaxReservoirBytes(f, c.of) * 8) + MainDataBytes(f, c.of, 0) * 8;
    const int need = static_cast<int>(c.need * offered);
    EXPECT_EQ(ChooseVbrRate(f, c.minKbps, c.maxKbps, need, c.reservoirBits, c.squeeze), c.expected)
        << need << " bits";
}

INSTANTIATE_TEST_SUITE_P(Frames, VbrRate, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RateCase> &p) { return std::string(p.param.name); });

}  // namespace
