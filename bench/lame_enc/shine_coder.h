// The comparison encoder, Debian's libshine, through its public header only.
#pragma once

#include <cstdint>
#include <vector>

#include "signals.h"

namespace bench {

// CBR at `kbps`, stereo (or mono for one channel); the input's rate.
std::vector<std::uint8_t> EncodeWithShine(const stream_test::Pcm &pcm, int kbps);

}  // namespace bench
