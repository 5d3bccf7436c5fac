// libmad over a whole stream in memory: the frames it decoded and every fault it reported.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct TMadVerdict {
    std::size_t Frames = 0;
    std::size_t Samples = 0;  // per channel
    std::string Faults;       // one line per fault, empty for a clean stream
};

TMadVerdict MadDecode(std::span<const std::uint8_t> Mp3);
