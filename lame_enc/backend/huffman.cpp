#include "huffman.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Codeword lengths of a candidate set packed four to a 64-bit word (16-bit lanes), so one pass
// over a region sums the lengths of every table in the set at once.
struct PackedSet {
    Candidates c;
    std::uint64_t lanes[2][16][16] = {};
};
struct PackedSets {
    PackedSet set[7];  // 0..5: CandidatesFor(1, 2, 3, 5, 7, 15); 6: tables 16 and 24 for escapes
    PackedSets() {
        const int representative[6] = {1, 2, 3, 5, 7, 15};
        for (int k = 0; k < 7; ++k) {
            PackedSet &p = set[k];
            p.c = k < 6 ? CandidatesFor(representative[k]) : Candidates{2, {16, 24}};
            for (int i = 0; i < p.c.n; ++i)
                for (int x = 0; x < 16; ++x)
                    for (int y = 0; y < 16; ++y)
                        p.lanes[i / 4][x][y] |= std::uint64_t{Lengths().len[p.c.t[i]][x][y]} << (16 * (i % 4));
        }
    }
};
const PackedSets &Packed() {
    static const PackedSets sets;  // built on first use, constant afterwards
    return sets;
}
int SetFor(int maxMag) {
    if (maxMag <= 3) return maxMag - 1;
    if (maxMag <= 5) return 3;
    if (maxMag <= 7) return 4;
    return maxMag <= 15 ? 5 : 6;
}

// Best table for pairs [begin, end); returns its code bits (signs not included) in *bits.
int BestTable(const int *m, int begin, int end, int *bits) {
    *bits = 0;
    if (begin >= end) return 0;
    int maxMag = 0;
    for (int i = begin; i < end; ++i) maxMag = std::max(maxMag, m[i]);
    if (maxMag == 0) return 0;
    const PackedSet &p = Packed().set[SetFor(maxMag)];
    std::uint64_t sum0 = 0, sum1 = 0;
    int escapes = 0;
    if (maxMag <= 15) {
        for (int i = begin; i < end; i += 2) {
            sum0 += p.lanes[0][m[i]][m[i + 1]];
            sum1 += p.lanes[1][m[i]][m[i + 1]];
        }
        escapes = 0;
        for (int i = begin; i < end; ++i) escapes += m[i] == 15;
    } else {
        for (int i = begin; i < end; i += 2) {
            const int x = m[i], y = m[i + 1];
            sum0 += p.lanes[0][std::min(x, 15)][std::min(y, 15)];
            escapes += (x >= 15) + (y >= 15);
        }
    }
    int best = 0, bestBits = kUncodable;
    for (int i = 0; i < p.c.n; ++i) {
        int t = p.c.t[i];
        int b = static_cast<int>(((i < 4 ? sum0 : sum1) >> (16 * (i % 4))) & 0xFFFF);
        if (t >= 16) {
            t = FamilyTable(t, maxMag);
            b += escapes * PairTableFor(t).linbits;
        }
        if (b < bestBits) bestBits = b, best = t;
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

// The 15 distinct code tables in the order the region search tries them: 13 without linbits
// (their sizes never fall), then the first tables of the two linbits families.
constexpr int kCodeCount = 15;
constexpr int kPlainCodes = 13;
constexpr int kCodes[kCodeCount] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24};
constexpr std::int16_t kNoTable = 0x7FFF;  // a lane's cost where its table cannot code the region

// Codeword lengths of all 15 tables for a pair, four to a 64-bit word (16-bit lanes; lane c % 4
// of word c / 4 is table kCodes[c]), magnitudes clamped to 15. A big_values region has at most
// 288 pairs of at most 19 bits, so running sums never carry into the next lane.
struct AllCodes {
    std::uint64_t lanes[4][16][16] = {};
    // Per first plain table that codes the region: 0 for it and the plain tables after, kNoTable
    // for the others, so a table's cost is one subtraction and one maximum.
    std::int16_t floor[kPlainCodes + 1][16] = {};
    int firstFit[17] = {};  // first plain table that codes magnitudes up to m (m = 16: none)
    // The table of each linbits family with the fewest linbits for escapes of a bit width.
    int family16[14] = {}, family24[14] = {};
    AllCodes() {
        for (int c = 0; c < kCodeCount; ++c)
            for (int x = 0; x < 16; ++x)
                for (int y = 0; y < 16; ++y)
                    lanes[c / 4][x][y] |= std::uint64_t{Lengths().len[kCodes[c]][x][y]} << (16 * (c % 4));
        for (int m = 0; m <= 16; ++m) {
            int c = 0;
            while (c < kPlainCodes && PairTableFor(kCodes[c]).dim <= m) ++c;
            firstFit[m] = c;
        }
        for (int first = 0; first <= kPlainCodes; ++first)
            for (int c = 0; c < 16; ++c) floor[first][c] = c >= first && c < kPlainCodes ? 0 : kNoTable;
        for (int width = 0; width < 14; ++width) {
            family16[width] = family24[width] = 7;
            for (int k = 7; k >= 0; --k) {
                if (PairTableFor(16 + k).linbits >= width) family16[width] = k;
                if (PairTableFor(24 + k).linbits >= width) family24[width] = k;
            }
        }
    }
};
const AllCodes &Codes() {
    static const AllCodes codes;  // built on first use, constant afterwards
    return codes;
}

// The cheapest lane of max(to - from, floor) (the first among equals) and its cost; -1 when
// every lane is kNoTable.
int Cheapest(const std::int16_t *from, const std::int16_t *to, const std::int16_t *floor, int &cost) {
#if defined(__SSE2__)
    const auto load = [](const std::int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    const __m128i c0 = _mm_max_epi16(_mm_sub_epi16(load(to), load(from)), load(floor));
    const __m128i c1 = _mm_max_epi16(_mm_sub_epi16(load(to + 8), load(from + 8)), load(floor + 8));
    __m128i m = _mm_min_epi16(c0, c1);
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
    m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
    const std::int16_t least = static_cast<std::int16_t>(_mm_cvtsi128_si32(m));
    if (least == kNoTable) return -1;
    const __m128i all = _mm_set1_epi16(least);
    const unsigned lanes = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(c0, all), _mm_cmpeq_epi16(c1, all))));
    cost = least;
    return std::countr_zero(lanes);
