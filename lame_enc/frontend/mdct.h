// MDCT of the hybrid filter bank: per subband, 36 samples (18 of the previous granule, 18 of
// this one) to 18 lines for long windows, or three overlapping 12-sample windows to 6 lines
// each for short windows. The window carries the factors 1/9 (long) and 1/3 (short), so the
// decoder's unscaled inverse returns the subband samples. The overlap costs one granule (576
// samples) of delay; the frequency inversion of odd subbands is the caller's.
// Each transform folds the windowed block onto a DCT-IV, computed through a complex DFT of
// half its size (9 points as 3 x 3, or 3 points).
#pragma once

#include <array>

#include "analysis.h"

namespace lame_enc::frontend {

class Mdct {
public:
    Mdct();
    // Window of type NORM_TYPE, START_TYPE or STOP_TYPE.
    void Long(const float *z36, BlockType type, float *out18) const;
    // out[j][i]: line i of short window j.
    void Short(const float *z36, float out[3][6]) const;

    // The window a block type applies over 36 samples (short: the 12-sample window), unscaled.
    static double WindowValue(BlockType type, int n);

private:
    std::array<std::array<float, 36>, 4> longWindow_{};  // by block type; [SHORT_TYPE] unused
    std::array<float, 12> shortWindow_{};
};

}  // namespace lame_enc::frontend
