// Reads the block types out of each granule's side information, independently of the
// encoder: the window sequence is a rule of the stream that decoders do not all check.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "decode.h"

namespace stream_test {

struct GranuleBlocks {
    int blockType[2] = {0, 0};  // per channel: 0 long, 1 start, 2 short, 3 stop; -1 illegal
    bool mixed[2] = {false, false};
    int bits[2] = {0, 0};       // per channel: part2_3_length
};

struct SideInfo {
    std::vector<GranuleBlocks> granules;  // in time order
    std::vector<unsigned> mainDataBegin;  // per frame: bytes its main data reaches back
    // per frame: bits between the end of the last granule-channel with data, the frame's last
    // left aside, and the end of the frame (the decoder's main-data buffer ends there); -1 when
    // only the last has data (an empty one reads nothing)
    std::vector<long> tailAfterInnerGranules;
};

// `firstFrame` is the byte offset of the first audio frame (after an Info/Xing frame);
// `frames` gives each frame's size, as decoded.
SideInfo ReadSideInfo(std::span<const std::uint8_t> mp3, std::size_t firstFrame,
                      const std::vector<FrameHeader> &frames, bool mpeg1, int channels);

// Granule indexes (in the given channel) where the window sequence breaks: a block whose
// right half is short-shaped (start, short) must be followed by one whose left half is (short,
// stop); long and stop must be followed by long or start.
std::vector<std::size_t> SequenceBreaks(const std::vector<GranuleBlocks> &granules, int channel);

}  // namespace stream_test
