// Slow, obviously correct forms of the filter bank, written from the formulas, to check the
// fast stages against: the analysis in direct form, the MDCT as a cosine sum, and a decoder's
// inverse (IMDCT, overlap-add and polyphase synthesis).
#pragma once

#include <array>
#include <vector>

#include "analysis.h"

namespace reference {

// One analysis step: X holds the last 512 samples, newest first (X[0]); returns S[0..31].
std::array<double, 32> AnalysisStep(const std::array<double, 512> &x);

// Direct MDCT of 36 samples (long, window of `type`) or three 12-sample windows (short).
std::array<double, 18> LongMdct(const double *z36, lame_enc::BlockType type);
std::array<std::array<double, 6>, 3> ShortMdct(const double *z36);

// Decoder side of the hybrid filter bank for one channel; output in full scale 1.0.
class Decoder {
public:
    // xr in the front end's layout for the block type; appends 576 samples to `out`.
    void Granule(const float *xr, lame_enc::BlockType type, const int *shortBounds, std::vector<double> &out);

private:
    std::array<std::array<double, 18>, 32> overlap_{};
    std::array<double, 1024> v_{};
};

}  // namespace reference
