// Drives the encoder library through its C entry points, in chunks of any size, the way the
// component does: init, chunks, flush, the final Info/Xing frame written over the first frame.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Lame_dll.h"
#include "signals.h"

namespace stream_test {

struct EncodeSettings {
    int rate = 44100;
    int inputRate = 0;  // rate of the PCM passed (0: `rate`); another one is resampled to `rate`
    int mode = 0;  // 0 stereo, 1 joint, 2 dual, 3 mono
    int bitrate = 128;
    int maxBitrate = 320;
    MPEG_QUALITY preset = NORMAL_QUALITY;
    bool vbr = false;
    int vbrQuality = 4;
    bool crc = false;
    bool copyright = false;
    bool original = false;
    bool privateBit = false;
    bool writeVbrHeader = false;
    int mpegVersion = 1;  // informational for the library

    int Channels() const { return mode == 3 ? 1 : 2; }
    bool Mpeg1() const { return rate >= 32000; }
    int SamplesPerFrame() const { return Mpeg1() ? 1152 : 576; }
    std::string Describe() const;
};

// gtest prints a parameter through this
inline void PrintTo(const EncodeSettings &s, std::ostream *os) { *os << s.Describe(); }

BE_CONFIG MakeConfig(const EncodeSettings &s);

struct EncodeResult {
    std::vector<std::uint8_t> mp3;
    std::uint32_t chunkSamples = 0;
    std::uint32_t outBufferSize = 0;
    std::uint32_t largestWrite = 0;  // largest count one call reported, chunks and flush
    std::size_t calls = 0;
    std::uint32_t tagFrameBytes = 0;  // 0 when the library gave no Info/Xing frame
};

// Owns an open stream; closes it on destruction.
class EncoderStream {
public:
    explicit EncoderStream(const EncodeSettings &s);  // throws with the code when refused
    ~EncoderStream();
    EncoderStream(const EncoderStream &) = delete;
    EncoderStream &operator=(const EncoderStream &) = delete;

    // Passes `count` values (all channels) in one call; appends what the library wrote.
    void Encode(const std::int16_t *values, std::uint32_t count);
    // Flushes and writes the final Info/Xing frame over the first frame. Returns the stream.
    EncodeResult Finish();
    std::uint32_t Handle() const { return handle_; }
    std::uint32_t ChunkSamples() const { return result_.chunkSamples; }
    std::uint32_t OutBufferSize() const { return result_.outBufferSize; }

private:
    void Take(std::uint32_t bytes);
    std::uint32_t handle_ = 0;
    std::vector<std::uint8_t> out_;
    EncodeResult result_;
};

// Encodes the whole input, `chunkValues` sample values per call (0: the library's ChunkSamples).
EncodeResult Encode(const EncodeSettings &s, const Pcm &pcm, std::size_t chunkValues = 0);

}  // namespace stream_test