#else
    std::int16_t c[16];
    std::int16_t least = kNoTable;
    for (int k = 0; k < 16; ++k) {
        c[k] = std::max(static_cast<std::int16_t>(to[k] - from[k]), floor[k]);
        least = std::min(least, c[k]);
    }
    if (least == kNoTable) return -1;
    cost = least;
    int k = 0;
    while (c[k] != least) ++k;
    return k;
#endif
}

// Code bits of every code table summed band by band over the big_values region, so that any
// region made of whole bands costs a subtraction per table. A band a table cannot code still
// adds something, but no region containing it ever asks that table.
class BandCosts {
public:
    BandCosts(const int *m, int bigEnd, const std::int16_t *bounds) {
        const AllCodes &codes = Codes();
        for (int k = 0; k < 8; ++k) lin16_[k] = PairTableFor(16 + k).linbits, lin24_[k] = PairTableFor(24 + k).linbits;
        std::uint64_t run[4] = {0, 0, 0, 0};
        std::fill(std::begin(cum_[0]), std::end(cum_[0]), 0);
        cumEsc_[0] = 0;
        for (int b = 0; b < 22 && bounds[b] < bigEnd; ++b, ++pieces_) {
            const int s = bounds[b], e = std::min<int>(bounds[b + 1], bigEnd);
            pieceMax_[b] = *std::max_element(m + s, m + e);
            int esc = 0;
            for (int i = s; i < e; i += 2) {
                const int x = std::min(m[i], 15), y = std::min(m[i + 1], 15);
                esc += (x == 15) + (y == 15);
                for (int w = 0; w < 4; ++w) run[w] += codes.lanes[w][x][y];
            }
            cumEsc_[b + 1] = cumEsc_[b] + esc;
            for (int c = 0; c < 16; ++c) cum_[b + 1][c] = static_cast<std::int16_t>((run[c / 4] >> (16 * (c % 4))) & 0xFFFF);
        }
    }
    int Pieces() const { return pieces_; }
    int PieceMax(int p) const { return pieceMax_[p]; }

    // Cost of pieces [from, to) whose largest magnitude is maxMag; sets the cheapest table (the
    // first in kCodes order among equals).
    int Region(int from, int to, int maxMag, int &table) const {
        table = 0;
        if (maxMag == 0) return 0;
        const AllCodes &codes = Codes();
        const int first = codes.firstFit[std::min(maxMag, 16)];
        int best = kUncodable;
        const int c = Cheapest(cum_[from], cum_[to], codes.floor[first], best);
        if (c >= 0) table = kCodes[c];
        const int esc = cumEsc_[to] - cumEsc_[from];
        // Escapes up to maxMag - 15 must fit in the linbits.
        const int width = std::bit_width(static_cast<unsigned>(std::max(maxMag - 15, 0)));
        const int k16 = codes.family16[width], k24 = codes.family24[width];
        const int c16 = cum_[to][kPlainCodes] - cum_[from][kPlainCodes] + esc * lin16_[k16];
        const int c24 = cum_[to][kPlainCodes + 1] - cum_[from][kPlainCodes + 1] + esc * lin24_[k24];
        if (c16 < best) best = c16, table = 16 + k16;
        if (c24 < best) best = c24, table = 24 + k24;
        return best;
    }

private:
    std::int16_t cum_[23][16];  // code bits of pieces [0, p) per table lane (16 and 24 without linbits)
    int cumEsc_[23];   // magnitudes of 15 or more in pieces [0, p)
    int pieceMax_[22] = {};
    int lin16_[8], lin24_[8];
    int pieces_ = 0;
};

