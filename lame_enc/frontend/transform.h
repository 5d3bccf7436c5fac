// The hybrid filter bank's second half for one channel and one granule: frequency inversion of
// the odd subbands, the MDCT of the block type, alias reduction of long blocks, the lowpass and
// the order of the lines in xr (long: 18 k + i; short: band by band, window by window).
// Scaling as in mdct.h; the block spans the previous and the current granule's subband samples.
#pragma once

#include "analysis.h"
#include "lowpass.h"
#include "mdct.h"
#include "polyphase.h"
#include "tables/tables.h"

namespace lame_enc::frontend {

class GranuleTransform {
public:
    GranuleTransform(const tables::SfbTable &sfb, const Lowpass &lowpass) : sfb_(sfb), lowpass_(lowpass) {}
    void Run(const SubbandGranule &previous, const SubbandGranule &current, BlockType type, float *xr576) const;

private:
    void ShortOrder(const float lines[3][192], float *xr576) const;
    Mdct mdct_;
    const tables::SfbTable &sfb_;
    const Lowpass &lowpass_;
};

}  // namespace lame_enc::frontend
