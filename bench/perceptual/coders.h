// The coders under test: our library through its C entry points, and the comparison encoder
// through its public header; both decoded by libmpg123.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "signals.h"

namespace perceptual {

struct Coder {
    std::string name;
    std::function<std::vector<std::uint8_t>(const stream_test::Pcm &, int kbps)> encode;
};

Coder Ours(std::string name, int preset, int mode);
Coder Shine();

// The decoded channels of `pcm` through `coder`, shifted by `lag` samples so sample i matches
// the source's sample i. lag < 0: found by cross-correlation (use a signal that never repeats).
struct Decoded {
    std::vector<std::vector<double>> channels;
    long lag = 0;
};
Decoded Through(const Coder &coder, const stream_test::Pcm &pcm, int kbps, long lag);

}  // namespace perceptual
