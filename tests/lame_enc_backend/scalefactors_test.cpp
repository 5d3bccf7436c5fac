/*
 * Checks how scalefactors are sized, written and reused, by reading the written bits back with a
 * separate decoder. Each round trip goes the same way: ChooseScalefacCompress picks the field
 * widths and stores the choice in the granule, WriteScalefactors writes with it, and a BitReader
 * takes the values out again. The number of bits promised by the first step must equal the number
 * written by the second. MPEG-1 widths are also compared with a search through every possible
 * choice, and MPEG-2 widths are decoded arithmetically from the stored number.
 */
#include "backend/scalefactors.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bit_reader.h"

namespace {

using lame_enc::GranuleChannel;
namespace tables = lame_enc::tables;

// Bits needed to hold v: 0 needs none, 7 needs 3 and 8 needs 4. v must not be negative, since
// shifting a negative number right never brings it to 0.
int BitLength(int v) {
    int n = 0;
    while (v >> n) ++n;
    return n;
}

// Random scalefactors within the limits the loops respect.
GranuleChannel RandomScalefactors(std::mt19937 &rng, bool mpeg1, int blockType, int spread) {
    // Both the long and the short values are filled whatever the block type is, so a test can tell
    // when the wrong set is coded. A small spread keeps values low, which makes the narrow widths
    // come up too.
    GranuleChannel g;
    g.block_type = blockType;
    for (int b = 0; b < 21; ++b) {
        const int limit = lame_enc::ScalefactorLimit(mpeg1, false, b, false);
        g.sfL[b] = static_cast<int>(rng() % static_cast<unsigned>(std::min(limit, spread) + 1));
    }
    for (int b = 0; b < 12; ++b)
        for (int w = 0; w < 3; ++w) {
            const int limit = lame_enc::ScalefactorLimit(mpeg1, true, b, false);
            g.sfS[b][w] = static_cast<int>(rng() % static_cast<unsigned>(std::min(limit, spread) + 1));
        }
    return g;
}

// MPEG-1 scalefactors read back by the decoder's rules.
void ReadMpeg1(backend_test::BitReader &r, const GranuleChannel &g, const int *scfsi, const GranuleChannel *gr0,
               GranuleChannel &out) {
    // The two widths serve the lower and the upper bands; the split is at band 6 for short blocks
    // and at band 11 for long ones.
    const int s1 = tables::kScalefacCompress[g.scalefac_compress][0];
    const int s2 = tables::kScalefacCompress[g.scalefac_compress][1];
    if (g.block_type == 2) {
        for (int b = 0; b < 12; ++b)
            for (int w = 0; w < 3; ++w) out.sfS[b][w] = static_cast<int>(r.Get(b < 6 ? s1 : s2));
        return;
    }
    // A group flagged in scfsi takes no bits and is copied from the first granule. gr0 is touched
    // only for a flagged group, so it may be null when scfsi is.
    for (int grp = 0; grp < 4; ++grp)
        for (int b = lame_enc::kScfsiGroupStart[grp]; b < lame_enc::kScfsiGroupStart[grp + 1]; ++b)
            out.sfL[b] = (scfsi && scfsi[grp]) ? gr0->sfL[b] : static_cast<int>(r.Get(b < 11 ? s1 : s2));
}

TEST(Scalefactors, Mpeg1WidthIsTheCheapestThatHoldsEveryValueAndReadsBack) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 200; ++round) {
        const int blockType = round % 3 == 0 ? 2 : 0;
        GranuleChannel g = RandomScalefactors(rng, true, blockType, static_cast<int>(rng() % 16));
        const int bits = lame_enc::ChooseScalefacCompress(g, true, nullptr);
        // Slow version: every scalefac_compress value that can hold the values.
        int best = 1 << 30;
        for (int c = 0; c < 16; ++c) {
            const int s1 = tables::kScalefacCompress[c][0], s2 = tables::kScalefacCompress[c][1];
            bool fits = true;
            if (blockType == 2) {
                for (int b = 0; b < 12; ++b)
                    for (int w = 0; w < 3; ++w) fits &= BitLength(g.sfS[b][w]) <= (b < 6 ? s1 : s2);
                // Short blocks send 6 bands of 3 windows at each width, so 18 values each. Long
                // blocks send 11 and 10: widths 3 and 2 cost 33 + 20 = 53 bits.
                if (fits) best = std::min(best, 18 * s1 + 18 * s2);
            } else {
                for (int b = 0; b < 21; ++b) fits &= BitLength(g.sfL[b]) <= (b < 11 ? s1 : s2);
                if (fits) best = std::min(best, 11 * s1 + 10 * s2);
            }
        }
        ASSERT_EQ(bits, best);
        lame_enc::BitWriter w;
        lame_enc::WriteScalefactors(w, g, true, nullptr);
        // Counted before AlignToByte, whose padding would otherwise be included.
        ASSERT_EQ(w.BitCount(), static_cast<std::size_t>(bits));
        w.AlignToByte();
        backend_test::BitReader r(w.Bytes());
        GranuleChannel back;
        back.block_type = blockType;
        ReadMpeg1(r, g, nullptr, nullptr, back);
        // The set that does not belong to the block type must still be zero, as it is in a fresh
        // granule; RandomScalefactors filled it in g, but it is not sent.
        for (int b = 0; b < 21; ++b) ASSERT_EQ(back.sfL[b], blockType == 2 ? 0 : g.sfL[b]);
        for (int b = 0; b < 12; ++b)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(back.sfS[b][k], blockType == 2 ? g.sfS[b][k] : 0);
    }
}

