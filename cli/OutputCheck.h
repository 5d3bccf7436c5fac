// Whether an output that exists is a finished one of this batch, for --skip-existing: a whole
// MP3 (every frame header read to the file's end, the Info frame's counts matching), not older
// than its source, and made with the settings these options give for its source, which every
// output records in a TXXX frame.
#pragma once

#include <cstdint>
#include <string>

#include "Options.h"

// The TXXX frame's description.
inline constexpr const char *SettingsFrame = "BRISOLA_SETTINGS";

// Empty when Output is done; else why not, e.g. "it is older than its source". SourceFrames:
// the samples of the source it was made of (a track of an image), 0 for the whole source.
std::string WhyNotDone(const std::string &Output, const std::string &Source, const ConverterOptions &O,
                       std::uint64_t SourceFrames = 0);

// What the frame walk found of the audio: its frames (the Info frame not counted) and the
// samples each one holds.
struct Mp3Frames {
    std::uint64_t Audio = 0;
    std::uint32_t Samples = 1152;
};

// Why the MP3 file is not whole, empty when it is: its frames walked from the first to the end
// (an ID3v2 tag before them and an ID3v1 tag after them allowed), their count and bytes the
// Info frame's when there is one.
std::string WhyNotWhole(const std::string &Mp3, Mp3Frames *Found = nullptr);
