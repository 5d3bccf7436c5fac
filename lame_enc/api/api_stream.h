// What a handle stands for: an encoder stream, the output that did not fit the caller's buffer
// yet, and a sample value left over from an odd count for two channels.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/stream_encoder.h"

namespace lame_enc {

class ApiStream {
public:
    // `inputRate`: the rate of the caller's PCM (0: the stream's own).
    ApiStream(const EncoderSettings &settings, int inputRate);

    std::uint32_t OutBufferSize() const { return outBufferSize_; }
    // Sample frames of input per chunk (the same whatever the input rate).
    std::uint32_t ChunkSamples() const;

    // The entry points' work, under the stream's own lock; they return BE_ERR_* codes.
    std::uint32_t Encode(std::uint32_t count, const std::int16_t *samples, std::uint8_t *output,
                         std::uint32_t *encodedBytes);
    std::uint32_t Deinit(std::uint8_t *output, std::uint32_t *flushBytes);
    std::uint32_t InfoTag(std::uint8_t *frame, std::uint32_t capacity, std::uint32_t *frameBytes);

    static constexpr std::uint32_t kMaxValuesPerCall = 32767;

private:
    std::uint32_t Drain(std::uint8_t *output);

    std::mutex mutex_;
    EncoderSettings settings_;
    StreamEncoder encoder_;
    std::vector<std::uint8_t> queue_;  // encoded, not yet handed out
    std::vector<std::int16_t> interleave_;
    std::int16_t carry_ = 0;
    bool hasCarry_ = false;
    std::uint32_t outBufferSize_ = 0;
};

}  // namespace lame_enc
