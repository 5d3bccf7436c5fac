/*
 * Finds the cheapest widths for sending scalefactors and writes the values with them. MPEG-1
 * searches a table of width pairs; MPEG-2 goes through ChooseLsf, which the choosing and the
 * writing both call, so scalefactors and preflag must not change between the two. ApplyPreflag
 * alters both and therefore has to run before the widths are chosen. In MPEG-1 the same scfsi
 * flags must reach the choosing and the writing.
 */
#include "scalefactors.h"

#include <algorithm>

namespace lame_enc {
namespace {

// Width needed for v: 0 takes no bits, 7 takes 3, 8 takes 4. v must not be negative, as shifting
// right would never bring it to zero.
int BitLength(int v) {
    int n = 0;
    while (v >> n) ++n;
    return n;
}

bool IsShort(const GranuleChannel &g) { return g.block_type == 2; }

// MPEG-2: the scalefactor values of g in stream order, with the group sizes of a partition.
int LsfValues(const GranuleChannel &g, int *values) {
    int n = 0;
    if (IsShort(g)) {
        for (int b = 0; b < 12; ++b)
            for (int w = 0; w < 3; ++w) values[n++] = g.sfS[b][w];
    } else {
        for (int b = 0; b < 21; ++b) values[n++] = g.sfL[b];
    }
    return n;
}

struct LsfChoice {
    int sfc = -1;
    int bits = 0;
    int slen[4] = {};
    const std::uint8_t *counts = nullptr;
};

LsfChoice ChooseLsf(const GranuleChannel &g) {
    int values[36];
    LsfValues(g, values);
    const int group = IsShort(g) ? 1 : 0;
    LsfChoice best;
    for (int p = 0; p < 3; ++p) {
        const tables::LsfSplit &split = tables::kLsfSplit[p];
        // MPEG-2 side information has no preflag bit; the partition implies it, so only partitions
        // that agree with g are candidates.
        if ((split.preflag != 0) != (g.preflag != 0)) continue;
        const std::uint8_t *counts = tables::kLsfNrOfSfb[p][group];
        LsfChoice c;
        c.counts = counts;
        bool fits = true;
        for (int k = 0, pos = 0; k < 4; ++k) {
            int maxV = 0;
            for (int i = 0; i < counts[k]; ++i) maxV = std::max(maxV, values[pos++]);
            c.slen[k] = BitLength(maxV);
            // A width is one digit of the number built below and has to stay under its radix, or
            // the code would read back as other widths.
            if (c.slen[k] >= split.radix[k]) fits = false;
            c.bits += counts[k] * c.slen[k];
        }
        if (!fits) continue;
        const int *r = split.radix;
        // Packs the four widths as mixed-radix digits: with radices 5, 5, 4, 4 and widths 2, 1, 0,
        // 3 the offset from split.first is ((2*5 + 1)*4 + 0)*4 + 3 = 179.
        c.sfc = split.first + ((c.slen[0] * r[1] + c.slen[1]) * r[2] + c.slen[2]) * r[3] + c.slen[3];
        if (best.sfc < 0 || c.bits < best.bits) best = c;
    }
    return best;
}

}  // namespace

int ScalefactorLimit(bool mpeg1, bool shortBlocks, int sfb, bool preflag) {
    if (shortBlocks) {
        if (sfb >= 12) return 0;
        if (!mpeg1 && preflag) return sfb < 6 ? 7 : 3;
        return sfb < 6 ? 15 : 7;
    }
    if (sfb >= 21) return 0;
    if (!mpeg1 && preflag) return sfb < 11 ? 7 : 3;
    return sfb < 11 ? 15 : 7;
}

int ChooseScalefacCompress(GranuleChannel &g, bool mpeg1, const int *scfsi) {
    if (!mpeg1) {
        const LsfChoice c = ChooseLsf(g);
        if (c.sfc < 0) return -1;
        g.scalefac_compress = c.sfc;
        return g.part2_length = c.bits;
    }
    int max1 = 0, max2 = 0, n1 = 0, n2 = 0;
    if (IsShort(g)) {
        for (int b = 0; b < 12; ++b)
            for (int w = 0; w < 3; ++w) (b < 6 ? max1 : max2) = std::max(b < 6 ? max1 : max2, g.sfS[b][w]);
        n1 = n2 = 18;
    } else {
        for (int grp = 0; grp < 4; ++grp) {
            // Groups taken over from granule 0 count neither towards the maxima nor towards the
            // cost, because WriteScalefactors skips them too.
            if (scfsi && scfsi[grp]) continue;
            for (int b = kScfsiGroupStart[grp]; b < kScfsiGroupStart[grp + 1]; ++b) {
                if (b < 11) max1 = std::max(max1, g.sfL[b]), ++n1;
                else max2 = std::max(max2, g.sfL[b]), ++n2;
            }
        }
    }
    const int need1 = BitLength(max1), need2 = BitLength(max2);
    int best = -1, bestBits = 0;
    for (int c = 0; c < 16; ++c) {
        const int s1 = tables::kScalefacCompress[c][0], s2 = tables::kScalefacCompress[c][1];
        // A pair wider than needed is still a candidate; the cheapest one wins, the earlier on a
        // tie. With all groups sent, 11 low and 10 high long bands at widths 3 and 2 cost 11*3 +
        // 10*2 = 53 bits.
        if (s1 < need1 || s2 < need2) continue;
        const int bits = n1 * s1 + n2 * s2;
        if (best < 0 || bits < bestBits) best = c, bestBits = bits;
    }
    if (best < 0) return -1;
    g.scalefac_compress = best;
    return g.part2_length = bestBits;
}

void ChooseScfsi(const GranuleChannel &gr0, const GranuleChannel &gr1, int scfsi[4]) {
    const bool both_long = gr0.block_type != 2 && gr1.block_type != 2;
    for (int grp = 0; grp < 4; ++grp) {
        scfsi[grp] = 0;
        if (!both_long) continue;
        bool same = true;
        for (int b = kScfsiGroupStart[grp]; b < kScfsiGroupStart[grp + 1]; ++b) same &= gr0.sfL[b] == gr1.sfL[b];
        scfsi[grp] = same ? 1 : 0;
    }
}

bool ApplyPreflag(GranuleChannel &g, bool mpeg1) {
    if (IsShort(g) || g.preflag) return g.preflag != 0;
    for (int b = 11; b < 21; ++b)
        if (g.sfL[b] < tables::kPretab[b]) return false;
    // Works on a copy so that g stays as it was when MPEG-2 finds a value over its limit or no
    // partition that fits.
    GranuleChannel trial = g;
    for (int b = 11; b < 21; ++b) trial.sfL[b] -= tables::kPretab[b];
    trial.preflag = 1;
    if (!mpeg1) {
        for (int b = 0; b < 21; ++b)
            if (trial.sfL[b] > ScalefactorLimit(false, false, b, true)) return false;
        if (ChooseLsf(trial).sfc < 0) return false;
    }
    std::copy(std::begin(trial.sfL), std::end(trial.sfL), g.sfL);
    g.preflag = 1;
    return true;
}

void WriteScalefactors(BitWriter &w, const GranuleChannel &g, bool mpeg1, const int *scfsi) {
    if (!mpeg1) {
        // Relies on ChooseScalefacCompress having succeeded for these same values, since counts
        // stays null when no partition fits.
        const LsfChoice c = ChooseLsf(g);
        int values[36];
        LsfValues(g, values);
        for (int k = 0, pos = 0; k < 4; ++k)
            for (int i = 0; i < c.counts[k]; ++i) w.Put(static_cast<std::uint32_t>(values[pos++]), c.slen[k]);
        return;
    }
    const int s1 = tables::kScalefacCompress[g.scalefac_compress][0];
    const int s2 = tables::kScalefacCompress[g.scalefac_compress][1];
    if (IsShort(g)) {
        for (int b = 0; b < 12; ++b)
            for (int win = 0; win < 3; ++win) w.Put(static_cast<std::uint32_t>(g.sfS[b][win]), b < 6 ? s1 : s2);
        return;
    }
    for (int grp = 0; grp < 4; ++grp) {
        if (scfsi && scfsi[grp]) continue;
        for (int b = kScfsiGroupStart[grp]; b < kScfsiGroupStart[grp + 1]; ++b)
            w.Put(static_cast<std::uint32_t>(g.sfL[b]), b < 11 ? s1 : s2);
    }
}

}  // namespace lame_enc
