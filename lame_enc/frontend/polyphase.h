// Polyphase analysis filter bank: 32 subbands, one output sample per subband for every 32 input
// samples. Input in int16 scale; the 1/32768 that brings it to full scale 1.0 is folded into
// the window, so the subband samples are in the scale the MDCT stage expects.
// Delay: subband sample t of a granule is centred about 225 input samples before the newest
// input sample it has seen (the window is 512 taps long, centred on tap 256).
#pragma once

#include <array>

namespace lame_enc::frontend {

constexpr int kSubbands = 32;
constexpr int kSubbandSamples = 18;  // per granule

using SubbandGranule = std::array<std::array<float, kSubbands>, kSubbandSamples>;  // [t][k]

class PolyphaseAnalysis {
public:
    PolyphaseAnalysis();
    // Filters the next 576 input samples into 18 x 32 subband samples.
    void Granule(const float *pcm, SubbandGranule &out);

private:
    std::array<float, 512> window_{};  // reversed, pre-scaled: applies to samples oldest first
    std::array<float, 480 + 576> history_{};  // 480 older samples, then the granule
};

}  // namespace lame_enc::frontend
