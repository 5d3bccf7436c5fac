/*
 * Computes the filter bank in double precision by plain sums, forwards and back. The forward
 * functions keep no state: the caller passes the full 512 or 36 samples each time.
 * Decoder::Granule takes 576 lines through reordering or alias butterflies, IMDCT, overlap-add and
 * synthesis. It carries overlap_ and v_ from call to call, so each channel needs its own Decoder,
 * fed in order.
 */
#include "reference.h"

#include <cmath>
#include <numbers>

#include "mdct.h"
#include "tables/tables.h"

namespace reference {

namespace {

constexpr double kPi = std::numbers::pi;

// The divisor is 2^21. Synthesis reuses these values, multiplied by 32.
double C(int i) { return lame_enc::tables::kAnalysisWindowK[i] / 2097152.0; }

}  // namespace

std::array<double, 32> AnalysisStep(const std::array<double, 512> &x) {
    // Folds 512 windowed samples into 64: y[0] sums the terms at 0, 64, ... 448.
    std::array<double, 64> y{};
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 8; ++j) y[i] += C(i + 64 * j) * x[i + 64 * j];
    std::array<double, 32> s{};
    for (int k = 0; k < 32; ++k)
        for (int i = 0; i < 64; ++i) s[k] += std::cos((2 * k + 1) * (i - 16) * kPi / 64.0) * y[i];
    return s;
}

std::array<double, 18> LongMdct(const double *z, lame_enc::BlockType type) {
    std::array<double, 18> out{};
    for (int i = 0; i < 18; ++i)
        for (int n = 0; n < 36; ++n)
            out[i] += lame_enc::frontend::Mdct::WindowValue(type, n) * z[n] *
                      std::cos(kPi / 72.0 * (2 * n + 19) * (2 * i + 1)) / 9.0;
    return out;
}

// Window j covers samples 6 + 6j to 17 + 6j, so 0..5 and 30..35 are not read.
std::array<std::array<double, 6>, 3> ShortMdct(const double *z) {
    std::array<std::array<double, 6>, 3> out{};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 6; ++i)
            for (int n = 0; n < 12; ++n)
                out[j][i] += std::sin(kPi / 12.0 * (n + 0.5)) * z[6 + 6 * j + n] *
                             std::cos(kPi / 24.0 * (2 * n + 7) * (2 * i + 1)) / 3.0;
    return out;
}

void Decoder::Granule(const float *xrIn, lame_enc::BlockType type, const int *shortBounds,
                      std::vector<double> &out) {
    using lame_enc::tables::kAliasCa;
    using lame_enc::tables::kAliasCs;
    double xr[576];
    if (type == lame_enc::SHORT_TYPE) {
        // Back from transmission order to [window][6 k + i].
        int pos = 0;
        double lines[3][192];
        // The bounds must run from 0 to 192 to fill every line; long types never read them.
        for (int b = 0; b < 13; ++b)
            for (int j = 0; j < 3; ++j)
                for (int f = shortBounds[b]; f < shortBounds[b + 1]; ++f) lines[j][f] = xrIn[pos++];
        for (int k = 0; k < 32; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 6; ++i) xr[18 * k + 6 * j + i] = lines[j][6 * k + i];
    } else {
        for (int i = 0; i < 576; ++i) xr[i] = xrIn[i];
        for (int k = 1; k < 32; ++k)
            for (int i = 0; i < 8; ++i) {
                const double a = xr[18 * k - 1 - i], b = xr[18 * k + i];
                xr[18 * k - 1 - i] = a * kAliasCs[i] - b * kAliasCa[i];
                xr[18 * k + i] = b * kAliasCs[i] + a * kAliasCa[i];
            }
    }
    double sub[18][32];
    for (int k = 0; k < 32; ++k) {
        // Zeroed because the short windows overlap and add into it, leaving both ends untouched.
        double y[36] = {};
        if (type == lame_enc::SHORT_TYPE) {
            for (int j = 0; j < 3; ++j)
                for (int n = 0; n < 12; ++n) {
                    double v = 0.0;
                    for (int i = 0; i < 6; ++i)
                        v += xr[18 * k + 6 * j + i] * std::cos(kPi / 24.0 * (2 * n + 7) * (2 * i + 1));
                    y[6 + 6 * j + n] += v * std::sin(kPi / 12.0 * (n + 0.5));
                }
        } else {
            for (int n = 0; n < 36; ++n) {
                double v = 0.0;
                for (int i = 0; i < 18; ++i) v += xr[18 * k + i] * std::cos(kPi / 72.0 * (2 * n + 19) * (2 * i + 1));
                y[n] = v * lame_enc::frontend::Mdct::WindowValue(type, n);
            }
        }
        for (int t = 0; t < 18; ++t) {
            double s = y[t] + overlap_[k][t];
            // Undoes the frequency inversion of odd subbands. It follows the overlap-add, and the
            // saved half stays unflipped.
            if ((k & 1) && (t & 1)) s = -s;
            sub[t][k] = s;
            overlap_[k][t] = y[18 + t];
        }
    }
    for (int t = 0; t < 18; ++t) {
        // Runs from the top so each value moves before it is overwritten.
        for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
        for (int i = 0; i < 64; ++i) {
            double v = 0.0;
            for (int k = 0; k < 32; ++k) v += std::cos((16 + i) * (2 * k + 1) * kPi / 64.0) * sub[t][k];
            v_[i] = v;
        }
        for (int j = 0; j < 32; ++j) {
            double acc = 0.0;
            for (int i = 0; i < 8; ++i) {
                acc += v_[128 * i + j] * 32.0 * C(64 * i + j);
                acc += v_[128 * i + 96 + j] * 32.0 * C(64 * i + 32 + j);
            }
            // Appends 18 * 32 = 576 samples without clearing earlier ones.
            out.push_back(acc);
        }
    }
}

}  // namespace reference
