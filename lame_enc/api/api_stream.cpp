/*
 * Feeds the encoder from calls of varying length and hands its output back in pieces of bounded
 * size. Encoded bytes pass through queue_, from which each call drains at most outBufferSize_
 * bytes. Encode may be called repeatedly, then Deinit flushes, and only after that does InfoTag
 * succeed. One mutex serialises the three.
 */
#include "api_stream.h"

#include "Lame_dll.h"

#include <algorithm>
#include <cstring>

namespace lame_enc {

ApiStream::ApiStream(const EncoderSettings &settings, int inputRate)
    : settings_(settings), encoder_(settings, inputRate) {
    const int channels = settings.format.channels;
    const int outputRate = settings.format.sampleRate;
    // Frames one call can hand the encoder: the call's own, and when resampling what the
    // converter held back from earlier calls (all of which also bounds the flush's share).
    long long frames = static_cast<long long>(kMaxValuesPerCall) / channels + 1;
    // An input rate of 0 means no resampling, just like a rate equal to the output's; the frame
    // count then stands as it is.
    if (inputRate != 0 && inputRate != outputRate)
        frames = Resampler::MaxOutputFrames(inputRate, outputRate, frames);
    outBufferSize_ =
        static_cast<std::uint32_t>(StreamEncoder::OutputBound(settings, static_cast<int>(frames)));
    queue_.reserve(outBufferSize_);
    // The extra place is for the value carried over from the previous call.
    interleave_.reserve(kMaxValuesPerCall + 1);
}

// With Layer III's 1152 samples per MPEG-1 frame and 576 at the lower rates, both cases give 9216,
// and 9216 x 4 = 36864 fits 16 bits.
std::uint32_t ApiStream::ChunkSamples() const {
    // A multiple of the frame length that keeps chunk bytes (x 4 at most) within 16 bits.
    return static_cast<std::uint32_t>(settings_.format.SamplesPerFrame() * (settings_.format.mpeg1 ? 8 : 16));
}

// The output must have room for outBufferSize_ bytes, as no capacity is passed in. Bytes beyond
// that stay queued, in order, for the next call.
std::uint32_t ApiStream::Drain(std::uint8_t *output) {
    const std::size_t n = std::min<std::size_t>(queue_.size(), outBufferSize_);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (n) std::memcpy(output, queue_.data(), n);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<std::uint32_t>(n);
}

std::uint32_t ApiStream::Encode(std::uint32_t count, const std::int16_t *samples, std::uint8_t *output,
                                std::uint32_t *encodedBytes) {
    std::lock_guard lock(mutex_);
    if (!encodedBytes || !output || (count > 0 && !samples)) return BE_ERR_INVALID_ARGUMENT;
    *encodedBytes = 0;
    if (count > kMaxValuesPerCall || encoder_.Flushed()) return BE_ERR_INVALID_ARGUMENT;
    if (settings_.format.channels == 1) {
        encoder_.Encode(samples, static_cast<int>(count), queue_);
    } else {
        interleave_.clear();
        if (hasCarry_) interleave_.push_back(carry_);
        interleave_.insert(interleave_.end(), samples, samples + count);
        // Stereo values must reach the encoder in pairs. Two calls of three values each encode one
        // frame and carry a value, then join it to the next three for two frames with nothing left
        // over.
        hasCarry_ = interleave_.size() % 2 != 0;
        if (hasCarry_) {
            carry_ = interleave_.back();
            interleave_.pop_back();
        }
        encoder_.Encode(interleave_.data(), static_cast<int>(interleave_.size() / 2), queue_);
    }
    *encodedBytes = Drain(output);
    return BE_ERR_SUCCESSFUL;
}

std::uint32_t ApiStream::Deinit(std::uint8_t *output, std::uint32_t *flushBytes) {
    std::lock_guard lock(mutex_);
    if (!flushBytes || !output) return BE_ERR_INVALID_ARGUMENT;
    *flushBytes = 0;
    // A value left from an odd count has no partner; its frame is completed with silence.
    if (hasCarry_ && !encoder_.Flushed()) {
        const std::int16_t pair[2] = {carry_, 0};
        encoder_.Encode(pair, 1, queue_);
        hasCarry_ = false;
    }
    encoder_.Flush(queue_);
    *flushBytes = Drain(output);
    return BE_ERR_SUCCESSFUL;
}

std::uint32_t ApiStream::InfoTag(std::uint8_t *frame, std::uint32_t capacity, std::uint32_t *frameBytes) {
    std::lock_guard lock(mutex_);
    if (!frameBytes) return BE_ERR_INVALID_ARGUMENT;
    *frameBytes = 0;
    if (!encoder_.Flushed()) return BE_ERR_INVALID_ARGUMENT;
    const std::vector<std::uint8_t> tag = encoder_.InfoTagFrame();
    // Having no tag is a success with zero bytes, tested before the buffer so that a null frame is
    // accepted in that case.
    if (tag.empty()) return BE_ERR_SUCCESSFUL;
    if (!frame || capacity < tag.size()) return BE_ERR_INVALID_ARGUMENT;
    std::memcpy(frame, tag.data(), tag.size());
    *frameBytes = static_cast<std::uint32_t>(tag.size());
    return BE_ERR_SUCCESSFUL;
}

}  // namespace lame_enc
