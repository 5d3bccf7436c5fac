// Huffman coding of a granule's quantized spectrum (part 3 of its main data): the split into
// big_values, count1 and zero regions, the big_values sub-regions and their tables, the count1
// table, and the bits themselves. Counting and writing share one set of rules.
#pragma once

#include "bit_writer.h"
#include "granule.h"

namespace lame_enc {

struct RegionRules {
    const tables::SfbTable *sfb = nullptr;
    bool mpeg1 = true;
};

enum class RegionSearch {
    Default,  // a fixed split of the big_values bands (for the rate loop)
    Full,     // every region0/region1 split, the cheapest wins
};

// Fills big_values, count1, table_select, region0/1_count and count1table_select from g.ix and
// returns the Huffman bits they need. Returns a huge number when a magnitude exceeds
// kMaxQuantized or big_values would exceed 288 (cannot happen with 576 lines).
// `lines`: lines at and above it are known to be zero (the quantizer knows; saves a scan).
int ChooseHuffman(GranuleChannel &g, const RegionRules &rules, RegionSearch search, int lines = kLines);

// Writes the Huffman bits laid out by ChooseHuffman.
void WriteHuffman(BitWriter &w, const GranuleChannel &g, const RegionRules &rules);

// Line where region1 starts for a window-switching block.
int SwitchedRegion1Start(const GranuleChannel &g, const RegionRules &rules);

constexpr int kUncodable = 1 << 28;

}  // namespace lame_enc
