// The independent command-line judges of a stream: mp3val, mediainfo and the shared
// frame walker mp3frames.py. Each takes a file on disk.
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

struct FrameWalk {
    bool ok = false;                                  // exit status 0: no fault
    std::string json;                                 // its one line
    long frames = -1;                                 // audio frames (the tag frame not counted)
    long tagFrames = -1;                              // frames field of the Info/Xing tag, -1 without one
    std::string Field(const std::string &key) const;  // raw JSON value of a top-level key
};
// expect: key=value pairs as mp3frames.py --expect takes them
FrameWalk RunMp3Frames(const std::filesystem::path &file,
                       const std::map<std::string, std::string> &expect = {});

std::filesystem::path SharedDir();  // $BRISOLA_SHARED_DIR, asserted to exist

}  // namespace stream_test