TEST(Scalefactors, SecondGranuleReusesEqualGroupsAndSendsTheRest) {
    std::mt19937 rng(7);
    GranuleChannel gr0 = RandomScalefactors(rng, true, 0, 15);
    GranuleChannel gr1 = gr0;
    // The modulo keeps the new value in 0..7, within three bits, and it differs from the old one
    // in every case: 7 becomes 0, and a value of 8 or more falls below 8.
    gr1.sfL[7] = (gr0.sfL[7] + 1) % 8;   // group 1 differs
    gr1.sfL[18] = (gr0.sfL[18] + 3) % 8;  // group 3 differs
    int scfsi[4];
    lame_enc::ChooseScfsi(gr0, gr1, scfsi);
    EXPECT_EQ(scfsi[0], 1);
    EXPECT_EQ(scfsi[1], 0);
    EXPECT_EQ(scfsi[2], 1);
    EXPECT_EQ(scfsi[3], 0);
    // The same scfsi has to go to the width choice, the writer and the reader. The choice counts
    // only the groups that are sent, so a different set of flags would make the bit counts
    // disagree and shift every later value.
    const int bits = lame_enc::ChooseScalefacCompress(gr1, true, scfsi);
    lame_enc::BitWriter w;
    lame_enc::WriteScalefactors(w, gr1, true, scfsi);
    ASSERT_EQ(w.BitCount(), static_cast<std::size_t>(bits));
    w.AlignToByte();
    backend_test::BitReader r(w.Bytes());
    GranuleChannel back;
    ReadMpeg1(r, gr1, scfsi, &gr0, back);
    for (int b = 0; b < 21; ++b) EXPECT_EQ(back.sfL[b], gr1.sfL[b]) << b;

    // Only the block type changes, so groups 0 and 2 still hold equal long values. The flags are
    // also still set from the call above, which shows that they are actively cleared.
    GranuleChannel shortGr = gr1;
    shortGr.block_type = 2;
    lame_enc::ChooseScfsi(gr0, shortGr, scfsi);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(scfsi[k], 0) << "no reuse next to short blocks";
}

