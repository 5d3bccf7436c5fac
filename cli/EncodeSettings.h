// The settings a file is encoded with: the options after their defaults for its source and the
// library's moves (a bit rate its sample rate cannot carry, a maximum below the minimum). Its
// output records them, so that a later --skip-existing compares what was used, not how the
// options were spelled.
#pragma once

#include <cstdint>
#include <string>

#include "Options.h"
#include "WaveReader.h"

struct EncodeSettings {
    std::uint32_t Rate;  // of the MP3 stream
    TLameMode Mode;
    std::uint32_t Bitrate;  // asked of the library (VBR: the lowest)
};

EncodeSettings SettingsFor(const TWaveFormat &F, const ConverterOptions &O);

// In one line, the values the stream is written with: what makes two runs give the same MP3.
std::string SettingsText(const TWaveFormat &F, const ConverterOptions &O);

// Why a recorded line cannot be compared with SettingsText's (an older form that named defaults,
// "bitrate=default", instead of the values used); empty when it can.
std::string WhyNotComparable(const std::string &Recorded);
