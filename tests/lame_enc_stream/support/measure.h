// Measurements on decoded audio: alignment by cross-correlation, levels, spectra, bandwidth.
// Signals are doubles with full scale 1.0.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace stream_test {

std::vector<double> ToDouble(const std::vector<std::int16_t> &interleaved, int channels, int channel);
std::vector<double> MonoMix(const std::vector<std::int16_t> &interleaved, int channels);

void Fft(std::vector<std::complex<double>> &a);  // in place, size a power of two

// The lag (in samples, 0..maxLag) at which `decoded` best matches `source` delayed by it.
long BestLag(const std::vector<double> &source, const std::vector<double> &decoded, long maxLag);

// Pearson correlation of source[i] with decoded[i + lag] over their overlap.
double Correlation(const std::vector<double> &source, const std::vector<double> &decoded, long lag);
// 10 log10(source energy / error energy) over the overlap, decoded shifted by lag
double SnrDb(const std::vector<double> &source, const std::vector<double> &decoded, long lag);

double RmsDb(const std::vector<double> &x, std::size_t begin,
             std::size_t end);  // dBFS of a sine's RMS = peak dB - 3

// Magnitude spectrum of x[begin .. begin + n) (n a power of two) with a 4-term Blackman-Harris
// window, scaled so a sine of amplitude A peaks at A. Bin k is k * rate / n Hz.
std::vector<double> AmplitudeSpectrum(const std::vector<double> &x, std::size_t begin, std::size_t n);
// Mean power spectrum over the whole signal in frames of n (Welch), same scaling squared.
std::vector<double> PowerSpectrum(const std::vector<double> &x, std::size_t n);

// Peak frequency of an amplitude spectrum, refined by parabolic interpolation.
double PeakHz(const std::vector<double> &spectrum, int rate, std::size_t n);

// Energy per band of `bandHz` width from a power spectrum of frame size n.
std::vector<double> BandEnergies(const std::vector<double> &power, int rate, std::size_t n, double bandHz);

// Highest frequency up to which the decoded power keeps within `dropDb` of the source's, in
// bands of 250 Hz (the upper edge of the highest band that does).
double BandwidthHz(const std::vector<double> &source, const std::vector<double> &decoded, int rate,
                   double dropDb = 20.0);

inline double Db(double power) { return 10.0 * std::log10(power + 1e-30); }

}  // namespace stream_test
