#include "fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "kernels.h"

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
    // After the first pass the sub-transforms have 4 points; radix-4 passes take them to 4 L.
    int len = 4;
    for (; 4 * len <= m; len *= 4)
        for (int r = 1; r <= 3; ++r)
            for (int k = 0; k < len; ++k) {
                const double a = -2.0 * std::numbers::pi * r * k / (4.0 * len);
                twRe_.push_back(static_cast<float>(std::cos(a)));
                twIm_.push_back(static_cast<float>(std::sin(a)));
            }
    for (; 2 * len <= m; len *= 2)  // at most one radix-2 pass
        for (int k = 0; k < len; ++k) {
            const double a = -2.0 * std::numbers::pi * k / (2.0 * len);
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
    workMirror_.resize(m);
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

// Four sub-transforms of L points (inputs 4m, 4m+2, 4m+1, 4m+3 of the block, as bit reversal
// leaves them) into one of 4 L points: two radix-2 stages in one pass, three twiddles per point.
void Radix4Group(int L, float *__restrict r0, float *__restrict i0, float *__restrict r1, float *__restrict i1,
                 float *__restrict r2, float *__restrict i2, float *__restrict r3, float *__restrict i3,
                 const float *__restrict tr, const float *__restrict ti) {
    const float *w1r = tr, *w1i = ti, *w2r = tr + L, *w2i = ti + L, *w3r = tr + 2 * L, *w3i = ti + 2 * L;
    for (int k = 0; k < L; ++k) {
        // a1 = W^k x (input 4m+1, second block), a2 = W^2k x (4m+2, first), a3 = W^3k x (4m+3).
        const float a0r = r0[k], a0i = i0[k];
        const float a1r = r2[k] * w1r[k] - i2[k] * w1i[k], a1i = r2[k] * w1i[k] + i2[k] * w1r[k];
        const float a2r = r1[k] * w2r[k] - i1[k] * w2i[k], a2i = r1[k] * w2i[k] + i1[k] * w2r[k];
        const float a3r = r3[k] * w3r[k] - i3[k] * w3i[k], a3i = r3[k] * w3i[k] + i3[k] * w3r[k];
        const float s02r = a0r + a2r, s02i = a0i + a2i, d02r = a0r - a2r, d02i = a0i - a2i;
        const float s13r = a1r + a3r, s13i = a1i + a3i, d13r = a1r - a3r, d13i = a1i - a3i;
        r0[k] = s02r + s13r;
        i0[k] = s02i + s13i;
        r2[k] = s02r - s13r;
        i2[k] = s02i - s13i;
        r1[k] = d02r + d13i;  // a0 - a2 - i (a1 - a3)
        i1[k] = d02i - d13r;
        r3[k] = d02r - d13i;  // a0 - a2 + i (a1 - a3)
        i3[k] = d02i + d13r;
    }
}

// Decimation in time on bit-reversed input: a first pass of 4-point transforms (twiddles 1 and
// -i), radix-4 passes while they fit, and one radix-2 pass when the size is not a power of 4.
void Butterflies(int m, const float *twr, const float *twi, float *zr, float *zi) {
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
    int len = 4;
    for (; 4 * len <= m; len *= 4) {
        for (int start = 0; start < m; start += 4 * len) {
            float *r = zr + start, *i = zi + start;
            Radix4Group(len, r, i, r + len, i + len, r + 2 * len, i + 2 * len, r + 3 * len, i + 3 * len, twr, twi);
        }
        twr += 3 * len;
        twi += 3 * len;
    }
    for (; 2 * len <= m; len *= 2)
        for (int start = 0; start < m; start += 2 * len)
            ButterflyGroup(len, zr + start, zi + start, zr + start + len, zi + start + len, twr, twi);
}

// Bins k (into re, im) and m - k (into mr, mi, which come in holding E and O's mirror) for 0 < k < h.
void UnpackBins(int h, const float *__restrict zr, const float *__restrict zi, const float *__restrict wr,
                const float *__restrict wi, float *__restrict re, float *__restrict im, float *__restrict mr,
                float *__restrict mi) {
    for (int k = 1; k < h; ++k) {
        const float er = 0.5f * (zr[k] + mr[k]), ei = 0.5f * (zi[k] - mi[k]);
        const float orr = 0.5f * (zi[k] + mi[k]), oi = -0.5f * (zr[k] - mr[k]);
        const float tr = wr[k] * orr - wi[k] * oi, ti = wr[k] * oi + wi[k] * orr;
        re[k] = er + tr;
        im[k] = ei + ti;
        mr[k] = er - tr;
        mi[k] = ti - ei;
    }
}

struct FftTables {
    const int *bitReverse;
    const float *twRe, *twIm, *unpackRe, *unpackIm;
};

// zr, zi, mirror: n / 2 floats of scratch each.
LAME_ENC_KERNEL void ForwardKernel(int n, const FftTables &t, const float *x, float *zr, float *zi, float *mirror,
                                   float *re, float *im) {
    const int m = n / 2;
    // Bit reversal is its own inverse: read scattered (a gather vectorises), write in order.
    for (int i = 0; i < m; ++i) {
        const int j = t.bitReverse[i];
        zr[i] = x[2 * j];
        zi[i] = x[2 * j + 1];
    }
    Butterflies(m, t.twRe, t.twIm, zr, zi);
    // X[k] = E[k] + W^k O[k], with E, O the spectra of the even and odd samples. E and O are
    // Hermitian and W^(m-k) = -conj(W^k), so X[m-k] = conj(E[k] - W^k O[k]): one pass serves both.
    // The mirrored bins go through reversed copies, so every loop runs forwards and vectorises.
    re[0] = zr[0] + zi[0];
    im[0] = 0.0f;
    re[m / 2] = zr[m / 2];
    im[m / 2] = -zi[m / 2];
    const int h = m / 2;
    float *rr = mirror, *ri = mirror + h;  // [k]: bin m - k, in and then out
    for (int k = 1; k < h; ++k) {
        rr[k] = zr[m - k];
        ri[k] = zi[m - k];
    }
    UnpackBins(h, zr, zi, t.unpackRe, t.unpackIm, re, im, rr, ri);
    for (int k = 1; k < h; ++k) {
        re[m - k] = rr[k];
        im[m - k] = ri[k];
    }
}

}  // namespace

void RealFft::Forward(const float *x, float *re, float *im) const {
    const FftTables t{bitReverse_.data(), twRe_.data(), twIm_.data(), unpackRe_.data(), unpackIm_.data()};
    ForwardKernel(n_, t, x, workRe_.data(), workIm_.data(), workMirror_.data(), re, im);
}

}  // namespace lame_enc::frontend
