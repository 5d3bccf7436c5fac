#include "huffman.h"

#include <algorithm>
#include <cstdlib>

namespace lame_enc {
namespace {

using tables::PairTableFor;

// Codeword lengths of the 15 distinct code tables, [x][y] up to 15 (0 where a table is smaller).
struct LengthTables {
    std::uint8_t len[32][16][16] = {};
    LengthTables() {
        for (int t = 1; t < 32; ++t) {
            const tables::PairTable &p = PairTableFor(t);
            for (int x = 0; x < p.dim; ++x)
                for (int y = 0; y < p.dim; ++y) len[t][x][y] = p.codes[x * p.dim + y].len;
        }
    }
};
const LengthTables &Lengths() {
    static const LengthTables tables;  // built on first use, constant afterwards
    return tables;
}

// The table of a linbits family (16..23 or 24..31) with the fewest linbits that still codes maxMag.
int FamilyTable(int base, int maxMag) {
    for (int t = base; t < base + 8; ++t)
        if (15 + (1 << PairTableFor(t).linbits) - 1 >= maxMag) return t;
    return -1;
}

// Code bits (without signs) of pairs in [begin, end) with table t; magnitudes in `m`.
int PairBits(const int *m, int begin, int end, int t) {
    const auto &len = Lengths().len[t];
    int bits = 0;
    if (t < 16) {
        for (int i = begin; i < end; i += 2) bits += len[m[i]][m[i + 1]];
        return bits;
    }
    const int linbits = PairTableFor(t).linbits;
    for (int i = begin; i < end; i += 2) {
        const int x = m[i], y = m[i + 1];
        bits += len[std::min(x, 15)][std::min(y, 15)] + (x >= 15 ? linbits : 0) + (y >= 15 ? linbits : 0);
    }
    return bits;
}

// Tables worth trying for a region whose largest magnitude is maxMag (1..15).
struct Candidates {
    int n;
    int t[6];
};
Candidates CandidatesFor(int maxMag) {
    if (maxMag == 1) return {3, {1, 2, 3}};
    if (maxMag == 2) return {4, {2, 3, 5, 6}};
    if (maxMag == 3) return {5, {5, 6, 7, 8, 9}};
    if (maxMag <= 5) return {6, {7, 8, 9, 10, 11, 12}};
    if (maxMag <= 7) return {5, {10, 11, 12, 13, 15}};
    return {4, {13, 15, 16, 24}};
}

// Best table for pairs [begin, end); returns its code bits (signs not included) in *bits.
int BestTable(const int *m, int begin, int end, int *bits) {
    *bits = 0;
    if (begin >= end) return 0;
    const int maxMag = *std::max_element(m + begin, m + end);
    if (maxMag == 0) return 0;
    int best = -1, bestBits = kUncodable;
    auto tryTable = [&](int t) {
        const int b = PairBits(m, begin, end, t);
        if (b < bestBits) bestBits = b, best = t;
    };
    if (maxMag <= 15) {
        const Candidates c = CandidatesFor(maxMag);
        for (int i = 0; i < c.n; ++i) tryTable(c.t[i]);
    } else {
        tryTable(FamilyTable(16, maxMag));
        tryTable(FamilyTable(24, maxMag));
    }
    *bits = bestBits;
    return best;
}

void DefaultSplit(int bigEnd, const std::int16_t *bounds, int &r0, int &r1) {
    int nb = 0;
    while (nb < 22 && bounds[nb] < bigEnd) ++nb;
    r0 = std::clamp(nb / 3 - 1, 0, 15);
    r1 = std::clamp((nb - r0 - 1) / 2 - 1, 0, 7);
    if (r0 + r1 + 2 > 22) r1 = 22 - 2 - r0;
}

// Every split of the long-block big_values region; the cheapest wins. Costs of every table are
// summed band by band once, so each candidate region costs a subtraction per table.
int FullSplit(GranuleChannel &g, const int *m, int bigEnd, const std::int16_t *bounds) {
    constexpr int kCodes[15] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24};
    int cum[15][23];  // code bits of pieces [0, p) per code table (16, 24 without linbits)
    int cumEsc[23];   // magnitudes of 15 or more in pieces [0, p)
    int pieceMax[22];
    int pieces = 0;
    for (int c = 0; c < 15; ++c) cum[c][0] = 0;
    cumEsc[0] = 0;
    for (int b = 0; b < 22 && bounds[b] < bigEnd; ++b, ++pieces) {
        const int s = bounds[b], e = std::min<int>(bounds[b + 1], bigEnd);
        pieceMax[b] = *std::max_element(m + s, m + e);
        int esc = 0;
        for (int i = s; i < e; ++i) esc += m[i] >= 15;
        cumEsc[b + 1] = cumEsc[b] + esc;
        for (int c = 0; c < 15; ++c) {
            const int t = kCodes[c];
            const int dim = PairTableFor(t).dim;
            const bool fits = t >= 16 || pieceMax[b] < dim;
            // A piece the table cannot code adds nothing: no region containing it uses the table.
            const int bits = fits ? PairBits(m, s, e, t) - (t >= 16 ? esc * PairTableFor(t).linbits : 0) : 0;
            cum[c][b + 1] = cum[c][b] + bits;
        }
    }
    auto regionCost = [&](int from, int to, int &table) {
        table = 0;
        int maxMag = 0;
        for (int p = from; p < to; ++p) maxMag = std::max(maxMag, pieceMax[p]);
        if (maxMag == 0) return 0;
        int best = kUncodable;
        const int esc = cumEsc[to] - cumEsc[from];
        for (int c = 0; c < 15; ++c) {
            const int t = kCodes[c];
            if (t < 16 && maxMag >= PairTableFor(t).dim) continue;
            int cost = cum[c][to] - cum[c][from];
            int chosen = t;
            if (t >= 16) {
                chosen = FamilyTable(t, maxMag);
                cost += esc * PairTableFor(chosen).linbits;
            }
            if (cost < best) best = cost, table = chosen;
        }
        return best;
    };
    // Region 2 runs from a band start to the end: its best cost per start, once.
    int tail[23], tailTable[23];
    for (int p = 0; p <= pieces; ++p) tail[p] = regionCost(p, pieces, tailTable[p]);
    int bestBits = kUncodable;
    for (int r0 = 0; r0 <= 15; ++r0) {
        int t0 = 0;
        const int a = std::min(r0 + 1, pieces);
        const int c0 = regionCost(0, a, t0);
        for (int r1 = 0; r1 <= 7 && r0 + r1 + 2 <= 22; ++r1) {
            int t1 = 0;
            const int b = std::min(r0 + r1 + 2, pieces);
            const int total = c0 + regionCost(a, b, t1) + tail[b];
            if (total < bestBits) {
                bestBits = total;
                g.region0_count = r0;
                g.region1_count = r1;
                g.table_select[0] = t0;
                g.table_select[1] = t1;
                g.table_select[2] = tailTable[b];
            }
            if (b >= pieces) break;  // larger r1 gives the same regions
        }
        if (a >= pieces) break;
    }
    return bestBits;
}

}  // namespace

