// The K-weighting of ITU-R BS.1770: a high shelf of about +4 dB above some 1.7 kHz (the head's
// effect on what reaches the ear) then a high-pass near 38 Hz, as two biquads. The standard
// gives their coefficients at 48 kHz; for any rate they are made from the analogue filters
// those coefficients come from, by the bilinear transform.
#pragma once

#include <cstddef>
#include <cstdint>

// y = B0 x + B1 x1 + B2 x2 - A1 y1 - A2 y2 (a0 = 1).
struct Biquad {
    double B0, B1, B2, A1, A2;
};

// Below this the shelf's corner (1.7 kHz) comes too near half the rate.
constexpr double MinimumKWeightingRate = 8000;

Biquad PreFilter(double Rate);
Biquad RlbHighPass(double Rate);

// Each channel a chain of its own; the values of a chain carry over from one call to the next.
class KWeighting {
public:
    // Channels: 1 or 2.
    KWeighting(int Channels, double Rate);

    // Filters Count interleaved frames; the sum of the squares of the weighted values, over
    // all frames and channels.
    double Energy(const float *Frames, std::size_t Count);

private:
    struct Chain {
        double X1 = 0, X2 = 0, V1 = 0, V2 = 0, W1 = 0, W2 = 0;
    };
    int FChannels;
    Biquad FShelf, FHighPass;
    Chain FChains[2];
};
