#include "fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace lame_enc::frontend {

RealFft::RealFft(int n) : n_(n) {
    if (n < 4 || (n & (n - 1)) != 0) throw std::invalid_argument("RealFft: size must be a power of two");
    const int m = n / 2;
    int bits = 0;
    while ((1 << bits) < m) ++bits;
    bitReverse_.resize(m);
    for (int i = 0; i < m; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
    for (int len = 8; len <= m; len *= 2)
        for (int k = 0; k < len / 2; ++k) {
            const double a = -2.0 * std::numbers::pi * k / len;
            twRe_.push_back(static_cast<float>(std::cos(a)));
            twIm_.push_back(static_cast<float>(std::sin(a)));
        }
    for (int k = 0; k < m; ++k) {
        const double a = -2.0 * std::numbers::pi * k / n;
        unpackRe_.push_back(static_cast<float>(std::cos(a)));
        unpackIm_.push_back(static_cast<float>(std::sin(a)));
    }
    workRe_.resize(m);
    workIm_.resize(m);
}

namespace {

// One group of radix-2 butterflies: a += w b, b = a - w b (restrict parameters let it vectorise).
void ButterflyGroup(int half, float *__restrict ar, float *__restrict ai, float *__restrict br, float *__restrict bi,
                    const float *__restrict wr, const float *__restrict wi) {
    for (int k = 0; k < half; ++k) {
        const float tr = br[k] * wr[k] - bi[k] * wi[k], ti = br[k] * wi[k] + bi[k] * wr[k];
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
    }
}

}  // namespace

// Radix-2 decimation in time on bit-reversed input; the first two stages as one radix-4 pass,
// whose twiddles are 1 and -i.
void RealFft::Butterflies(float *zr, float *zi) const {
    const int m = n_ / 2;
    for (int s = 0; s < m; s += 4) {
        const float ar = zr[s] + zr[s + 1], ai = zi[s] + zi[s + 1];
        const float br = zr[s] - zr[s + 1], bi = zi[s] - zi[s + 1];
        const float cr = zr[s + 2] + zr[s + 3], ci = zi[s + 2] + zi[s + 3];
        const float dr = zr[s + 2] - zr[s + 3], di = zi[s + 2] - zi[s + 3];
        zr[s] = ar + cr;
        zi[s] = ai + ci;
        zr[s + 2] = ar - cr;
        zi[s + 2] = ai - ci;
        zr[s + 1] = br + di;  // b + (-i) d
        zi[s + 1] = bi - dr;
        zr[s + 3] = br - di;
        zi[s + 3] = bi + dr;
    }
    const float *twr = twRe_.data(), *twi = twIm_.data();
    for (int len = 8; len <= m; len *= 2) {
        const int half = len / 2;
        for (int start = 0; start < m; start += len)
            ButterflyGroup(half, zr + start, zi + start, zr + start + half, zi + start + half, twr, twi);
        twr += half;
        twi += half;
    }
}

void RealFft::Forward(const float *x, float *re, float *im) const {
    const int m = n_ / 2;
    float *zr = workRe_.data(), *zi = workIm_.data();
    for (int i = 0; i < m; ++i) {
        const int j = bitReverse_[i];
        zr[j] = x[2 * i];
        zi[j] = x[2 * i + 1];
    }
    Butterflies(zr, zi);
    // X[k] = E[k] + W^k O[k], with E, O the spectra of the even and odd samples. E and O are
    // Hermitian and W^(m-k) = -conj(W^k), so X[m-k] = conj(E[k] - W^k O[k]): one pass serves both.
    re[0] = zr[0] + zi[0];
    im[0] = 0.0f;
    re[m / 2] = zr[m / 2];
    im[m / 2] = -zi[m / 2];
    for (int k = 1; k < m / 2; ++k) {
        const int j = m - k;
        const float er = 0.5f * (zr[k] + zr[j]), ei = 0.5f * (zi[k] - zi[j]);
        const float orr = 0.5f * (zi[k] + zi[j]), oi = -0.5f * (zr[k] - zr[j]);
        const float wr = unpackRe_[k], wi = unpackIm_[k];
        const float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        re[k] = er + tr;
        im[k] = ei + ti;
        re[j] = er - tr;
        im[j] = ti - ei;
    }
}

}  // namespace lame_enc::frontend
