// Test input files: a canonical 44-byte RIFF/WAVE header (16-bit PCM, 44100 Hz) before the data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Two channels for a block align of 4 or more, else one.
inline std::vector<std::uint8_t> Wave(std::uint16_t BlockAlign, const std::vector<std::uint8_t> &Data) {
    std::vector<std::uint8_t> Out(44 + Data.size());
    auto Le = [&](std::size_t At, std::uint32_t V, int Bytes) {
        for (int i = 0; i < Bytes; ++i) Out[At + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(V >> (8 * i));
    };
    auto Tag = [&](std::size_t At, const char *T) { std::copy_n(T, 4, Out.begin() + static_cast<std::ptrdiff_t>(At)); };
    const std::uint16_t Channels = BlockAlign >= 4 ? 2 : 1;
    Tag(0, "RIFF");
    Le(4, static_cast<std::uint32_t>(36 + Data.size()), 4);
    Tag(8, "WAVE");
    Tag(12, "fmt ");
    Le(16, 16, 4);
    Le(20, 1, 2);
    Le(22, Channels, 2);
    Le(24, 44100, 4);
    Le(28, 44100u * BlockAlign, 4);
    Le(32, BlockAlign, 2);
    Le(34, 16, 2);
    Tag(36, "data");
    Le(40, static_cast<std::uint32_t>(Data.size()), 4);
    std::copy(Data.begin(), Data.end(), Out.begin() + 44);
    return Out;
}
