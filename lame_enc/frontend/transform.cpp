/*
 * Joins two granules of subband samples into one MDCT input and leaves the filtered spectral lines
 * in xr, taking separate paths for short blocks and for the other types.
 */
#include "transform.h"

#include "alias.h"

namespace lame_enc::frontend {

void GranuleTransform::Run(const SubbandGranule &previous, const SubbandGranule &current, BlockType type,
                           float *xr) const {
    // Odd subbands are spectrally inverted: negate their odd samples.
    MdctInput z;
    for (int t = 0; t < kSubbandSamples; ++t) {
        const bool oddT = (t & 1) != 0;
        for (int k = 0; k < kSubbands; ++k) {
            // The offset of 18 is even, so a sample keeps its sign when its granule moves from
            // current to previous.
            const float s = (oddT && (k & 1)) ? -1.0f : 1.0f;
            z[t][k] = s * previous[t][k];
            z[18 + t][k] = s * current[t][k];
        }
    }
    if (type == SHORT_TYPE) {
        float lines[3][192];
        mdct_.Short(z, lines);
        // The lowpass has to precede ShortOrder, while the index within a window still follows
        // frequency.
        for (auto &window : lines) lowpass_.ApplyShort(window);
        ShortOrder(lines, xr);
    } else {
        mdct_.Long(z, type, xr);
        AliasReduce(xr);
        lowpass_.ApplyLong(xr);
    }
}

// A band with bounds 4 and 8 puts window 0 in xr[12] to xr[15] and window 1 in xr[16] to xr[19].
void GranuleTransform::ShortOrder(const float lines[3][192], float *xr) const {
    int out = 0;
    for (int b = 0; b < kShortBands; ++b)
        for (int j = 0; j < 3; ++j)
            for (int f = sfb_.shortBounds[b]; f < sfb_.shortBounds[b + 1]; ++f) xr[out++] = lines[j][f];
}

}  // namespace lame_enc::frontend
