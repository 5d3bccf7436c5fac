#include "mdct.h"

#include <cmath>
#include <numbers>

namespace lame_enc::frontend {

namespace {

constexpr double kPi = std::numbers::pi;

struct Cplx {
    float re, im;
};
inline Cplx Mul(Cplx a, Cplx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

constexpr float kSin60 = 0.866025403784438647f;

// 3-point DFT in place on a, b, c (exp(-2 pi i / 3) convention).
inline void Dft3(Cplx &a, Cplx &b, Cplx &c) {
    const Cplx t1{b.re + c.re, b.im + c.im};
    const Cplx t2{a.re - 0.5f * t1.re, a.im - 0.5f * t1.im};
    const Cplx t3{kSin60 * (b.re - c.re), kSin60 * (b.im - c.im)};
    a = {a.re + t1.re, a.im + t1.im};
    b = {t2.re + t3.im, t2.im - t3.re};  // t2 - i t3
    c = {t2.re - t3.im, t2.im + t3.re};  // t2 + i t3
}

// Twiddles of a DCT-IV of size N computed by an N/2-point DFT.
template <int N>
struct Dct4Twiddles {
    Cplx pre[N / 2], post[N / 2];
    Dct4Twiddles() {
        for (int n = 0; n < N / 2; ++n) {
            const double a = -kPi * (4 * n + 1) / (4.0 * N), b = -kPi * n / N;
            pre[n] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
            post[n] = {static_cast<float>(std::cos(b)), static_cast<float>(std::sin(b))};
        }
    }
};

struct Dft9Twiddles {
    Cplx w[3][3];  // exp(-2 pi i n2 k1 / 9)
    Dft9Twiddles() {
        for (int n2 = 0; n2 < 3; ++n2)
            for (int k1 = 0; k1 < 3; ++k1) {
                const double a = -2.0 * kPi * n2 * k1 / 9.0;
                w[n2][k1] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
            }
    }
};

const Dct4Twiddles<18> kTw18;
const Dct4Twiddles<6> kTw6;
const Dft9Twiddles kTw9;

// 9-point DFT as 3 x 3: index n = 3 n1 + n2, k = k1 + 3 k2.
void Dft9(Cplx *x) {
    Cplx a[3][3];  // [n2][k1]
    for (int n2 = 0; n2 < 3; ++n2) {
        a[n2][0] = x[n2];
        a[n2][1] = x[3 + n2];
        a[n2][2] = x[6 + n2];
        Dft3(a[n2][0], a[n2][1], a[n2][2]);
        for (int k1 = 1; k1 < 3; ++k1) a[n2][k1] = Mul(a[n2][k1], kTw9.w[n2][k1]);
    }
    for (int k1 = 0; k1 < 3; ++k1) {
        Dft3(a[0][k1], a[1][k1], a[2][k1]);
        x[k1] = a[0][k1];
        x[k1 + 3] = a[1][k1];
        x[k1 + 6] = a[2][k1];
    }
}

// DCT-IV out[k] = sum_n u[n] cos(pi/N (n + 1/2)(k + 1/2)) through a half-size complex DFT.
template <int N, typename Dft>
void Dct4(const float *u, float *out, const Dct4Twiddles<N> &tw, Dft dft) {
    constexpr int M = N / 2;
    Cplx z[M];
    for (int n = 0; n < M; ++n) z[n] = Mul({u[2 * n], u[N - 1 - 2 * n]}, tw.pre[n]);
    dft(z);
    for (int k = 0; k < M; ++k) {
        const Cplx y = Mul(z[k], tw.post[k]);
        out[2 * k] = y.re;
        out[N - 1 - 2 * k] = -y.im;
    }
}

// MDCT of 2N windowed samples x as a DCT-IV of the folded block (-c_r - d, a - b_r).
template <int N>
void Fold(const float *x, float *u) {
    constexpr int H = N / 2;
    for (int n = 0; n < H; ++n) {
        u[n] = -x[N + H - 1 - n] - x[N + H + n];
        u[H + n] = x[n] - x[N - 1 - n];
    }
}

}  // namespace

double Mdct::WindowValue(BlockType type, int n) {
    const auto longSine = [](int m) { return std::sin(kPi / 36.0 * (m + 0.5)); };
    const auto shortSine = [](int m) { return std::sin(kPi / 12.0 * (m + 0.5)); };
    switch (type) {
    case NORM_TYPE:
        return longSine(n);
    case START_TYPE:
        return n < 18 ? longSine(n) : n < 24 ? 1.0 : n < 30 ? shortSine(n - 18) : 0.0;
    case STOP_TYPE:
        return n < 6 ? 0.0 : n < 12 ? shortSine(n - 6) : n < 18 ? 1.0 : longSine(n);
    case SHORT_TYPE:
        return shortSine(n);
    }
    return 0.0;
}

Mdct::Mdct() {
    for (BlockType t : {NORM_TYPE, START_TYPE, STOP_TYPE})
        for (int n = 0; n < 36; ++n) longWindow_[t][n] = static_cast<float>(WindowValue(t, n) / 9.0);
    for (int n = 0; n < 12; ++n) shortWindow_[n] = static_cast<float>(WindowValue(SHORT_TYPE, n) / 3.0);
}

void Mdct::Long(const float *z36, BlockType type, float *out18) const {
    const auto &w = longWindow_[type];
    float x[36], u[18];
    for (int n = 0; n < 36; ++n) x[n] = w[n] * z36[n];
    Fold<18>(x, u);
    Dct4<18>(u, out18, kTw18, Dft9);
}

void Mdct::Short(const float *z36, float out[3][6]) const {
    for (int j = 0; j < 3; ++j) {
        float x[12], u[6];
        for (int n = 0; n < 12; ++n) x[n] = shortWindow_[n] * z36[6 + 6 * j + n];
        Fold<6>(x, u);
        Dct4<6>(u, out[j], kTw6, [](Cplx *z) { Dft3(z[0], z[1], z[2]); });
    }
}

}  // namespace lame_enc::frontend
