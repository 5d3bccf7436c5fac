#include "polyphase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tables/tables.h"

namespace lame_enc::frontend {

namespace {

// Fast DCT-III by the even/odd split: the even inputs form a half-size DCT-III directly; the odd
// ones, after summing neighbours, form another, divided by 2 cos((2k+1) pi / 2N).
template <int N>
struct Dct3 {
    static void Run(const float *x, float *out) {
        constexpr int H = N / 2;
        float even[H], odd[H], e[H], o[H];
        for (int m = 0; m < H; ++m) {
            even[m] = x[2 * m];
            odd[m] = x[2 * m + 1] + (m > 0 ? x[2 * m - 1] : 0.0f);
        }
        Dct3<H>::Run(even, e);
        Dct3<H>::Run(odd, o);
        for (int k = 0; k < H; ++k) {
            const float v = o[k] * Scale()[k];
            out[k] = e[k] + v;
            out[N - 1 - k] = e[k] - v;
        }
    }
    static const std::array<float, N / 2> &Scale() {
        static const std::array<float, N / 2> table = [] {
            std::array<float, N / 2> t{};
            for (int k = 0; k < N / 2; ++k)
                t[k] = static_cast<float>(0.5 / std::cos(std::numbers::pi * (2 * k + 1) / (2.0 * N)));
            return t;
        }();
        return table;
    }
};

template <>
struct Dct3<1> {
    static void Run(const float *x, float *out) { out[0] = x[0]; }
};

// Windowing and the eight partial sums: p[i] = sum_q w[64 q + i] x[64 q + i].
void WindowSums(const float *__restrict w, const float *__restrict x, float *__restrict p) {
    for (int i = 0; i < 64; ++i) p[i] = w[i] * x[i];
    for (int q = 1; q < 8; ++q)
        for (int i = 0; i < 64; ++i) p[i] += w[64 * q + i] * x[64 * q + i];
}

}  // namespace

void Dct3x32(const float *a, float *s) { Dct3<32>::Run(a, s); }

PolyphaseAnalysis::PolyphaseAnalysis() {
    for (int i = 0; i < 512; ++i)
        window_[511 - i] = static_cast<float>(tables::kAnalysisWindowK[i] / 2097152.0 / 32768.0);
}

void PolyphaseAnalysis::Granule(const float *pcm, SubbandGranule &out) {
    std::copy(pcm, pcm + 576, history_.begin() + 480);
    for (int t = 0; t < kSubbandSamples; ++t)
        Step(history_.data() + 32 * t, out[t]);
    std::copy(history_.end() - 480, history_.end(), history_.begin());
}

// `oldest` points at the 512 samples ending with the 32 new ones, oldest first.
void PolyphaseAnalysis::Step(const float *oldest, std::array<float, kSubbands> &out) const {
    float p[64];
    WindowSums(window_.data(), oldest, p);
    // Y[i] = p[63 - i]; fold the 64 partial sums onto the 32 cosine terms of the matrix.
    auto y = [&p](int i) { return p[63 - i]; };
    float a[32];
    a[0] = y(16);
    for (int n = 1; n <= 16; ++n) a[n] = y(16 + n) + y(16 - n);
    for (int n = 17; n < 32; ++n) a[n] = y(16 + n) - y(80 - n);
    Dct3x32(a, out.data());
}

}  // namespace lame_enc::frontend