// Every split of the long-block big_values region; the cheapest wins.
int FullSplit(GranuleChannel &g, const int *m, int bigEnd, const std::int16_t *bounds) {
    const BandCosts costs(m, bigEnd, bounds);
    const int pieces = costs.Pieces();
    // Region 2 runs from a band start to the end: its best cost per start, once.
    int tail[23], tailTable[23];
    int tailMax = 0;
    tail[pieces] = 0;
    tailTable[pieces] = 0;
    for (int p = pieces - 1; p >= 0; --p) {
        tailMax = std::max(tailMax, costs.PieceMax(p));
        tail[p] = costs.Region(p, pieces, tailMax, tailTable[p]);
    }
    int bestBits = kUncodable;
    int max0 = 0;
    for (int r0 = 0; r0 <= 15; ++r0) {
        int t0 = 0;
        const int a = std::min(r0 + 1, pieces);
        if (r0 < pieces) max0 = std::max(max0, costs.PieceMax(r0));
        const int c0 = costs.Region(0, a, max0, t0);
        int max1 = 0;
        for (int r1 = 0; r1 <= 7 && r0 + r1 + 2 <= 22; ++r1) {
            int t1 = 0;
            const int b = std::min(r0 + r1 + 2, pieces);
            if (r0 + r1 + 1 < pieces) max1 = std::max(max1, costs.PieceMax(r0 + r1 + 1));
            const int total = c0 + costs.Region(a, b, max1, t1) + tail[b];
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

LAME_ENC_KERNEL int ChooseHuffman(GranuleChannel &g, const RegionRules &rules, RegionSearch search, int lines) {
    int m[kLines + 4];
    int maxMag = 0;
    lines = std::clamp(lines + (lines & 1), 0, kLines);
    int signs = 0, last = -1;
    for (int i = 0; i < lines; ++i) {
        m[i] = std::abs(g.ix[i]);
        maxMag = std::max(maxMag, m[i]);
        signs += m[i] != 0;
        last = m[i] != 0 ? i : last;
    }
    for (int i = lines; i < kLines; ++i) m[i] = 0;
    g.nonzero = signs;
    if (maxMag > kMaxQuantized) return kUncodable;
    int n = last + 1;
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

// Collects fields of up to 47 bits and hands them to the writer 32 bits at a time, so the
// writer's byte loop runs once per 32 bits rather than once per field.
class FieldPacker {
public:
    explicit FieldPacker(BitWriter &w) : w_(w) {}
    FieldPacker(const FieldPacker &) = delete;
    FieldPacker &operator=(const FieldPacker &) = delete;
    ~FieldPacker() { w_.Put(static_cast<std::uint32_t>(acc_ & ((std::uint64_t{1} << held_) - 1)), held_); }
    void Put(std::uint64_t value, int bits) {
        if (bits > 32) {
            Put32(value >> 32, bits - 32);
            bits = 32;
        }
        Put32(value & 0xFFFFFFFFu, bits);
    }

private:
    void Put32(std::uint64_t value, int bits) {  // held_ < 32 before and after
        acc_ = (acc_ << bits) | value;
        held_ += bits;
        if (held_ >= 32) {
            held_ -= 32;
            w_.Put(static_cast<std::uint32_t>(acc_ >> held_), 32);
        }
    }
    BitWriter &w_;
    std::uint64_t acc_ = 0;
    int held_ = 0;
};

// Appends a magnitude's linbits (when it escapes) and its sign (when nonzero) to `code`.
void AppendValue(std::uint64_t &code, int &bits, int value, int linbits) {
    const int magnitude = std::abs(value);
    const int lin = magnitude >= 15 ? linbits : 0;
    code = (code << lin) | static_cast<std::uint64_t>((magnitude - 15) & ((1 << lin) - 1));
    const int sign = magnitude != 0 ? 1 : 0;
    code = (code << sign) | static_cast<std::uint64_t>(value < 0);
    bits += lin + sign;
}

// A pair's codeword, linbits and signs (at most 19 + 2 x 14 bits) go out as one field.
void WritePairs(FieldPacker &w, const int *ix, int begin, int end, int t) {
    if (t == 0) return;
    const tables::PairTable &p = PairTableFor(t);
    for (int i = begin; i < end; i += 2) {
        const int cx = std::min(std::abs(ix[i]), 15), cy = std::min(std::abs(ix[i + 1]), 15);
        const tables::HuffCode &c = p.codes[cx * p.dim + cy];
        std::uint64_t code = c.code;
        int bits = c.len;
        AppendValue(code, bits, ix[i], p.linbits);
        AppendValue(code, bits, ix[i + 1], p.linbits);
        w.Put(code, bits);
    }
}

}  // namespace

void WriteHuffman(BitWriter &writer, const GranuleChannel &g, const RegionRules &rules) {
    FieldPacker w(writer);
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
        std::uint64_t code = quads[idx].code;
        int bits = quads[idx].len;
        for (int k = 0; k < 4; ++k) AppendValue(code, bits, v[k], 0);
        w.Put(code, bits);
    }
}

}  // namespace lame_enc
