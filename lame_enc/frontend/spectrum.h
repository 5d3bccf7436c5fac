// The psychoacoustic model's spectra of one block: one 1024-point FFT centred on the long block
// and three 256-point FFTs centred on its short windows, Hann-windowed and scaled so that a
// full-scale sine has energy 1 (summed over the bins). The lowpass gains are applied to the bins,
// so the model sees the signal that is coded (a masker the lowpass removes masks nothing). Mid
// and side spectra are formed from the left and right ones (the FFT is linear), so joint stereo
// costs no extra transforms.
#pragma once

#include <array>

#include "fft.h"
#include "lowpass.h"

namespace lame_enc::frontend {

struct LongSpectrum {
    std::array<float, 512> re{}, im{};
};
struct ShortSpectra {
    std::array<std::array<float, 128>, 3> re{}, im{};
};

class SpectrumAnalyser {
public:
    SpectrumAnalyser(int sampleRate, const Lowpass &lowpass);
    // pcm: 1024 samples, full scale 1.0.
    void Long(const float *pcm, LongSpectrum &out) const;
    // pcm: 640 samples; window j starts at 192 j.
    void Short(const float *pcm, ShortSpectra &out) const;

private:
    RealFft longFft_{1024}, shortFft_{256};
    std::array<float, 1024> longWindow_{};
    std::array<float, 256> shortWindow_{};
    std::array<float, 512> longBinGain_{};
    std::array<float, 128> shortBinGain_{};
};

// (a + b) / sqrt 2 and (a - b) / sqrt 2, bin by bin.
void MidSide(const LongSpectrum &l, const LongSpectrum &r, LongSpectrum &mid, LongSpectrum &side);
void MidSide(const ShortSpectra &l, const ShortSpectra &r, ShortSpectra &mid, ShortSpectra &side);

}  // namespace lame_enc::frontend
