// Reading the caller's configuration record: which fields are read, which values are refused,
// and which are moved to the nearest one the stream can carry.
#pragma once

#include <cstdint>

#include "Lame_dll.h"
#include "core/encoder_settings.h"

namespace lame_enc {

// Bytes of BE_CONFIG that the library reads (up to and including nVBRQuality).
constexpr std::uint32_t kConfigBytesRead = 76;

// Input rates a stream resamples from to one of its own rates.
constexpr std::uint32_t kMinInputRate = 8000, kMaxInputRate = 192000;

// Fills `out` and `inputRate` (the rate of the caller's PCM) from the record; returns
// BE_ERR_SUCCESSFUL or the code of the refusal.
std::uint32_t ReadConfig(const BE_CONFIG &config, EncoderSettings &out, int &inputRate);

}  // namespace lame_enc
