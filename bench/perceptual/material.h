// The test material: generated in code, stereo 44.1 kHz, a few seconds each.
#pragma once

#include <string>
#include <vector>

#include "signals.h"

namespace perceptual {

struct Item {
    std::string name;
    stream_test::Pcm pcm;
};

std::vector<Item> Material(double seconds);

// Attack onsets (sample frames) of a signal: a 256-sample block at least 10 dB above the 46 ms
// before it and louder than -45 dBFS, no closer than 100 ms to the previous onset.
std::vector<std::size_t> Onsets(const std::vector<double> &mono);

}  // namespace perceptual
