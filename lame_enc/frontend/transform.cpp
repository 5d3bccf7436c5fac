#include "transform.h"

#include "alias.h"

namespace lame_enc::frontend {

void GranuleTransform::Run(const SubbandGranule &previous, const SubbandGranule &current, BlockType type,
                           float *xr) const {
    float shortLines[3][192];
    for (int k = 0; k < kSubbands; ++k) {
        // Odd subbands are spectrally inverted: negate their odd samples.
        const float sign = (k & 1) ? -1.0f : 1.0f;
        float z[36];
        for (int t = 0; t < kSubbandSamples; ++t) {
            const float s = (t & 1) ? sign : 1.0f;
            z[t] = s * previous[t][k];
            z[18 + t] = s * current[t][k];
        }
        if (type == SHORT_TYPE) {
            float out[3][6];
            mdct_.Short(z, out);
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 6; ++i) shortLines[j][6 * k + i] = out[j][i];
        } else {
            mdct_.Long(z, type, xr + 18 * k);
        }
    }
    if (type == SHORT_TYPE) {
        for (auto &window : shortLines) lowpass_.ApplyShort(window);
        ShortOrder(shortLines, xr);
    } else {
        AliasReduce(xr);
        lowpass_.ApplyLong(xr);
    }
}

void GranuleTransform::ShortOrder(const float lines[3][192], float *xr) const {
    int out = 0;
    for (int b = 0; b < kShortBands; ++b)
        for (int j = 0; j < 3; ++j)
            for (int f = sfb_.shortBounds[b]; f < sfb_.shortBounds[b + 1]; ++f) xr[out++] = lines[j][f];
}

}  // namespace lame_enc::frontend
