#include "lowpass.h"

#include <cmath>
#include <numbers>

namespace lame_enc::frontend {

namespace {

// The fade spans the last 12% below the cut-off, at least two line widths.
template <std::size_t L>
void FillGains(std::array<float, L> &gain, double lineHz, double cutoffHz) {
    const double width = std::fmax(0.12 * cutoffHz, 2.0 * lineHz);
    const double start = cutoffHz - width;
    for (std::size_t i = 0; i < L; ++i) {
        const double f = (static_cast<double>(i) + 0.5) * lineHz;
        double g = 1.0;
        if (f >= cutoffHz)
            g = 0.0;
        else if (f > start)
            g = 0.5 * (1.0 + std::cos(std::numbers::pi * (f - start) / width));
        gain[i] = static_cast<float>(g);
    }
}

}  // namespace

Lowpass::Lowpass(int sampleRate, float cutoffHz) {
    active_ = cutoffHz > 0.0f && cutoffHz < 0.5f * static_cast<float>(sampleRate);
    if (!active_) return;
    FillGains(longGain_, sampleRate / 1152.0, cutoffHz);
    FillGains(shortGain_, sampleRate / 384.0, cutoffHz);
}

void Lowpass::ApplyLong(float *xr) const {
    if (!active_) return;
    for (int i = 0; i < 576; ++i) xr[i] *= longGain_[i];
}

void Lowpass::ApplyShort(float *lines) const {
    if (!active_) return;
    for (int i = 0; i < 192; ++i) lines[i] *= shortGain_[i];
}

}  // namespace lame_enc::frontend
