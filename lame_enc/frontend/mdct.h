// MDCT of the hybrid filter bank, all 32 subbands of a granule at once: per subband, 36 samples
// (18 of the previous granule, 18 of this one) to 18 lines for long windows, or three
// overlapping 12-sample windows to 6 lines each for short windows. The window carries the
// factors 1/9 (long) and 1/3 (short), so the decoder's unscaled inverse returns the subband
// samples. The overlap costs one granule (576 samples) of delay; the frequency inversion of odd
// subbands is the caller's.
// Each transform folds the windowed block onto a DCT-IV, computed through a complex DFT of
// half its size (9 points as 3 x 3, or 3 points). Subbands are the inner dimension of every
// array, so each step is one vector operation across the 32 subbands.
#pragma once

#include <array>

#include "analysis.h"

namespace lame_enc::frontend {

using MdctInput = std::array<std::array<float, 32>, 36>;  // [n][subband]

class Mdct {
public:
    Mdct();
    // Window of type NORM_TYPE, START_TYPE or STOP_TYPE; out[18 k + i] is line i of subband k.
    void Long(const MdctInput &z, BlockType type, float *out576) const;
    // out[j][6 k + i]: line i of short window j in subband k.
    void Short(const MdctInput &z, float out[3][192]) const;

    // The window a block type applies over 36 samples (short: the 12-sample window), unscaled.
    static double WindowValue(BlockType type, int n);

private:
    std::array<std::array<float, 36>, 4> longWindow_{};  // by block type; [SHORT_TYPE] unused
    std::array<float, 12> shortWindow_{};
};

}  // namespace lame_enc::frontend