// MPEG-2: the partition and widths decoded from scalefac_compress by the rules in the table's
// header (integer arithmetic), then the values read group by group.
TEST(Scalefactors, Mpeg2CompressDecodesToWidthsThatHoldTheValues) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        const int blockType = round % 4 == 0 ? 2 : 0;
        GranuleChannel g = RandomScalefactors(rng, false, blockType, static_cast<int>(rng() % 16));
        g.preflag = 0;
        if (blockType == 0 && round % 5 == 0) {  // small values fit the pre-emphasis partition
            // The pre-emphasis partition has widths of at most 3 bits for the first 11 bands and 2
            // bits for the other 10, hence the caps of 7 and 3. The flag is set by hand, so the
            // values count as already reduced.
            for (int b = 0; b < 21; ++b) g.sfL[b] = std::min(g.sfL[b], b < 11 ? 7 : 3);
            g.preflag = 1;
        }
        const int bits = lame_enc::ChooseScalefacCompress(g, false, nullptr);
        ASSERT_GE(bits, 0);
        const int v = g.scalefac_compress;
        int slen[4], partition;
        // Undoes the mixed-radix packing. For example, 213 gives widths 2, 3, 1, 1, as 213 = (2 *
        // 5 + 3) * 16 + 1 * 4 + 1; 450 gives 2, 2, 2, 0; and 507 gives 2, 1, 0, 0.
        if (v < 400) partition = 0, slen[0] = v / 80, slen[1] = (v / 16) % 5, slen[2] = (v / 4) % 4, slen[3] = v % 4;
        else if (v < 500) partition = 1, slen[0] = (v - 400) / 20, slen[1] = ((v - 400) / 4) % 5, slen[2] = (v - 400) % 4, slen[3] = 0;
        else partition = 2, slen[0] = (v - 500) / 3, slen[1] = (v - 500) % 3, slen[2] = slen[3] = 0;
        // Here the pre-emphasis flag has no bit of its own in the stream: a value of 500 or more
        // implies it, so the two must agree in both directions.
        EXPECT_EQ(partition == 2, g.preflag == 1);
        lame_enc::BitWriter w;
        lame_enc::WriteScalefactors(w, g, false, nullptr);
        ASSERT_EQ(w.BitCount(), static_cast<std::size_t>(bits));
        w.AlignToByte();
        backend_test::BitReader r(w.Bytes());
        const std::uint8_t *counts = tables::kLsfNrOfSfb[partition][blockType == 2 ? 1 : 0];
        std::vector<int> values;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < counts[k]; ++i) values.push_back(static_cast<int>(r.Get(slen[k])));
        std::vector<int> want;
        if (blockType == 2) {
            for (int b = 0; b < 12; ++b)
                for (int k = 0; k < 3; ++k) want.push_back(g.sfS[b][k]);
        } else {
            for (int b = 0; b < 21; ++b) want.push_back(g.sfL[b]);
        }
        // Comparing whole vectors also checks the number of values: 36 for short blocks, 21 for
        // long ones.
        ASSERT_EQ(values, want) << "scalefac_compress " << v;
    }
}

TEST(Scalefactors, PreEmphasisKeepsTheEffectiveValues) {
    GranuleChannel g;
    // Values run from 3 to 6, enough to subtract the table's entry in every band. Band 16 starts
    // at 3, has a table entry of 2 and is left with 1, which the decoder adds back up to 3.
    for (int b = 0; b < 21; ++b) g.sfL[b] = 3 + b % 4;
    const GranuleChannel before = g;
    ASSERT_TRUE(lame_enc::ApplyPreflag(g, true));
    for (int b = 0; b < 21; ++b) EXPECT_EQ(g.sfL[b] + tables::kPretab[b], before.sfL[b]) << b;

    GranuleChannel tooSmall;
    // Taking 2 from 1 would go negative, which cannot be sent, so the change must be refused and
    // the flag left at 0.
    tooSmall.sfL[16] = 1;  // pretab 2 there
    EXPECT_FALSE(lame_enc::ApplyPreflag(tooSmall, true));
    EXPECT_EQ(tooSmall.preflag, 0);
}

}  // namespace
