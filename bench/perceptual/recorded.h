// Recorded material: excerpts of recordings that Debian packages ship (Ogg/Vorbis, FLAC or PCM
// WAVE), named in a list (recorded_items.txt; short ones joined with +, layers mixed with &) and
// read only where installed
// (get_recorded_material.sh), resampled to the rate the list asks for.
#pragma once

#include <string>
#include <vector>

#include "material.h"

namespace perceptual {

struct Recorded {
    std::vector<Item> items;
    std::vector<std::string> absent;  // names whose file is not installed
};

// Whether this build can read recordings at all (libvorbisfile, libFLAC and libsoxr were found).
bool CanReadRecordings();

// `seconds` from each item's start, stereo 16-bit (a mono recording on both channels).
Recorded RecordedMaterial(const std::string &listPath, double seconds);

}  // namespace perceptual
