// Quantizer: xr (decoder scale) to the integers the stream carries, and the noise that results.
// ix = nint(|xr|^(3/4) * 2^(-3q/16) - 0.0946), the standard's rounding, so that the decoder's
// |ix|^(4/3) * 2^(q/4) comes back close to |xr|. Powers come from tables built once per process
// (constant data): |ix|^(4/3) for every codable magnitude and 2^(q/4), 2^(-3q/16) for every q.
#pragma once

#include "granule.h"

namespace lame_enc {

constexpr int kMinExponent = -400;  // lowest q the tables cover
constexpr int kMaxExponent = 100;

float Pow43(int magnitude);        // 0 .. kMaxQuantized
float StepGain(int q);             // 2^(q/4)
float QuantGain(int q);            // 2^(-3q/16)

// |x|^(3/4) of every line, the quantizer's input, and |x|^(1/2) on the way.
void ComputeXr34(const float *xr, float *xr34, float *root, int count);

// Quantizes lines [begin, end) with exponent q into ix (signed, sign of xr). Returns the
// largest magnitude; a result above kMaxQuantized means the band cannot be coded at this q.
int QuantizeBand(const float *xr, const float *xr34, int begin, int end, int q, int *ix);

// Sum of squared reconstruction errors of lines [begin, end).
float BandNoise(const float *xr, const int *ix, int begin, int end, int q);

// The lowest q at which a band whose largest |xr|^(3/4) is `maxXr34` still codes.
int MinExponentFor(float maxXr34);

}  // namespace lame_enc
