// The encoder settings the ODG table grades: CBR at a rate, mode and preset, or a VBR quality
// (HIGH, joint stereo, 32..320 kbit/s); named like "128jH", "192sH", "96jN", "q4".
#pragma once

#include <string>
#include <vector>

#include "Lame_dll.h"
#include "encode.h"

namespace perceptual {

struct Setting {
    std::string name;
    int kbps = 128;  // CBR rate; unused for VBR
    int mode = 1;    // 0 stereo, 1 joint
    MPEG_QUALITY preset = HIGH_QUALITY;
    int vbrQuality = -1;  // -1: CBR

    bool Vbr() const { return vbrQuality >= 0; }
    stream_test::EncodeSettings For(int rate) const;
};

// A name as above, or a group: "table" (128/96/192 joint HIGH and NORMAL, 192 stereo HIGH),
// "vbr" (q0..q9 and CBR HIGH joint from 64 to 320 kbit/s to compare them with). Throws on
// anything else.
std::vector<Setting> ParseSettings(const std::string &commaList);

}  // namespace perceptual
