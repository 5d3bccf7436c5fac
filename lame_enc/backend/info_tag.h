// The Xing/Info tag frame at the head of a stream: frame and byte counts, a 100-entry seek table
// and the gapless block (encoder delay, end padding). The stream starts with a placeholder tag
// (no counts); once the stream is flushed the final content replaces it.
#pragma once

#include <cstdint>
#include <vector>

#include "stream_format.h"

namespace lame_enc {

// Byte offsets of frames, held for every frame up to kSlots frames and at a stride that doubles
// each time the table fills after that, so a stream of any length is indexed in constant memory.
class SeekIndex {
public:
    void Add(int frameBytes);
    long long Frames() const { return frames_; }
    long long Bytes() const { return bytes_; }
    // Byte offset (from the first audio frame) of frame `frame` (0 <= frame <= Frames()): exact
    // for a held frame, between two held ones interpolated by frame count. At the stride of a
    // stream of N frames (N / 2048 at most) that is off by a part of N / 2048 frames' bytes.
    long long OffsetOf(long long frame) const;

private:
    static constexpr int kSlots = 4096;
    long long offsets_[kSlots] = {};
    int used_ = 0;
    long long stride_ = 1;
    long long frames_ = 0;
    long long bytes_ = 0;
};

struct InfoTagFields {
    bool vbr = false;
    int kbps = 0;            // informational bit rate (CBR rate or VBR minimum)
    int lowpassHz = 0;
    int encoderDelay = 0;
    int endPadding = 0;
    int quality = 0;         // 0..100
    std::uint16_t musicCrc = 0;  // of the audio frames (after the tag frame), as Crc16Reflected
    const SeekIndex *index = nullptr;  // null: placeholder without counts
};

// The bit rate whose frame holds the tag: the stream's own for CBR if it is large enough. In a
// stream with CRC the tag frame is protected like the others.
int InfoTagBitrate(const StreamFormat &f, int preferredKbps);

std::vector<std::uint8_t> BuildInfoTagFrame(const StreamFormat &f, int kbps, const InfoTagFields &fields);

}  // namespace lame_enc
