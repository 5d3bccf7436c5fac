// Turns the sample frames of a WAVE file into the 16-bit values the encoder library takes, in
// the channel layout of the output: 8 and 16-bit integers exactly, wider integers and floats
// with TPDF dither (floats clipped at full scale first). A mono file for a two-channel output
// is duplicated, a stereo file for a mono output mixed down as (L+R)/2, which cannot clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "WaveReader.h"

// Triangular dither of +-1 LSB peak from a fixed seed, so that a file encodes the same on
// every run.
class TTpdfDither {
public:
    // A value in (-1, 1) whose density is a triangle.
    double Next() {
        FState ^= FState >> 12;
        FState ^= FState << 25;
        FState ^= FState >> 27;
        const std::uint64_t R = FState * 0x2545F4914F6CDD1DULL;
        constexpr double Scale = 1.0 / 4294967296.0;
        return static_cast<double>(R >> 32) * Scale - static_cast<double>(R & 0xFFFFFFFFu) * Scale;
    }

private:
    std::uint64_t FState = 0x9E3779B97F4A7C15ULL;
};

class TSampleConverter {
public:
    TSampleConverter(const TWaveFormat &Format, int OutputChannels);

    // The file's frames are already the library's values: 16-bit with the output's channels.
    bool PassesThrough() const { return FPassThrough; }
    // 16-bit values made from Bytes frames (a partial last frame gives none).
    std::size_t ValuesFor(std::size_t Bytes) const { return Bytes / FBlockAlign * FOutputChannels; }
    // Converts the whole frames of Input into Output, as many as Output holds (it should hold
    // ValuesFor(Input.size())); gives the number of values written.
    std::size_t Convert(std::span<const std::uint8_t> Input, std::span<std::int16_t> Output);

private:
    std::size_t FramesFor(std::span<const std::uint8_t> Input, std::span<std::int16_t> Output) const;
    template <class Decode>
    std::size_t ConvertExact(std::span<const std::uint8_t> Input, std::span<std::int16_t> Output,
                             Decode Sample);
    template <class Decode>
    std::size_t ConvertDithered(std::span<const std::uint8_t> Input, std::span<std::int16_t> Output,
                                Decode Sample);

    TWaveFormat FFormat;
    std::size_t FBlockAlign;
    int FOutputChannels;
    bool FPassThrough;
    TTpdfDither FDither;
};
