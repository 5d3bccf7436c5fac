/*
 * Checks the Huffman stage on random granules, by decoding what was written and by comparing the
 * chosen cost with an exhaustive search. Fill builds a spectrum from a Shape, ChooseHuffman stores
 * its tables and regions in the granule and returns a bit count, and WriteHuffman emits the bits
 * that Decode turns back into values. ChooseHuffman has to run first, because the writer, Decode
 * and BruteForceBits read big_values and the other choices from the granule. Each test draws a
 * fresh seed and puts it in the trace, so a failing spectrum can be reproduced.
 */
#include "backend/huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "bit_reader.h"

namespace {

using lame_enc::GranuleChannel;
using lame_enc::RegionRules;
using lame_enc::RegionSearch;

// Spectra shaped like real ones: large at low lines, falling, mostly zero at the top.
struct Shape {
    const char *name;
    int peak;       // largest magnitude near line 0
    int lastLine;   // lines above are zero
    int blockType;
};

// The first three entries must stay long blocks (type 0): the cheapest-split test takes them by
// index and compares them with a search over long-block splits.
const Shape kShapes[] = {
    {"QuietLong", 2, 300, 0},    {"MusicLong", 40, 420, 0},     {"EscapesLong", 3000, 576, 0},
    {"SparseLong", 1, 576, 0},   {"ShortBlocks", 30, 576, 2},   {"StartBlock", 12, 500, 1},
    {"StopBlockHuge", 8206, 200, 3}, {"Silence", 0, 0, 0},
};

void Fill(GranuleChannel &g, const Shape &s, std::mt19937 &rng) {
    // Clears the lines above lastLine as well as any earlier table choice, since the loop below
    // writes only the lower lines.
    g = GranuleChannel{};
    g.block_type = s.blockType;
    for (int i = 0; i < s.lastLine; ++i) {
        const double fall = std::max(0.0, 1.0 - static_cast<double>(i) / s.lastLine);
        // At most the peak: above 8206 (15 + 2^13 - 1) no table can code a value.
        const int top = std::min(s.peak, static_cast<int>(s.peak * fall * fall) + (s.peak > 0 ? 1 : 0));
        int v = top > 0 ? static_cast<int>(rng() % static_cast<unsigned>(top + 1)) : 0;
        if (rng() % 3 == 0) v = 0;
        g.ix[i] = (rng() & 1) ? -v : v;
    }
}

// Decodes part 3 with the tables alone and returns the 576 values.
std::vector<int> Decode(const std::vector<std::uint8_t> &bytes, std::size_t bits, const GranuleChannel &g,
                        const RegionRules &rules) {
    backend_test::BitReader r(bytes);
    std::vector<int> v(576, 0);
    const int bigEnd = 2 * g.big_values;
    // s1 and s2 are the lines where regions 1 and 2 start. With block_type other than 0, s2 stays
    // at bigEnd, so only the first two tables are used.
    int s1 = bigEnd, s2 = bigEnd;
    if (g.block_type != 0) {
        s1 = std::min(36, bigEnd);
        if (!rules.mpeg1 && g.block_type != 2) s1 = std::min(54, bigEnd);
    } else {
        // The counts are stored one below the number of bands: region0_count 3 and region1_count 2
        // put the boundaries at longBounds[4] and longBounds[7].
        s1 = std::min<int>(rules.sfb->longBounds[g.region0_count + 1], bigEnd);
        s2 = std::min<int>(rules.sfb->longBounds[g.region0_count + g.region1_count + 2], bigEnd);
    }
    for (int i = 0; i < bigEnd; i += 2) {
        const int t = g.table_select[i < s1 ? 0 : (i < s2 ? 1 : 2)];
        // Table 0 has no codes: the pair is zero and takes no bits from the stream.
        if (t == 0) continue;
        const auto [x, y] = backend_test::ReadPair(r, t);
        v[i] = x;
        v[i + 1] = y;
    }
    int i = bigEnd;
    // Quadruples are read until the bit count is used up, without consulting g.count1, so a wrong
    // length shows up as a wrong position or spectrum.
    while (r.Position() < bits) {
        backend_test::ReadQuad(r, g.count1table_select != 0, &v[i]);
        i += 4;
    }
    EXPECT_EQ(r.Position(), bits) << "the last quadruple runs past part2_3_length";
    return v;
}

class Huffman : public testing::TestWithParam<Shape> {};

TEST_P(Huffman, CountedBitsAreWrittenAndDecodeBackToTheSpectrum) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (const bool mpeg1 : {true, false}) {
        const RegionRules rules{&lame_enc::tables::SfbForRate(mpeg1 ? 44100 : 22050), mpeg1};
        for (const RegionSearch search : {RegionSearch::Default, RegionSearch::Full}) {
            for (int round = 0; round < 20; ++round) {
                GranuleChannel g;
                Fill(g, GetParam(), rng);
                const int bits = lame_enc::ChooseHuffman(g, rules, search);
                ASSERT_LT(bits, lame_enc::kUncodable);
                EXPECT_LE(g.big_values, 288);
                EXPECT_LE(2 * g.big_values + 4 * g.count1, 576);
                // Layer III defines no tables 4 and 14, so a decoder could not read a granule that
                // selects them.
                for (int k = 0; k < 3; ++k) EXPECT_TRUE(g.table_select[k] != 4 && g.table_select[k] != 14);
                lame_enc::BitWriter w;
                lame_enc::WriteHuffman(w, g, rules);
                // Compared before AlignToByte, whose padding would be counted too.
                ASSERT_EQ(w.BitCount(), static_cast<std::size_t>(bits));
                w.AlignToByte();
                const std::vector<int> back = Decode(w.Bytes(), static_cast<std::size_t>(bits), g, rules);
                ASSERT_TRUE(std::equal(back.begin(), back.end(), g.ix)) << "round " << round;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Spectra, Huffman, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape> &p) { return std::string(p.param.name); });

TEST(HuffmanChoice, FullRegionSearchIsNeverWorseThanTheDefaultSplit) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const RegionRules rules{&lame_enc::tables::SfbForRate(44100), true};
    for (const Shape &s : kShapes) {
        if (s.blockType != 0) continue;  // window switching has one fixed split
        for (int round = 0; round < 20; ++round) {
            GranuleChannel g;
            Fill(g, s, rng);
            // ChooseHuffman writes its choice into the granule, so each search gets its own copy
            // of the same spectrum.
            GranuleChannel full = g;
            EXPECT_LE(lame_enc::ChooseHuffman(full, rules, RegionSearch::Full),
                      lame_enc::ChooseHuffman(g, rules, RegionSearch::Default))
                << s.name;
        }
    }
}

// The slow version of the table choice: every usable table, every split, bit counts by the
// decoder-side definition.
int BruteForceBits(const GranuleChannel &g, const RegionRules &rules) {
    const int bigEnd = 2 * g.big_values;
    auto regionBits = [&](int from, int to) {
        int best = 0;
        int maxMag = 0;
        for (int i = from; i < to; ++i) maxMag = std::max(maxMag, std::abs(g.ix[i]));
        // An all-zero or empty region can use table 0 and costs nothing.
        if (maxMag == 0) return 0;
        best = lame_enc::kUncodable;
        for (int t = 1; t < 32; ++t) {
            const auto &p = lame_enc::tables::PairTableFor(t);
            if (p.dim == 0) continue;
            // With 13 linbits the limit is 15 + 8192 - 1 = 8206; without linbits it is the table's
            // last index.
            const int limit = p.linbits ? 15 + (1 << p.linbits) - 1 : p.dim - 1;
            if (maxMag > limit) continue;
            int bits = 0;
            for (int i = from; i < to; i += 2) {
                const int x = std::abs(g.ix[i]), y = std::abs(g.ix[i + 1]);
                bits += p.codes[std::min(x, 15) * p.dim + std::min(y, 15)].len;
                // A value of exactly 15 also carries linbits, because 15 is the escape code; its
                // extra part is then zero.
                if (p.linbits) bits += (x >= 15 ? p.linbits : 0) + (y >= 15 ? p.linbits : 0);
            }
            best = std::min(best, bits);
        }
        return best;
    };
    int best = lame_enc::kUncodable;
    const auto *b = rules.sfb->longBounds;
    // The ranges are those of the 4-bit and 3-bit count fields, and the sum is held to 22, the end
    // of the last long band.
    for (int r0 = 0; r0 < 16; ++r0)
        for (int r1 = 0; r1 < 8 && r0 + r1 + 2 <= 22; ++r1) {
            const int s1 = std::min<int>(b[r0 + 1], bigEnd), s2 = std::min<int>(b[r0 + r1 + 2], bigEnd);
            best = std::min(best, regionBits(0, s1) + regionBits(s1, s2) + regionBits(s2, bigEnd));
        }
    return best;
}

TEST(HuffmanChoice, FullSearchFindsTheCheapestTablesAndSplit) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const RegionRules rules{&lame_enc::tables::SfbForRate(48000), true};
    for (const Shape &s : {kShapes[0], kShapes[1], kShapes[2]}) {
        GranuleChannel g;
        Fill(g, s, rng);
        const int total = lame_enc::ChooseHuffman(g, rules, RegionSearch::Full);
        // Each non-zero line costs one sign bit whichever table codes it, so signs are counted
        // over all 576 lines and left out of the brute-force figure.
        int signs = 0, quadBits = 0;
        for (int i = 0; i < 576; ++i) signs += g.ix[i] != 0;
        for (int q = 0, i = 2 * g.big_values; q < g.count1; ++q, i += 4) {
            // The first line of a quadruple weighs most: non-zero first and last lines give index
            // 8 + 1 = 9.
            const int idx = (g.ix[i] != 0) * 8 + (g.ix[i + 1] != 0) * 4 + (g.ix[i + 2] != 0) * 2 + (g.ix[i + 3] != 0);
            quadBits += g.count1table_select ? 4 : lame_enc::tables::kQuadA[idx].len;
        }
        // What remains is the cost of the pair codes and their linbits. The brute force takes
        // big_values from the granule, so this checks tables and split, not where the quadruples
        // begin.
        EXPECT_EQ(total - signs - quadBits, BruteForceBits(g, rules)) << s.name;
    }
}

}  // namespace
