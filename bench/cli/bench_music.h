// The converter benchmarks' source: a few drifting partials over quiet noise, different per
// file (real work for the model), as interleaved 16-bit stereo and as a WAVE file of it.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bench_music {

// NoiseSeed: the noise's start, on which Seed is added (each benchmark keeps its own files).
inline std::vector<std::int16_t> Music(double Seconds, unsigned Seed, std::uint32_t Rate,
                                       std::uint32_t NoiseSeed) {
    const auto Frames = static_cast<std::uint32_t>(Seconds * Rate);
    std::vector<std::int16_t> Values;
    Values.reserve(2 * static_cast<std::size_t>(Frames));
    std::uint32_t Noise = NoiseSeed + Seed;
    for (std::uint32_t i = 0; i < Frames; ++i) {
        const double t = static_cast<double>(i) / Rate;
        for (int c = 0; c < 2; ++c) {
            double V = 0;
            for (int k = 1; k <= 4; ++k)
                V += 0.12 / k *
                     std::sin(2 * M_PI * (110.0 * (k + Seed % 5) + 3 * c) * t * (1 + 0.001 * std::sin(t)));
            Noise = Noise * 1664525u + 1013904223u;
            V += 0.02 * (static_cast<double>(Noise >> 8) / (1u << 24) - 0.5);
            Values.push_back(static_cast<std::int16_t>(std::lrint(32767 * V)));
        }
    }
    return Values;
}

inline void Le(std::ofstream &Out, std::uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out.put(static_cast<char>(V >> (8 * i)));
}

inline void WriteWave(const std::filesystem::path &Path, const std::vector<std::int16_t> &Values,
                      std::uint32_t Rate) {
    const auto Frames = static_cast<std::uint32_t>(Values.size() / 2);
    std::ofstream Out(Path, std::ios::binary);
    Out.write("RIFF", 4);
    Le(Out, 36 + Frames * 4, 4);
    Out.write("WAVEfmt ", 8);
    for (const auto &[V, Bytes] :
         {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {Rate, 4}, {Rate * 4, 4}, {4u, 2}, {16u, 2}})
        Le(Out, V, Bytes);
    Out.write("data", 4);
    Le(Out, Frames * 4, 4);
    std::vector<char> Block;
    Block.reserve(Values.size() * 2);
    for (const std::int16_t S : Values) {
        Block.push_back(static_cast<char>(S & 0xFF));
        Block.push_back(static_cast<char>((S >> 8) & 0xFF));
    }
    Out.write(Block.data(), static_cast<std::streamsize>(Block.size()));
}

}  // namespace bench_music
