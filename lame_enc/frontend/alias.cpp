/*
 * Mixes lines mirrored about each subband boundary, in place, with table coefficients narrowed to
 * float.
 */
#include "alias.h"

#include "tables/tables.h"

namespace lame_enc::frontend {

void AliasReduce(float *xr) {
    float cs[8], ca[8];
    for (int i = 0; i < 8; ++i) {
        cs[i] = static_cast<float>(tables::kAliasCs[i]);
        ca[i] = static_cast<float>(tables::kAliasCa[i]);
    }
    // Each boundary touches eight of the 18 lines on either side, so neighbouring boundaries never
    // share a line.
    for (int k = 1; k < 32; ++k) {
        float *lower = xr + 18 * k - 1;  // lower[-i] is line 17 - i of subband k - 1
        float *upper = xr + 18 * k;
        for (int i = 0; i < 8; ++i) {
            const float a = lower[-i], b = upper[i];
            lower[-i] = a * cs[i] + b * ca[i];
            upper[i] = b * cs[i] - a * ca[i];
        }
    }
}

}  // namespace lame_enc::frontend
