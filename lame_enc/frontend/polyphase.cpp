#include "polyphase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernels.h"
#include "tables/tables.h"

namespace lame_enc::frontend {

namespace {

// The 18 time steps of a granule are the vector dimension of the matrixing.
using Lane = std::array<float, kSubbandSamples>;

// Fast DCT-III by the even/odd split: the even inputs form a half-size DCT-III directly; the odd
// ones, after summing neighbours, form another, divided by 2 cos((2k+1) pi / 2N). Input n is
// x[n * stride], so the even half is read in place rather than copied.
template <int N>
float Dct3Scale(int k) {
    static const std::array<float, N / 2> table = [] {
        std::array<float, N / 2> t{};
        for (int i = 0; i < N / 2; ++i)
            t[i] = static_cast<float>(0.5 / std::cos(std::numbers::pi * (2 * i + 1) / (2.0 * N)));
        return t;
    }();
    return table[k];
}

template <int N>
struct Dct3 {
    static void Run(const Lane *x, int stride, Lane *out) {
        constexpr int H = N / 2;
        Lane odd[H], e[H], o[H];
        for (int m = 0; m < H; ++m)
            for (int t = 0; t < kSubbandSamples; ++t)
                odd[m][t] = x[(2 * m + 1) * stride][t] + (m > 0 ? x[(2 * m - 1) * stride][t] : 0.0f);
        Dct3<H>::Run(x, 2 * stride, e);
        Dct3<H>::Run(odd, 1, o);
        for (int k = 0; k < H; ++k) {
            const float scale = Dct3Scale<N>(k);
            for (int t = 0; t < kSubbandSamples; ++t) {
                const float v = o[k][t] * scale;
                out[k][t] = e[k][t] + v;
                out[N - 1 - k][t] = e[k][t] - v;
            }
        }
    }
};

// Two points straight from the input, without the copies of one-point halves.
template <>
struct Dct3<2> {
    static void Run(const Lane *x, int stride, Lane *out) {
        const float scale = Dct3Scale<2>(0);
        for (int t = 0; t < kSubbandSamples; ++t) {
            const float v = (x[stride][t] + 0.0f) * scale;
            out[0][t] = x[0][t] + v;
            out[1][t] = x[0][t] - v;
        }
    }
};

// Windowing and the eight partial sums: p[i] = sum_q w[64 q + i] x[64 q + i].
void WindowSums(const float *__restrict w, const float *__restrict x, float *__restrict p) {
    for (int i = 0; i < 64; ++i) p[i] = w[i] * x[i];
    for (int q = 1; q < 8; ++q)
        for (int i = 0; i < 64; ++i) p[i] += w[64 * q + i] * x[64 * q + i];
}

// Step t sees the 512 samples ending with its 32 new ones, oldest first. With Y[i] = p[63 - i],
// the matrix cos((2k+1)(i-16) pi / 64) folds onto the 32 terms of a DCT-III.
LAME_ENC_KERNEL void FilterGranule(const float *window, const float *history, SubbandGranule &out) {
    Lane a[32];
    for (int t = 0; t < kSubbandSamples; ++t) {
        float p[64];
        WindowSums(window, history + 32 * t, p);
        const auto y = [&p](int i) { return p[63 - i]; };
        a[0][t] = y(16);
        for (int n = 1; n <= 16; ++n) a[n][t] = y(16 + n) + y(16 - n);
        for (int n = 17; n < 32; ++n) a[n][t] = y(16 + n) - y(80 - n);
    }
    Lane s[32];
    Dct3<32>::Run(a, 1, s);
    for (int t = 0; t < kSubbandSamples; ++t)
        for (int k = 0; k < kSubbands; ++k) out[t][k] = s[k][t];
}

}  // namespace

PolyphaseAnalysis::PolyphaseAnalysis() {
    for (int i = 0; i < 512; ++i)
        window_[511 - i] = static_cast<float>(tables::kAnalysisWindowK[i] / 2097152.0 / 32768.0);
}

void PolyphaseAnalysis::Granule(const float *pcm, SubbandGranule &out) {
    std::copy(pcm, pcm + 576, history_.begin() + 480);
    FilterGranule(window_.data(), history_.data(), out);
    std::copy(history_.end() - 480, history_.end(), history_.begin());
}

}  // namespace lame_enc::frontend
