// Scalefactors (part 2 of a granule's main data): how wide each one is sent (scalefac_compress,
// MPEG-1's slen pair or MPEG-2's partition and four widths), MPEG-1's reuse across granules
// (scfsi), the limits that the noise-shaping loop must respect, and writing them.
#pragma once

#include "bit_writer.h"
#include "granule.h"

namespace lame_enc {

// scfsi groups of MPEG-1 long bands: 0-5, 6-10, 11-15, 16-20 (scfsi bits 0..3 in this order).
constexpr int kScfsiGroupStart[5] = {0, 6, 11, 16, 21};

// Largest scalefactor a band may carry (0 for bands without one).
int ScalefactorLimit(bool mpeg1, bool shortBlocks, int sfb, bool preflag);

// Picks scalefac_compress (and in MPEG-2 the partition) for g's scalefactors, stores it and
// part2_length, and returns part2_length; -1 when no width fits. `scfsi` (MPEG-1 granule 1
// only, else null) marks groups that are not sent.
int ChooseScalefacCompress(GranuleChannel &g, bool mpeg1, const int *scfsi);

// MPEG-1: the groups granule 1 can take over from granule 0 (both long, identical values).
void ChooseScfsi(const GranuleChannel &gr0, const GranuleChannel &gr1, int scfsi[4]);

// Replaces the scalefactors of long bands 11-20 by their pre-emphasised form when every one of
// them covers its pretab value (the quantisation does not change). MPEG-2 only when the result
// still has a width. Returns whether preflag is now set.
bool ApplyPreflag(GranuleChannel &g, bool mpeg1);

void WriteScalefactors(BitWriter &w, const GranuleChannel &g, bool mpeg1, const int *scfsi);

}  // namespace lame_enc
