// Whether an output that exists is a finished one of this batch, for --skip-existing: a whole
// MP3 (every frame header read to the file's end, the Info frame's counts matching), not older
// than its source, and made with the settings these options give for its source, which every
// output records in a TXXX frame.
#pragma once

#include <string>

#include "Options.h"

// The TXXX frame's description.
inline constexpr const char *SettingsFrame = "BRISOLA_SETTINGS";

// Empty when Output is done; else why not, e.g. "it is older than its source".
std::string WhyNotDone(const std::string &Output, const std::string &Source, const ConverterOptions &O);

// Why the MP3 file is not whole, empty when it is: its frames walked from the first to the end
// (an ID3v2 tag before them and an ID3v1 tag after them allowed), their count and bytes the
// Info frame's when there is one.
std::string WhyNotWhole(const std::string &Mp3);
