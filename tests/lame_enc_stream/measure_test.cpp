// The measuring helpers on signals whose answers are known, so a fault of the ruler is not
// taken for a fault of the encoder.
#include "measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "signals.h"

namespace stream_test {
namespace {

// Gaussian noise with standard deviation 0.1. The seed fixes the samples, so a failure repeats,
// and different seeds give signals that are practically uncorrelated, which the tests below rely
// on.
std::vector<double> Noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 0.1);
    std::vector<double> x(n);
    for (auto &v : x) v = g(rng);
    return x;
}

TEST(Measure, LagOfADelayedCopyIsFoundExactly) {
    const auto source = Noise(20000, 1);
    // Noise resembles itself at one shift only, so the peak is unambiguous. The largest shift,
    // 2304, lies within the 4000 passed to BestLag.
    for (long shift : {0L, 1L, 529L, 1057L, 2304L}) {
        std::vector<double> delayed(static_cast<std::size_t>(shift), 0.0);
        delayed.insert(delayed.end(), source.begin(), source.end());
        EXPECT_EQ(BestLag(source, delayed, 4000), shift);
        EXPECT_NEAR(Correlation(source, delayed, shift), 1.0, 1e-12);
    }
}

TEST(Measure, SnrOfAKnownErrorIsItsRatio) {
    const auto source = Noise(50000, 2);
    auto decoded = source;
    const auto error = Noise(50000, 3);
    // Both noises have the same level, so scaling one by 0.1 gives an amplitude ratio of 10, and
    // 20 * log10(10) = 20 dB. The tolerance covers the small level difference between two finite
    // draws.
    for (std::size_t i = 0; i < decoded.size(); ++i) decoded[i] += 0.1 * error[i];  // 20 dB down
    EXPECT_NEAR(SnrDb(source, decoded, 0), 20.0, 0.2);
}

TEST(Measure, SineReadsItsAmplitudeFrequencyAndLevel) {
    constexpr int kRate = 44100;
    constexpr std::size_t kN = 65536;
    const Pcm sine = Sine(kRate, 1, 2.0, 1000.0, 0.5);
    const auto x = ToDouble(sine.values, 1, 0);
    const auto spectrum = AmplitudeSpectrum(x, 1000, kN);
    // Bins are 44100 / 65536 = 0.673 Hz apart and the nearest one, 1486, sits at 999.948 Hz. That
    // alone misses by more than 0.05, so PeakHz has to place the peak between bins.
    EXPECT_NEAR(PeakHz(spectrum, kRate, kN), 1000.0, 0.05);
    EXPECT_NEAR(*std::max_element(spectrum.begin(), spectrum.end()), 0.5, 0.005);
    EXPECT_NEAR(RmsDb(x, 1000, 1000 + kN), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
    const std::vector<double> steady(x.begin() + 1000, x.begin() + 1000 + kN);
    const auto power = PowerSpectrum(steady, 8192);
    // The window spreads the tone over neighbouring bins. At 5.38 Hz per bin, the 50 Hz margin
    // leaves out about nine on either side.
    double far = 0;
    for (std::size_t k = 0; k < power.size(); ++k)
        if (std::abs(static_cast<double>(k) * kRate / 8192 - 1000) >= 50) far = std::max(far, power[k]);
    EXPECT_LT(Db(far), -90.0) << "the window leaks or the 16-bit sine is not clean";
}

TEST(Measure, BandwidthOfLowpassedNoiseIsItsCutoff) {
    constexpr int kRate = 44100;
    const auto source = Noise(kRate * 2, 4);
    // brick-wall lowpass at 12 kHz through the FFT
    std::vector<std::complex<double>> a(131072);
    std::copy(source.begin(), source.end(), a.begin());
    Fft(a);
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Bins above the middle mirror the negative frequencies: bin 131071 counts as bin 1.
        // Cutting both halves alike keeps the filtered signal real.
        const double hz =
            static_cast<double>(std::min(k, a.size() - k)) * kRate / static_cast<double>(a.size());
        if (hz > 12000) a[k] = 0;
    }
    // Conjugating, running the forward Fft again and dividing by the length gives the inverse. The
    // closing conjugation is left out because only the real part is read.
    for (auto &v : a) v = std::conj(v);
    Fft(a);
    std::vector<double> lowpassed(source.size());
    for (std::size_t i = 0; i < lowpassed.size(); ++i)
        lowpassed[i] = a[i].real() / static_cast<double>(a.size());
    EXPECT_NEAR(BandwidthHz(source, lowpassed, kRate), 12000.0, 250.0);
    EXPECT_NEAR(BandwidthHz(source, source, kRate), kRate / 2.0, 250.0);
}

}  // namespace
}  // namespace stream_test
