// The independent command-line judges of a stream: mp3val, mediainfo and, when given, an
// outside frame walker. Each takes a file on disk.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace stream_test {

struct Mp3valVerdict {
    bool clean = false;  // ran, and reported no problem
    std::string report;  // its whole output
};
Mp3valVerdict RunMp3val(const std::filesystem::path &file);

struct MediaInfo {
    bool ok = false;
    double durationMs = -1;
    long samplingCount = -1;
    long frameCount = -1;
    std::string bitRateMode;
    std::string raw;
};
MediaInfo RunMediaInfo(const std::filesystem::path &file);

// An outside frame walker (mp3frames.py) run as an extra judge when the build was given one
// (BRISOLA_SHARED_DIR); the suite's own walker is WalkFrames (frame_walk.h).
struct OutsideVerdict {
    bool ran = false;    // a walker was given and found
    bool ok = false;     // it ran and found no fault
    std::string output;  // its one line, or why it did not run
};
// expect: key=value pairs as WalkFrames takes them
OutsideVerdict RunOutsideFrameWalker(const std::filesystem::path &file,
                                     const std::map<std::string, std::string> &expect = {});

}  // namespace stream_test
