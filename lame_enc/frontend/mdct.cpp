#include "mdct.h"

#include <cmath>
#include <numbers>

#include "kernels.h"

namespace lame_enc::frontend {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int K = 32;  // subbands, the vector dimension
using Row = std::array<float, K>;

struct Cplx {
    float re, im;
};

Cplx Polar(double angle) { return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))}; }

// z *= w across all subbands.
inline void Rotate(Row &re, Row &im, Cplx w) {
    for (int k = 0; k < K; ++k) {
        const float r = re[k] * w.re - im[k] * w.im;
        im[k] = re[k] * w.im + im[k] * w.re;
        re[k] = r;
    }
}

constexpr float kSin60 = 0.866025403784438647f;

// 3-point DFT in place on (a, b, c), across all subbands (exp(-2 pi i / 3) convention).
inline void Dft3(Row &ar, Row &ai, Row &br, Row &bi, Row &cr, Row &ci) {
    for (int k = 0; k < K; ++k) {
        const float t1r = br[k] + cr[k], t1i = bi[k] + ci[k];
        const float t2r = ar[k] - 0.5f * t1r, t2i = ai[k] - 0.5f * t1i;
        const float t3r = kSin60 * (br[k] - cr[k]), t3i = kSin60 * (bi[k] - ci[k]);
        ar[k] += t1r;
        ai[k] += t1i;
        br[k] = t2r + t3i;  // t2 - i t3
        bi[k] = t2i - t3r;
        cr[k] = t2r - t3i;  // t2 + i t3
        ci[k] = t2i + t3r;
    }
}

// 9-point DFT as 3 x 3 in place: index n = 3 n1 + n2, output k = k1 + 3 k2.
void Dft9(std::array<Row, 9> &re, std::array<Row, 9> &im) {
    static const auto twiddle = [] {
        std::array<std::array<Cplx, 3>, 3> w{};
        for (int n2 = 0; n2 < 3; ++n2)
            for (int k1 = 0; k1 < 3; ++k1) w[n2][k1] = Polar(-2.0 * kPi * n2 * k1 / 9.0);
        return w;
    }();
    // Columns n2: inputs n2, 3 + n2, 6 + n2 become (n2, k1) at the same places.
    for (int n2 = 0; n2 < 3; ++n2) {
        Dft3(re[n2], im[n2], re[3 + n2], im[3 + n2], re[6 + n2], im[6 + n2]);
        for (int k1 = 1; k1 < 3; ++k1) Rotate(re[3 * k1 + n2], im[3 * k1 + n2], twiddle[n2][k1]);
    }
    // Rows k1: (0, k1), (1, k1), (2, k1) sit at 3 k1, 3 k1 + 1, 3 k1 + 2 and become k1 + 3 k2.
    std::array<Row, 9> r2, i2;
    for (int k1 = 0; k1 < 3; ++k1) {
        Dft3(re[3 * k1], im[3 * k1], re[3 * k1 + 1], im[3 * k1 + 1], re[3 * k1 + 2], im[3 * k1 + 2]);
        for (int k2 = 0; k2 < 3; ++k2) {
            r2[k1 + 3 * k2] = re[3 * k1 + k2];
            i2[k1 + 3 * k2] = im[3 * k1 + k2];
        }
    }
    re = r2;
    im = i2;
}

void Dft3Rows(std::array<Row, 3> &re, std::array<Row, 3> &im) { Dft3(re[0], im[0], re[1], im[1], re[2], im[2]); }

// DCT-IV of size N (out[k] = sum_n u[n] cos(pi/N (n + 1/2)(k + 1/2))) through an N/2-point
// complex DFT with pre- and post-twiddles.
template <int N, typename Dft>
void Dct4(const std::array<Row, N> &u, std::array<Row, N> &out, Dft dft) {
    constexpr int M = N / 2;
    static const auto twiddles = [] {
        std::array<std::array<Cplx, M>, 2> t{};
        for (int n = 0; n < M; ++n) {
            t[0][n] = Polar(-kPi * (4 * n + 1) / (4.0 * N));
            t[1][n] = Polar(-kPi * n / N);
        }
        return t;
    }();
    std::array<Row, M> zr, zi;
    for (int n = 0; n < M; ++n) {
        zr[n] = u[2 * n];
        zi[n] = u[N - 1 - 2 * n];
        Rotate(zr[n], zi[n], twiddles[0][n]);
    }
    dft(zr, zi);
    for (int k = 0; k < M; ++k) {
        Rotate(zr[k], zi[k], twiddles[1][k]);
        out[2 * k] = zr[k];
        for (int s = 0; s < K; ++s) out[N - 1 - 2 * k][s] = -zi[k][s];
    }
}

// MDCT of 2N windowed samples x as a DCT-IV of the folded block (-c_r - d, a - b_r).
template <int N>
void Fold(const std::array<Row, 2 * N> &x, std::array<Row, N> &u) {
    constexpr int H = N / 2;
    for (int n = 0; n < H; ++n)
        for (int k = 0; k < K; ++k) {
            u[n][k] = -x[N + H - 1 - n][k] - x[N + H + n][k];
            u[H + n][k] = x[n][k] - x[N - 1 - n][k];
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

namespace {

LAME_ENC_KERNEL void LongKernel(const float *w, const MdctInput &z, float *out) {
    std::array<Row, 36> x;
    for (int n = 0; n < 36; ++n)
        for (int k = 0; k < K; ++k) x[n][k] = w[n] * z[n][k];
    std::array<Row, 18> u, lines;
    Fold<18>(x, u);
    Dct4<18>(u, lines, Dft9);
    for (int k = 0; k < K; ++k)
        for (int i = 0; i < 18; ++i) out[18 * k + i] = lines[i][k];
}

LAME_ENC_KERNEL void ShortKernel(const float *w, const MdctInput &z, float out[3][192]) {
    for (int j = 0; j < 3; ++j) {
        std::array<Row, 12> x;
        for (int n = 0; n < 12; ++n)
            for (int k = 0; k < K; ++k) x[n][k] = w[n] * z[6 + 6 * j + n][k];
        std::array<Row, 6> u, lines;
        Fold<6>(x, u);
        Dct4<6>(u, lines, Dft3Rows);
        for (int k = 0; k < K; ++k)
            for (int i = 0; i < 6; ++i) out[j][6 * k + i] = lines[i][k];
    }
}

}  // namespace

void Mdct::Long(const MdctInput &z, BlockType type, float *out) const { LongKernel(longWindow_[type].data(), z, out); }

void Mdct::Short(const MdctInput &z, float out[3][192]) const { ShortKernel(shortWindow_.data(), z, out); }

}  // namespace lame_enc::frontend
