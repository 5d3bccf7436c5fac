/*
 * Holds the constant tables of the coder, each filled from a generated include, and two checked
 * lookups over those that stay private to this unit. The band tables are reached by sample rate
 * through SfbForRate and the pair tables by number through PairTableFor; the rest are read
 * directly through their extern declarations. Both lookups return references to static data, so
 * callers may keep them.
 */
#include "tables.h"

#include <stdexcept>

namespace lame_enc::tables {

const std::int32_t kAnalysisWindowK[512] = {
#include "analysis_window.inc"
};
const double kAliasCs[8] = {
#include "alias_cs.inc"
};
const double kAliasCa[8] = {
#include "alias_ca.inc"
};

namespace {
const SfbTable kSfb[9] = {
#include "sfb.inc"
};

// The length follows the include, so the compiler does not check it against dim * dim. With dim
// 16, the pair x = 3, y = 5 is entry 53.
const HuffCode kPairs1[] = {
#include "huffman_pairs_1.inc"
};
const HuffCode kPairs2[] = {
#include "huffman_pairs_2.inc"
};
const HuffCode kPairs3[] = {
#include "huffman_pairs_3.inc"
};
const HuffCode kPairs5[] = {
#include "huffman_pairs_5.inc"
};
const HuffCode kPairs6[] = {
#include "huffman_pairs_6.inc"
};
const HuffCode kPairs7[] = {
#include "huffman_pairs_7.inc"
};
const HuffCode kPairs8[] = {
#include "huffman_pairs_8.inc"
};
const HuffCode kPairs9[] = {
#include "huffman_pairs_9.inc"
};
const HuffCode kPairs10[] = {
#include "huffman_pairs_10.inc"
};
const HuffCode kPairs11[] = {
#include "huffman_pairs_11.inc"
};
const HuffCode kPairs12[] = {
#include "huffman_pairs_12.inc"
};
const HuffCode kPairs13[] = {
#include "huffman_pairs_13.inc"
};
const HuffCode kPairs15[] = {
#include "huffman_pairs_15.inc"
};
const HuffCode kPairs16[] = {
#include "huffman_pairs_16.inc"
};
const HuffCode kPairs24[] = {
#include "huffman_pairs_24.inc"
};

// The code arrays come first because an entry can only point to an array already declared.
const PairTable kPairTables[32] = {
#include "pair_tables.inc"
};
}  // namespace

const HuffCode kQuadA[16] = {
#include "huffman_quad_a.inc"
};
const HuffCode kQuadB[16] = {
#include "huffman_quad_b.inc"
};
const LinbitsEntry kLinbits[32] = {
#include "linbits.inc"
};
// Valid indices are 0 to 14; a bitrate_index of 15 has no entry and must be rejected before the
// lookup.
const int kBitratesMpeg1[15] = {
#include "bitrates_mpeg1.inc"
};
const int kBitratesMpeg2[15] = {
#include "bitrates_mpeg2.inc"
};
const SampleRateEntry kSampleRates[9] = {
#include "samplerates.inc"
};
const std::uint8_t kScalefacCompress[16][2] = {
#include "scalefac_compress.inc"
};
const std::uint8_t kPretab[22] = {
#include "pretab.inc"
};
const std::uint8_t kLsfNrOfSfb[6][3][4] = {
#include "lsf_nr_of_sfb.inc"
};
const LsfSplit kLsfSplit[6] = {
#include "lsf_slen_split.inc"
};

// The rate must match exactly; there is no nearest-rate fallback.
const SfbTable &SfbForRate(int sampleRate) {
    for (const SfbTable &t : kSfb)
        if (t.rate == sampleRate) return t;
    throw std::invalid_argument("no scalefactor bands for this sample rate");
}

// Numbers 4 and 14 pass the range check and yield an entry with dim 0, so callers have to look at
// dim before using codes.
const PairTable &PairTableFor(int tableSelect) {
    if (tableSelect < 0 || tableSelect > 31) throw std::out_of_range("table_select");
    return kPairTables[tableSelect];
}

}  // namespace lame_enc::tables
