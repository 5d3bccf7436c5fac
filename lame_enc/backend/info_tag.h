// The Xing/Info tag frame at the head of a stream: frame and byte counts, a 100-entry seek table
// and the gapless block (encoder delay, end padding). The stream starts with a placeholder tag
// (no counts); once the stream is flushed the final content replaces it.
#pragma once

#include <cstdint>
#include <vector>

#include "stream_format.h"

namespace lame_enc {

// Byte offsets of frames, sampled at a stride that doubles when the table fills, so a stream of
// any length is indexed in constant memory.
class SeekIndex {
public:
    void Add(int frameBytes);
    long long Frames() const { return frames_; }
    long long Bytes() const { return bytes_; }
    // Byte offset (from the first audio frame) of the frame where `fraction` of the frames lie behind.
    long long OffsetAt(double fraction) const;

private:
    static constexpr int kSlots = 512;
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
    const SeekIndex *index = nullptr;  // null: placeholder without counts
};

// The bit rate whose frame holds the tag: the stream's own for CBR if it is large enough.
int InfoTagBitrate(const StreamFormat &f, int preferredKbps);

std::vector<std::uint8_t> BuildInfoTagFrame(const StreamFormat &f, int kbps, const InfoTagFields &fields);

}  // namespace lame_enc
