// Measures a resampled tone: its frequency from the zero crossings, and a least-squares fit at
// the frequency it should have (amplitude, time offset, and what is left over).
#pragma once

#include <cstddef>
#include <vector>

namespace resample_test {

struct ToneFit {
    double amplitude = 0;      // of the fitted sine
    double offsetSamples = 0;  // how late the fitted sine is against sin(2 pi f n / rate)
    double residualDb = 0;     // RMS of everything else against the sine's RMS
};

// x[begin .. end) holds sin(2 pi hz n / rate) (scaled) and whatever else came along.
ToneFit FitTone(const std::vector<double> &x, std::size_t begin, std::size_t end, double hz, int rate);
// Mean frequency over x[begin .. end) from its first and last rising zero crossing.
double ZeroCrossingHz(const std::vector<double> &x, std::size_t begin, std::size_t end, int rate);
// RMS of x[begin .. end) against `reference`'s RMS as a sine amplitude, in dB.
double LevelDb(const std::vector<double> &x, std::size_t begin, std::size_t end, double amplitude);

}  // namespace resample_test
