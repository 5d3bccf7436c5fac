// The ID3 tag of an output: from the command line, else from the WAVE file's LIST/INFO.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Options.h"

// ID3v2 frame id (TIT2, TPE1, ...) and its text.
struct TagFields {
    std::vector<std::pair<std::string, std::string>> Frames;
    bool Id3v1 = false;
    bool Empty() const { return Frames.empty(); }
};

// The command line's fields over the INFO strings of the source (ids INAM, IART, ...).
TagFields MergedTags(const TagOptions &Options, const std::map<std::string, std::string> &Info);

// An ID3v2.4 tag (and an ID3v1 copy when asked) into an MP3 file; nothing when there are no
// fields. Raises, naming Shown, when the file cannot be rewritten.
void WriteTags(const std::string &Mp3File, const TagFields &Fields, const std::string &Shown);
