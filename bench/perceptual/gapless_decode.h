// libmpg123 decoding gaplessly (the Info frame's delay and padding trimmed), so the decode lines
// up with the source sample for sample, as PEAQ needs. Safe to call from several threads.
#pragma once

#include <cstdint>
#include <vector>

#include "signals.h"

namespace perceptual {

// Throws when the decoder reports any fault.
stream_test::Pcm DecodeGapless(const std::vector<std::uint8_t> &mp3);

}  // namespace perceptual
