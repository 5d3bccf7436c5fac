/*
 * Checks the constant coding tables by properties that a mistyped entry would break, such as
 * complete Huffman codes and band edges that end at the granule's last line, and spot-checks
 * single entries where no such property exists.
 */
#include "tables/tables.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace lame_enc::tables;

TEST(Tables, EveryUsableBigValuesTableIsACompletePrefixCode) {
    for (int t = 1; t < 32; ++t) {
        const PairTable &p = PairTableFor(t);
        // Tables 4 and 14 are not used by the format; a dimension of 0 marks them.
        if (t == 4 || t == 14) {
            EXPECT_EQ(p.dim, 0) << t;
            continue;
        }
        ASSERT_GT(p.dim, 0) << t;
        EXPECT_EQ(p.linbits, kLinbits[t].linbits) << t;
        // Code lengths 1, 2, 3, 3 give 1/2 + 1/4 + 1/8 + 1/8 = 1. A smaller sum leaves bit
        // patterns without a meaning, a larger one cannot be a prefix code.
        double kraft = 0;
        for (int i = 0; i < p.dim * p.dim; ++i) kraft += 1.0 / static_cast<double>(1u << p.codes[i].len);
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << t;
    }
}

TEST(Tables, CountOneTableBIsTheInvertedFourBitCode) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(kQuadB[i].len, 4);
        EXPECT_EQ(kQuadB[i].code, 15u - static_cast<unsigned>(i));
    }
    EXPECT_EQ(kQuadA[0].len, 1);
}

TEST(Tables, BandTablesCoverTheGranuleForEveryRate) {
    for (int rate : {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000}) {
        const SfbTable &s = SfbForRate(rate);
        EXPECT_EQ(s.longBounds[0], 0);
        EXPECT_EQ(s.longBounds[22], 576) << rate;
        // Three short windows of 192 lines make up the same 576.
        EXPECT_EQ(s.shortBounds[13], 192) << rate;
    }
    EXPECT_THROW(SfbForRate(44000), std::invalid_argument);
}

TEST(Tables, KnownEntriesSitWhereTheStreamExpectsThem) {
    EXPECT_EQ(kBitratesMpeg1[9], 128);
    EXPECT_EQ(kBitratesMpeg2[8], 64);
    EXPECT_EQ(kScalefacCompress[15][0], 4);
    EXPECT_EQ(kScalefacCompress[15][1], 3);
    EXPECT_EQ(kPretab[20], 2);
    EXPECT_EQ(kPretab[21], 0);
    EXPECT_EQ(kLsfNrOfSfb[0][0][0], 6);
    EXPECT_EQ(kLsfSplit[2].first, 500);
    EXPECT_EQ(kLsfSplit[2].preflag, 1);
    EXPECT_EQ(kSampleRates[0].hz, 44100);
    EXPECT_EQ(kAnalysisWindowK[1], -1);
}

}  // namespace
