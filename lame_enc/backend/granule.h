// What the back end knows about one granule of one channel: its side information, its
// scalefactors and its quantized spectrum, plus the band layout that ties them together.
#pragma once

#include <cstdint>

#include "tables/tables.h"

namespace lame_enc {

constexpr int kLines = 576;
constexpr int kMaxQuantized = 8206;  // 15 + 2^13 - 1, the largest magnitude any table codes

struct GranuleChannel {
    // Side information, named as in the stream.
    int part2_3_length = 0;
    int big_values = 0;
    int global_gain = 210;
    int scalefac_compress = 0;
    int block_type = 0;  // 0 long, 1 start, 2 short, 3 stop; nonzero means window switching
    int table_select[3] = {0, 0, 0};
    int subblock_gain[3] = {0, 0, 0};
    int region0_count = 0;
    int region1_count = 0;
    int preflag = 0;
    int scalefac_scale = 0;
    int count1table_select = 0;

    int count1 = 0;        // quadruples in the count1 region
    int part2_length = 0;  // scalefactor bits of this granule (after scfsi)
    int part3_length = 0;  // Huffman bits
    int nonzero = 0;       // nonzero values, as last counted

    int sfL[22] = {};     // long bands; band 21 has none and stays 0
    int sfS[13][3] = {};  // short bands by window; band 12 has none and stays 0

    int ix[kLines] = {};  // signed quantized values in transmission order
};

// One scalefactor band in transmission order: its lines, its scalefactor slot and window.
struct Band {
    std::int16_t start;
    std::int16_t end;
    std::int8_t sfb;     // long or short band number
    std::int8_t window;  // -1 for long blocks
};

struct BandLayout {
    int count = 0;
    Band bands[39] = {};
};

inline BandLayout MakeBandLayout(const tables::SfbTable &sfb, bool shortBlocks) {
    BandLayout l;
    if (!shortBlocks) {
        for (int b = 0; b < 22; ++b)
            l.bands[l.count++] = {sfb.longBounds[b], sfb.longBounds[b + 1], static_cast<std::int8_t>(b), -1};
        return l;
    }
    for (int b = 0; b < 13; ++b) {
        const int width = sfb.shortBounds[b + 1] - sfb.shortBounds[b];
        for (int w = 0; w < 3; ++w) {
            const int start = 3 * sfb.shortBounds[b] + w * width;
            l.bands[l.count++] = {static_cast<std::int16_t>(start), static_cast<std::int16_t>(start + width),
                                  static_cast<std::int8_t>(b), static_cast<std::int8_t>(w)};
        }
    }
    return l;
}

// Quarter-step exponent of a band: the decoder scales |ix|^(4/3) by 2^(q/4).
inline int BandExponent(const GranuleChannel &g, const Band &b) {
    const int mult = g.scalefac_scale ? 4 : 2;
    if (b.window < 0)
        return g.global_gain - 210 - mult * (g.sfL[b.sfb] + (g.preflag ? tables::kPretab[b.sfb] : 0));
    return g.global_gain - 210 - 8 * g.subblock_gain[b.window] - mult * g.sfS[b.sfb][b.window];
}

}  // namespace lame_enc