int SwitchedRegion1Start(const GranuleChannel &g, const RegionRules &rules) {
    if (rules.mpeg1 || g.block_type == 2) return 36;
    return 54;
}

int ChooseHuffman(GranuleChannel &g, const RegionRules &rules, RegionSearch search) {
    int m[kLines];
    int n = 0, signs = 0;
    for (int i = 0; i < kLines; ++i) {
        m[i] = std::abs(g.ix[i]);
        if (m[i] > kMaxQuantized) return kUncodable;
        if (m[i]) n = i + 1, ++signs;
    }
    n += n & 1;
    int bigEnd = n;
    while (bigEnd >= 4 && (m[bigEnd - 1] | m[bigEnd - 2] | m[bigEnd - 3] | m[bigEnd - 4]) <= 1) bigEnd -= 4;
    g.big_values = bigEnd / 2;
    g.count1 = (n - bigEnd) / 4;

    int bitsA = 0;
    for (int i = bigEnd; i < n; i += 4) bitsA += tables::kQuadA[m[i] * 8 + m[i + 1] * 4 + m[i + 2] * 2 + m[i + 3]].len;
    const int bitsB = 4 * g.count1;
    g.count1table_select = bitsB < bitsA ? 1 : 0;
    int bits = signs + std::min(bitsA, bitsB);

    if (g.block_type != 0) {
        const int split = std::min(SwitchedRegion1Start(g, rules), bigEnd);
        int b0 = 0, b1 = 0;
        g.table_select[0] = BestTable(m, 0, split, &b0);
        g.table_select[1] = BestTable(m, split, bigEnd, &b1);
        g.table_select[2] = 0;
        g.region0_count = g.block_type == 2 ? 8 : 7;  // implied by the decoder, not sent
        g.region1_count = 36 - g.region0_count;
        return bits + b0 + b1;
    }
    const std::int16_t *bounds = rules.sfb->longBounds;
    if (search == RegionSearch::Full) return bits + FullSplit(g, m, bigEnd, bounds);
    DefaultSplit(bigEnd, bounds, g.region0_count, g.region1_count);
    const int s1 = std::min<int>(bounds[g.region0_count + 1], bigEnd);
    const int s2 = std::min<int>(bounds[g.region0_count + g.region1_count + 2], bigEnd);
    int b0 = 0, b1 = 0, b2 = 0;
    g.table_select[0] = BestTable(m, 0, s1, &b0);
    g.table_select[1] = BestTable(m, s1, s2, &b1);
    g.table_select[2] = BestTable(m, s2, bigEnd, &b2);
    return bits + b0 + b1 + b2;
}

