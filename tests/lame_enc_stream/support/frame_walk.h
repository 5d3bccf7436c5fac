// Our own frame walker: reads an MP3 file header by header with no help from the encoder's
// code. Faults: lost sync or bytes between frames, a cut last frame, a reserved or free-format
// header field, version or rate changing midway, a wrong CRC-16, an Info/Xing tag whose counts
// disagree with the stream, and header fields other than expected (the protection, copyright,
// original and private bits in the tag frame too).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace stream_test {

struct FrameWalk {
    bool ok = false;      // no fault
    std::string json;     // the whole verdict as one JSON line
    long frames = -1;     // audio frames (the tag frame not counted)
    long tagFrames = -1;  // frames field of the Info/Xing tag, -1 without one
    std::vector<std::string> faults;
    std::string Field(const std::string &key) const;  // raw JSON value of a top-level key
};

// expect: version=1|2 rate=N mode=stereo|joint|dual|mono crc copyright original private
// (0|1) bitrate=kbit/s (every frame) xing=0|1
FrameWalk WalkFrames(const std::filesystem::path &file,
                     const std::map<std::string, std::string> &expect = {});

}  // namespace stream_test
