/*
 * Tabulates one fade curve at the long and short line centres, then scales spectra in place by it.
 */
#include "lowpass.h"

#include <cmath>
#include <numbers>

namespace lame_enc::frontend {

Lowpass::Lowpass(int sampleRate, float cutoffHz) {
    active_ = cutoffHz > 0.0f && cutoffHz < 0.5f * static_cast<float>(sampleRate);
    if (!active_) return;
    cutoffHz_ = cutoffHz;
    // The fade spans the last 12% below the cut-off, at least two long-line widths.
    widthHz_ = std::fmax(0.12 * cutoffHz, 2.0 * sampleRate / 1152.0);
    for (int i = 0; i < 576; ++i) longGain_[i] = GainAt((i + 0.5) * sampleRate / 1152.0);
    for (int i = 0; i < 192; ++i) shortGain_[i] = GainAt((i + 0.5) * sampleRate / 384.0);
}

float Lowpass::GainAt(double hz) const {
    // Must come first: when inactive the cut-off stays 0, and the test below would return zero
    // gain.
    if (!active_) return 1.0f;
    // A 16000 Hz cut-off at 44100 Hz sampling gives a 1920 Hz fade, starting at 14080 Hz and at
    // half gain by 15040 Hz.
    const double start = cutoffHz_ - widthHz_;
    if (hz >= cutoffHz_) return 0.0f;
    if (hz <= start) return 1.0f;
    return static_cast<float>(0.5 * (1.0 + std::cos(std::numbers::pi * (hz - start) / widthHz_)));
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
