// What a source file says about itself before it is converted.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SourceFormat {
    bool Wave = false;
    std::uint32_t Rate = 0;
    std::uint16_t Channels = 0;
    std::uint64_t DataBytes = 0;  // of audio: the data chunk, or the whole of a raw file
    std::uint16_t BytesPerFrame = 0;
    // The LIST/INFO strings by their four-letter id (INAM, IART, ...), in file order.
    std::vector<std::pair<std::string, std::string>> Info;

    double Seconds() const {
        return Rate && BytesPerFrame ? static_cast<double>(DataBytes) / BytesPerFrame / Rate : 0;
    }
};

// Reads the header of a file. Raises the platform's open error when it cannot be read.
SourceFormat ProbeSource(const std::string &Path);
