// Turns the sample frames of a WAVE file into the 16-bit values the encoder library takes, in
// the channel layout of the output: 8 and 16-bit integers exactly, wider integers and floats
// with TPDF dither (floats clipped at full scale first). A mono file for a two-channel output
// is duplicated, a stereo file for a mono output mixed down as (L+R)/2, which cannot clip; 3 to
// 8 channels are mixed down by their speakers (Downmix.h), dithered whatever their width and
// clipped at full scale.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "WaveReader.h"

// Triangular dither of +-1 LSB peak from a fixed seed, so that a file encodes the same on
// every run. Four xorshift generators step side by side, which lets the compiler run them in
// one vector register.
class TTpdfDither {
public:
    // Fills Out with values in (-1, 1) LSB whose density is a triangle; in floats of an LSB,
    // or in integers of 1/256 LSB.
    void Fill(std::span<float> Out);
    void Fill(std::span<std::int32_t> Out);

private:
    template <class Value, class Make>
    void FillWith(std::span<Value> Out, Make Value16);

    std::array<std::uint32_t, 4> FState = {0x9E3779B9u, 0x7F4A7C15u, 0xF39CC060u, 0x5CEDC834u};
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
    template <class Decode>
    std::size_t ConvertMixed(std::span<const std::uint8_t> Input, std::span<std::int16_t> Output,
                             Decode Sample);

    TWaveFormat FFormat;
    std::size_t FBlockAlign;
    int FOutputChannels;
    bool FPassThrough;
    std::vector<float> FGains;  // for 3 to 8 channels: Gains[channel * outputs + output]
    template <class Value>
    auto &DitherFor() {
        if constexpr (std::is_integral_v<Value>)
            return FFineDither;
        else
            return FDitherValues;
    }

    TTpdfDither FDither;
    // One per value of the chunk in hand: for floats in LSB, for wide integers in 1/256 LSB.
    std::vector<float> FDitherValues;
    std::vector<std::int32_t> FFineDither;
};
