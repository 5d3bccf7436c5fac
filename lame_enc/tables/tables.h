// The fixed numbers of Layer III, generated from the standard's table files (standard/) by gen_tables.py.
// Everything here is constant data; nothing is computed at run time.
#pragma once

#include <cstdint>

namespace lame_enc::tables {

// Polyphase analysis window: C[i] = kAnalysisWindowK[i] / 2^21.
extern const std::int32_t kAnalysisWindowK[512];
// Alias-reduction butterflies.
extern const double kAliasCs[8], kAliasCa[8];

struct SfbTable {
    int rate;
    std::int16_t longBounds[23];   // long band k covers longBounds[k] .. longBounds[k+1]-1
    std::int16_t shortBounds[14];  // per short window
};
// One of the nine rates of the band tables; throws std::invalid_argument for any other.
const SfbTable &SfbForRate(int sampleRate);

// A Huffman codeword, first transmitted bit as the most significant of the `len` bits.
struct HuffCode {
    std::uint32_t code;
    std::uint8_t len;
};

// A big_values table as table_select sees it. `codes` has dim*dim entries, index x*dim + y;
// tables 16-23 share one code table, as do 24-31. dim == 0 for the forbidden numbers 4, 14
// and for table 0, which codes nothing.
struct PairTable {
    int dim;
    int linbits;
    const HuffCode *codes;
};
const PairTable &PairTableFor(int tableSelect);  // 0..31

// count1 tables A and B, index v*8 + w*4 + x*2 + y.
extern const HuffCode kQuadA[16], kQuadB[16];

struct LinbitsEntry {
    int linbits;
    int xmax;  // -1: the table number must not be used
};
extern const LinbitsEntry kLinbits[32];

extern const int kBitratesMpeg1[15];  // kbit/s by bitrate_index; index 0 is free format
extern const int kBitratesMpeg2[15];  // MPEG-2 and 2.5

struct SampleRateEntry {
    int versionId;  // header field: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int index;      // sampling_frequency field
    int hz;
};
extern const SampleRateEntry kSampleRates[9];

// MPEG-1 scalefac_compress -> {slen1, slen2}.
extern const std::uint8_t kScalefacCompress[16][2];
// Pre-emphasis per long band, added to the scalefactors when preflag is set.
extern const std::uint8_t kPretab[22];

// MPEG-2 scalefactor counts: [partition 0..5][block group: 0 long, 1 short, 2 mixed][group].
extern const std::uint8_t kLsfNrOfSfb[6][3][4];
// MPEG-2 split of scalefac_compress: s = first + ((slen0*r1 + slen1)*r2 + slen2)*r3 + slen3.
struct LsfSplit {
    int partition;
    char kase;  // 'N' ordinary, 'I' right channel with intensity stereo (s = sfc >> 1)
    int first, last;
    int radix[4];
    int preflag;
};
extern const LsfSplit kLsfSplit[6];

}  // namespace lame_enc::tables
