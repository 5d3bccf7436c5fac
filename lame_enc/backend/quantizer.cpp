/*
 * Turns spectral lines into the stream's integers and measures the error this leaves. ComputeXr34
 * supplies the 3/4 powers that QuantizeBand scales and truncates; BandNoise rebuilds the
 * magnitudes from the tables, so it must be given the q the band was quantised with.
 * MinExponentFor bounds q from below so that the band's largest magnitude stays codable.
 */
#include "quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernels.h"

namespace lame_enc {
namespace {

constexpr int kGainCount = kMaxExponent - kMinExponent + 1;

struct PowerTables {
    float pow43[kMaxQuantized + 1];
    float step[kGainCount];
    float quant[kGainCount];
    PowerTables() {
        for (int i = 0; i <= kMaxQuantized; ++i) pow43[i] = static_cast<float>(std::pow(double(i), 4.0 / 3.0));
        for (int q = kMinExponent; q <= kMaxExponent; ++q) {
            step[q - kMinExponent] = static_cast<float>(std::pow(2.0, q / 4.0));
            quant[q - kMinExponent] = static_cast<float>(std::pow(2.0, -3.0 * q / 16.0));
        }
    }
};

// Built on first use (thread-safe), constant afterwards.
const PowerTables &Powers() {
    static const PowerTables tables;
    return tables;
}

// Gives a table index, not an exponent: q = 0 maps to 400, and a q outside the range takes the
// nearest end entry.
int Clamp(int q) { return std::clamp(q, kMinExponent, kMaxExponent) - kMinExponent; }

}  // namespace

float Pow43(int magnitude) { return Powers().pow43[magnitude]; }
float StepGain(int q) { return Powers().step[Clamp(q)]; }
float QuantGain(int q) { return Powers().quant[Clamp(q)]; }

LAME_ENC_KERNEL void ComputeXr34(const float *__restrict xr, float *__restrict xr34, float *__restrict root,
                                 int count) {
    for (int i = 0; i < count; ++i) {
        root[i] = std::sqrt(std::fabs(xr[i]));
        xr34[i] = root[i] * std::sqrt(root[i]);
    }
}

LAME_ENC_KERNEL int QuantizeBand(const float *xr, const float *xr34, int begin, int end, int q, int *ix) {
    const float gain = QuantGain(q);
    int maxMag = 0;
    for (int i = begin; i < end; ++i) {
        // Truncating after adding 0.4054 moves the rounding point up to 0.5946: a scaled 0.59
        // becomes 0, 0.60 becomes 1.
        const float v = xr34[i] * gain + 0.4054f;
        const int m = v < 16384.0f ? static_cast<int>(v) : 16384;
        maxMag = std::max(maxMag, m);
        ix[i] = xr[i] < 0.0f ? -m : m;
    }
    return maxMag;
}

LAME_ENC_KERNEL float BandNoise(const float *xr, const int *ix, int begin, int end, int q) {
    const float step = StepGain(q);
    const float *pow43 = Powers().pow43;
    float noise = 0.0f;
    for (int i = begin; i < end; ++i) {
        // A magnitude beyond the table is capped to keep the lookup in bounds; the excess then
        // counts as error.
        const int m = std::min(std::abs(ix[i]), kMaxQuantized);
        const float e = std::fabs(xr[i]) - pow43[m] * step;
        noise += e * e;
    }
    return noise;
}

int MinExponentFor(float maxXr34) {
    if (maxXr34 <= 0.0f) return kMinExponent;
    // maxXr34 * 2^(-3q/16) + 0.4054 <= kMaxQuantized
    const double q = -16.0 / 3.0 * std::log2((kMaxQuantized - 0.4054) / maxXr34);
    // The bound is solved in double while QuantizeBand works with the float table, so q is stepped
    // up until that arithmetic agrees.
    int qi = static_cast<int>(std::ceil(q));
    while (qi < kMaxExponent && maxXr34 * QuantGain(qi) + 0.4054f >= kMaxQuantized + 1.0f) ++qi;
    return std::max(qi, kMinExponent);
}

}  // namespace lame_enc
