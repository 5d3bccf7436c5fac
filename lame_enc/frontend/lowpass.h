// Lowpass on the spectrum: lines above the cut-off are zeroed, and a band of lines below it is
// faded with a raised-cosine gain, so the cut does not ring. Works on long lines (fs/1152 wide)
// and short lines (fs/384 wide) in their natural order; no delay.
#pragma once

#include <array>

namespace lame_enc::frontend {

class Lowpass {
public:
    // cutoffHz <= 0 or at or above Nyquist: no filtering.
    Lowpass(int sampleRate, float cutoffHz);
    bool Active() const { return active_; }
    void ApplyLong(float *xr576) const;
    void ApplyShort(float *lines192) const;  // one short window, natural order
    float GainAt(double hz) const;            // 1 everywhere when inactive

private:
    bool active_ = false;
    double cutoffHz_ = 0.0, widthHz_ = 0.0;
    std::array<float, 576> longGain_{};
    std::array<float, 192> shortGain_{};
};

}  // namespace lame_enc::frontend
