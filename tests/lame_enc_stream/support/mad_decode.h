// libmad and JLayer as second and third decoders: the same result record as libmpg123's
// wrapper, so their output can be held against each other sample by sample.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "decode.h"

namespace stream_test {

// libmad (fixed point), in process; samples rounded to 16 bits. Recoverable errors are counted.
DecodeResult DecodeWithMad(std::span<const std::uint8_t> mp3);

// JLayer (pure Java) through a small program run by `java`; nullopt when Java or JLayer is
// absent (the reason in `why`). Samples are taken before JLayer's own 16-bit conversion, which
// scales by 32700 and truncates, and rounded at full scale 32768 like the others.
std::optional<DecodeResult> DecodeWithJLayer(std::span<const std::uint8_t> mp3, std::string &why);

}  // namespace stream_test
