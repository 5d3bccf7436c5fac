// Real FFT for the psychoacoustic model: N real samples (a power of two) to bins 0..N/2-1, by a
// complex radix-2 FFT of N/2 points and the usual even/odd unpacking. Unscaled
// (X[k] = sum x[n] exp(-2 pi i n k / N)); the model's window carries its scale.
#pragma once

#include <vector>

namespace lame_enc::frontend {

class RealFft {
public:
    explicit RealFft(int n);
    int Size() const { return n_; }
    // x: n samples; re, im: n/2 bins each.
    void Forward(const float *x, float *re, float *im) const;

private:
    int n_;
    std::vector<int> bitReverse_;             // n/2 entries
    // Per pass, stage after stage: radix-4 from L to 4 L points: exp(-2 pi i r k / 4L) for
    // r = 1, 2, 3 and k < L; radix-2 from L to 2 L: exp(-2 pi i k / 2L) for k < L.
    std::vector<float> twRe_, twIm_;
    std::vector<float> unpackRe_, unpackIm_;  // exp(-2 pi i k / n), k < n/2
    mutable std::vector<float> workRe_, workIm_, workMirror_;
};

}  // namespace lame_enc::frontend