namespace {

void WritePairs(BitWriter &w, const int *ix, int begin, int end, int t) {
    if (t == 0) return;
    const tables::PairTable &p = PairTableFor(t);
    for (int i = begin; i < end; i += 2) {
        const int x = std::abs(ix[i]), y = std::abs(ix[i + 1]);
        const int cx = std::min(x, 15), cy = std::min(y, 15);
        const tables::HuffCode &c = p.codes[cx * p.dim + cy];
        w.Put(c.code, c.len);
        if (p.linbits && x >= 15) w.Put(static_cast<std::uint32_t>(x - 15), p.linbits);
        if (x) w.Put(ix[i] < 0 ? 1 : 0, 1);
        if (p.linbits && y >= 15) w.Put(static_cast<std::uint32_t>(y - 15), p.linbits);
        if (y) w.Put(ix[i + 1] < 0 ? 1 : 0, 1);
    }
}

}  // namespace

void WriteHuffman(BitWriter &w, const GranuleChannel &g, const RegionRules &rules) {
    const int bigEnd = 2 * g.big_values;
    int s1, s2;
    if (g.block_type != 0) {
        s1 = std::min(SwitchedRegion1Start(g, rules), bigEnd);
        s2 = bigEnd;
    } else {
        s1 = std::min<int>(rules.sfb->longBounds[g.region0_count + 1], bigEnd);
        s2 = std::min<int>(rules.sfb->longBounds[g.region0_count + g.region1_count + 2], bigEnd);
    }
    WritePairs(w, g.ix, 0, s1, g.table_select[0]);
    WritePairs(w, g.ix, s1, s2, g.table_select[1]);
    WritePairs(w, g.ix, s2, bigEnd, g.table_select[2]);
    const tables::HuffCode *quads = g.count1table_select ? tables::kQuadB : tables::kQuadA;
    for (int q = 0, i = bigEnd; q < g.count1; ++q, i += 4) {
        const int *v = g.ix + i;
        const int idx = (v[0] != 0) * 8 + (v[1] != 0) * 4 + (v[2] != 0) * 2 + (v[3] != 0);
        w.Put(quads[idx].code, quads[idx].len);
        for (int k = 0; k < 4; ++k)
            if (v[k]) w.Put(v[k] < 0 ? 1 : 0, 1);
    }
}

}  // namespace lame_enc
