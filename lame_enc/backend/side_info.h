// Frame header and side information: the fixed-position part of every frame, with the CRC-16
// word when the stream is protected. The main data follows elsewhere (see frame_writer.h).
#pragma once

#include <cstdint>
#include <vector>

#include "granule.h"
#include "stream_format.h"

namespace lame_enc {

struct FrameSide {
    int bitrateIndex = 0;
    int padding = 0;
    bool midSide = false;
    int mainDataBegin = 0;
    int scfsi[2][4] = {};
    const GranuleChannel *gr[2][2] = {};  // [granule][channel]
};

// Header, optional CRC word and side information, ready to put in front of the main data.
std::vector<std::uint8_t> WriteHeaderAndSide(const StreamFormat &f, const FrameSide &s, bool protect);

// Just the four header bytes (the Info tag frame uses them alone).
void WriteHeader(const StreamFormat &f, int bitrateIndex, int padding, bool midSide, bool protect,
                 std::uint8_t out[4]);

}  // namespace lame_enc
