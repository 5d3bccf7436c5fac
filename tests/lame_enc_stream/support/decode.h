// libmpg123 reading from memory: the decoded PCM, the frames it decoded and every fault it saw.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stream_test {

// One decoded frame's header as libmpg123 read it.
struct FrameHeader {
    int mode = 0;     // 0 stereo, 1 joint, 2 dual, 3 mono (the header's own numbering)
    int modeExt = 0;  // 2: mid/side on, 1: intensity on
    int kbps = 0;
    int bytes = 0;    // the whole frame, header included
    bool crc = false, copyright = false, privateBit = false, original = false;
};

struct DecodeResult {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> values;  // interleaved
    std::size_t frames = 0;            // audio frames decoded (an Info/Xing frame is not one)
    std::size_t bytesInFrames = 0;     // their sizes summed, headers included
    std::vector<FrameHeader> headers;  // one per decoded frame
    std::size_t errors = 0;            // error results and error reports of the decoder
    std::size_t resyncs = 0;           // times it lost the frame chain and searched again
    std::string messages;              // everything the decoder reported
    long encoderDelay = -1;            // from the Info tag's extension, -1 when absent
    long length = -1;                  // track length in samples the decoder announces

    std::size_t Frames() const { return channels ? values.size() / static_cast<std::size_t>(channels) : 0; }
    bool Clean() const { return errors == 0 && resyncs == 0 && messages.empty(); }
    // one channel as doubles (full scale 1.0); channel 0 for mono
    std::vector<double> Channel(int c) const;
};

// gapless: let the decoder trim the encoder delay and padding the Info tag announces
DecodeResult Decode(std::span<const std::uint8_t> mp3, bool gapless = false);

}  // namespace stream_test
