// libebur128 as the judge of the converter's own meter: its true peak of 16-bit or float values.
#pragma once

#include <ebur128.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace library_meter {

inline void AddFrames(ebur128_state *S, const std::vector<std::int16_t> &V, std::size_t Frames) {
    ebur128_add_frames_short(S, V.data(), Frames);
}
inline void AddFrames(ebur128_state *S, const std::vector<float> &V, std::size_t Frames) {
    ebur128_add_frames_float(S, V.data(), Frames);
}

// The highest of the channels' true peaks, linear.
template <typename Sample>
double TruePeak(const std::vector<Sample> &V, int Channels, std::uint32_t Rate) {
    ebur128_state *S = ebur128_init(static_cast<unsigned>(Channels), Rate, EBUR128_MODE_TRUE_PEAK);
    AddFrames(S, V, V.size() / static_cast<std::size_t>(Channels));
    double Most = 0;
    for (int c = 0; c < Channels; ++c) {
        double Peak = 0;
        ebur128_true_peak(S, static_cast<unsigned>(c), &Peak);
        Most = std::max(Most, Peak);
    }
    ebur128_destroy(&S);
    return Most;
}

}  // namespace library_meter
