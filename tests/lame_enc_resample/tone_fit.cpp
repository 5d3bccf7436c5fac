/*
 * Splits a resampled tone into the sine at a given frequency and the remainder, while frequency
 * and plain level are measured without a fit. Windows are half-open and must not be empty, because
 * the RMS divides by their length.
 */
#include "tone_fit.h"

#include <cmath>
#include <numbers>

namespace resample_test {

ToneFit FitTone(const std::vector<double> &x, std::size_t begin, std::size_t end, double hz, int rate) {
    // Normal equations of x ~ a sin + b cos.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    const double w = 2 * std::numbers::pi * hz / rate;
    // The phase counts from sample 0, not from begin, so a delay of the whole signal shows up in
    // the fit. atan2 limits the offset to half a period either way: 24 samples for 1000 Hz at
    // 48000.
    for (std::size_t n = begin; n < end; ++n) {
        const double s = std::sin(w * static_cast<double>(n)), c = std::cos(w * static_cast<double>(n));
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[n] * s;
        xc += x[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    ToneFit fit;
    fit.amplitude = std::hypot(a, b);
    // a sin(wn) + b cos(wn) = A sin(w n + phi): late by -phi / w samples
    fit.offsetSamples = -std::atan2(b, a) / w;
    double rest = 0;
    for (std::size_t n = begin; n < end; ++n) {
        const double e =
            x[n] - a * std::sin(w * static_cast<double>(n)) - b * std::cos(w * static_cast<double>(n));
        rest += e * e;
    }
    const double restRms = std::sqrt(rest / static_cast<double>(end - begin));
    fit.residualDb = 20 * std::log10(restRms / (fit.amplitude / std::sqrt(2.0)) + 1e-30);
    return fit;
}

double ZeroCrossingHz(const std::vector<double> &x, std::size_t begin, std::size_t end, int rate) {
    double first = -1, last = -1;
    long crossings = 0;
    for (std::size_t n = begin + 1; n < end; ++n)
        if (x[n - 1] < 0 && x[n] >= 0) {
            // Linear interpolation between the two samples: -1 followed by 3 crosses a quarter of
            // a sample after n - 1.
            const double t = static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    if (crossings < 2) return 0;
    // N crossings enclose N - 1 periods: three crossings spanning 96 samples at 48000 give 2 *
    // 48000 / 96 = 1000 Hz.
    return static_cast<double>(crossings - 1) * rate / (last - first);
}

double LevelDb(const std::vector<double> &x, std::size_t begin, std::size_t end, double amplitude) {
    double e = 0;
    for (std::size_t n = begin; n < end; ++n) e += x[n] * x[n];
    const double rms = std::sqrt(e / static_cast<double>(end - begin));
    return 20 * std::log10(rms / (amplitude / std::sqrt(2.0)) + 1e-30);
}

}  // namespace resample_test
