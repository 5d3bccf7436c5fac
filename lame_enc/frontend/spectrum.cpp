/*
 * Turns a block of samples into windowed, lowpass-weighted spectra and derives mid and side from
 * finished left and right ones. The constructor fills the windows and the gain per bin once; Long
 * and Short only read them. MidSide needs both channels analysed first.
 */
#include "spectrum.h"

#include <cmath>
#include <numbers>

namespace lame_enc::frontend {

namespace {

template <std::size_t N>
void Hann(std::array<float, N> &w) {
    // A Hann-windowed full-scale sine has 3 N^2 / 32 of energy over the positive bins.
    const double scale = std::sqrt(32.0 / 3.0) / N;
    // The half-sample offset makes the window symmetric, so w[0] equals w[N - 1] and neither is
    // zero. For N = 1024 the peak is about 0.00319.
    for (std::size_t n = 0; n < N; ++n)
        w[n] = static_cast<float>(scale * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * (n + 0.5) / N)));
}

// Amplitude gains, so energies scale by their squares like the coded lines.
template <std::size_t N>
void ApplyGains(const std::array<float, N> &g, std::array<float, N> &re, std::array<float, N> &im) {
    for (std::size_t k = 0; k < N; ++k) {
        re[k] *= g[k];
        im[k] *= g[k];
    }
}

constexpr float kRoot1_2 = 0.70710678f;

// The outputs must not share storage with the inputs, because sum[k] is written before a[k] and
// b[k] are read again. The factor preserves a^2 + b^2: 1 and 1 become 1.414 and 0.
template <std::size_t N>
void Combine(const std::array<float, N> &a, const std::array<float, N> &b, std::array<float, N> &sum,
             std::array<float, N> &diff) {
    for (std::size_t k = 0; k < N; ++k) {
        sum[k] = (a[k] + b[k]) * kRoot1_2;
        diff[k] = (a[k] - b[k]) * kRoot1_2;
    }
}

}  // namespace

SpectrumAnalyser::SpectrumAnalyser(int sampleRate, const Lowpass &lowpass) {
    Hann(longWindow_);
    Hann(shortWindow_);
    // At 44100 Hz long bin 100 and short bin 25 both lie at 4306.6 Hz, so they get the same gain.
    for (int k = 0; k < 512; ++k) longBinGain_[k] = lowpass.GainAt(k * sampleRate / 1024.0);
    for (int k = 0; k < 128; ++k) shortBinGain_[k] = lowpass.GainAt(k * sampleRate / 256.0);
}

void SpectrumAnalyser::Long(const float *pcm, LongSpectrum &out) const {
    float x[1024];
    for (int n = 0; n < 1024; ++n) x[n] = pcm[n] * longWindow_[n];
    longFft_.Forward(x, out.re.data(), out.im.data());
    ApplyGains(longBinGain_, out.re, out.im);
}

void SpectrumAnalyser::Short(const float *pcm, ShortSpectra &out) const {
    for (int j = 0; j < 3; ++j) {
        float x[256];
        // Neighbouring windows share 64 samples, and the last ends at 2 * 192 + 256 = 640.
        for (int n = 0; n < 256; ++n) x[n] = pcm[192 * j + n] * shortWindow_[n];
        shortFft_.Forward(x, out.re[j].data(), out.im[j].data());
        ApplyGains(shortBinGain_, out.re[j], out.im[j]);
    }
}

void MidSide(const LongSpectrum &l, const LongSpectrum &r, LongSpectrum &mid, LongSpectrum &side) {
    Combine(l.re, r.re, mid.re, side.re);
    Combine(l.im, r.im, mid.im, side.im);
}

void MidSide(const ShortSpectra &l, const ShortSpectra &r, ShortSpectra &mid, ShortSpectra &side) {
    for (int j = 0; j < 3; ++j) {
        Combine(l.re[j], r.re[j], mid.re[j], side.re[j]);
        Combine(l.im[j], r.im[j], mid.im[j], side.im[j]);
    }
}

}  // namespace lame_enc::frontend
