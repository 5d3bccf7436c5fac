// The true peak: the values oversampled (4 times below 96 kHz, twice below 192 kHz) by a
// Hann-windowed sinc of 12 taps a phase, as libebur128's true-peak mode does, the highest
// magnitude of them and of the values themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TruePeak {
public:
    TruePeak(int Channels, std::uint32_t Rate);

    // Where the next Count interleaved frames are to be written; Add measures them.
    float *Room(std::size_t Count);
    void Add(std::size_t Count);
    // The values after the last are silence, as a player's are.
    double Finish();

    static constexpr int Taps = 12;
    // The taps by the six pairs that mirror each other: of the half-way phase, and the sum and
    // the difference (halved) of the quarter's and the three quarters' (zero when 2x).
    struct Pairs {
        float Middle[6], Sum[6], Difference[6];
    };

private:
    std::size_t Channels() const { return static_cast<std::size_t>(FChannels); }

    int FChannels, FFactor;
    Pairs FPairs{};
    double FBound = 1;  // the most any phase can give, over the largest value under its taps
    double FPeak = 0;
    std::vector<float> FValues;  // the last Taps - 1 frames measured, then the room
    std::vector<float> FMost;    // the largest magnitude of each block of frames
};
