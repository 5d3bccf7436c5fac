// The resampling stage on its own, with known signals: every input rate the library takes
// (the common ones and an odd one) to each of the six rates a stream can have.
#include "core/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tone_fit.h"

namespace resample_test {
namespace {

using lame_enc::Resampler;

struct RatePair {
    int in = 0, out = 0;
    double Ratio() const { return static_cast<double>(out) / in; }
    double LowerNyquist() const { return std::min(in, out) / 2.0; }
};

constexpr int kInputRates[] = {8000,  11025, 16000, 22050, 32000,  37800,
                               44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kOutputRates[] = {32000, 44100, 48000, 16000, 22050, 24000};

std::vector<RatePair> Pairs(bool downOnly) {
    std::vector<RatePair> pairs;
    for (int in : kInputRates)
        for (int out : kOutputRates)
            if (in != out && (!downOnly || in > out)) pairs.push_back({in, out});
    return pairs;
}

std::string Name(const testing::TestParamInfo<RatePair> &p) {
    return std::to_string(p.param.in) + "to" + std::to_string(p.param.out);
}

constexpr double kAmplitude = 16384.0;  // half of full scale, in the encoder's 16-bit scale
constexpr double kSeconds = 2.0;

std::vector<float> Sine(int rate, double hz, double seconds, int channels = 1, double hzRight = 0) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> x(frames * static_cast<std::size_t>(channels));
    for (std::size_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            const double f = c == 0 ? hz : hzRight;
            x[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = static_cast<float>(
                kAmplitude * std::sin(2 * std::numbers::pi * f * static_cast<double>(n) / rate));
        }
    return x;
}

// The stage as the stream uses it: calls of `chunk` frames, then the flush.
std::vector<float> Convert(const RatePair &p, const std::vector<float> &x, std::size_t chunk,
                           int channels = 1) {
    Resampler r(p.in, p.out, channels);
    std::vector<float> y;
    const std::size_t step = chunk * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < x.size(); i += step)
        r.Process(std::span(x).subspan(i, std::min(step, x.size() - i)), y);
    r.Flush(y);
    return y;
}

std::vector<double> Channel(const std::vector<float> &y, int channels, int c) {
    std::vector<double> out;
    for (std::size_t i = static_cast<std::size_t>(c); i < y.size(); i += static_cast<std::size_t>(channels))
        out.push_back(y[i]);
    return out;
}

class Resampling : public testing::TestWithParam<RatePair> {};

// A low tone and one near the top of the narrower band keep frequency, level and time; what
// else comes out (images, aliases, noise) stays 90 dB down; the length is the input's.
TEST_P(Resampling, ToneKeepsFrequencyLevelAndTimeAndLength) {
    const RatePair p = GetParam();
    for (const double hz : {1000.0, 0.8 * p.LowerNyquist()}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        const std::vector<float> x = Sine(p.in, hz, kSeconds);
        const std::vector<double> y = Channel(Convert(p, x, 4801), 1, 0);
        EXPECT_NEAR(static_cast<double>(y.size()), static_cast<double>(x.size()) * p.Ratio(), 1.0);
        // Away from the edges, where the filter meets the start and end of the tone.
        const auto begin = static_cast<std::size_t>(p.out * 0.5), end = static_cast<std::size_t>(p.out * 1.5);
        ASSERT_GE(y.size(), end);
        EXPECT_NEAR(ZeroCrossingHz(y, begin, end, p.out) / hz, 1.0, 0.001);
        const ToneFit fit = FitTone(y, begin, end, hz, p.out);
        EXPECT_NEAR(20 * std::log10(fit.amplitude / kAmplitude), 0.0, 0.2);
        EXPECT_NEAR(fit.offsetSamples, 0.0, 0.05) << "the converter's delay is not taken out";
        EXPECT_LT(fit.residualDb, -90.0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPair, Resampling, testing::ValuesIn(Pairs(false)), Name);

class Downsampling : public testing::TestWithParam<RatePair> {};

// A tone between the two Nyquist frequencies has no place at the output rate: nothing of it
// may fold back into the band.
TEST_P(Downsampling, ToneAboveTheOutputNyquistVanishes) {
    const RatePair p = GetParam();
    const double outNyquist = p.out / 2.0, inNyquist = p.in / 2.0;
    for (const double hz :
         {outNyquist + 0.1 * (inNyquist - outNyquist), outNyquist + 0.5 * (inNyquist - outNyquist)}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        const std::vector<double> y = Channel(Convert(p, Sine(p.in, hz, kSeconds), 4801), 1, 0);
        const auto begin = static_cast<std::size_t>(p.out * 0.5), end = static_cast<std::size_t>(p.out * 1.5);
        ASSERT_GE(y.size(), end);
        EXPECT_LT(LevelDb(y, begin, end, kAmplitude), -90.0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPair, Downsampling, testing::ValuesIn(Pairs(true)), Name);

// How the input is cut into calls changes nothing, and two channels stay apart.
TEST(Resampler, CallSizeDoesNotMatterAndChannelsStayApart) {
    for (const RatePair p :
         {RatePair{48000, 44100}, RatePair{8000, 48000}, RatePair{192000, 16000}, RatePair{37800, 22050}}) {
        SCOPED_TRACE(std::to_string(p.in) + " -> " + std::to_string(p.out));
        const std::vector<float> x = Sine(p.in, 1000, 1.0, 2, 1500);
        const std::vector<float> y = Convert(p, x, x.size() / 2, 2);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{16384}})
            EXPECT_TRUE(Convert(p, x, chunk, 2) == y) << chunk << " frames per call";
        const auto begin = static_cast<std::size_t>(p.out * 0.3), end = static_cast<std::size_t>(p.out * 0.7);
        EXPECT_LT(FitTone(Channel(y, 2, 0), begin, end, 1000, p.out).residualDb, -90.0) << "left";
        EXPECT_LT(FitTone(Channel(y, 2, 1), begin, end, 1500, p.out).residualDb, -90.0) << "right";
    }
}

// Short and odd lengths come out at round(length x ratio), give or take one frame.
TEST(Resampler, LengthIsTheInputsAtTheOutputRate) {
    for (const RatePair p : {RatePair{37800, 44100}, RatePair{8000, 48000}, RatePair{192000, 16000},
                             RatePair{44100, 48000}, RatePair{48000, 44100}})
        for (std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                   std::size_t{999}, std::size_t{12345}, std::size_t{100003}}) {
            const std::vector<float> x(frames, 100.0f);
            const std::vector<float> y = Convert(p, x, 1000);
            EXPECT_NEAR(static_cast<double>(y.size()), static_cast<double>(frames) * p.Ratio(), 1.0)
                << p.in << " -> " << p.out << ", " << frames << " frames";
        }
}

// What one call and the flush may add stays within the bound the output buffer is sized by.
TEST(Resampler, NoCallGivesMoreThanItsBound) {
    for (const RatePair p : Pairs(false)) {
        Resampler r(p.in, p.out, 1);
        const std::vector<float> x = Sine(p.in, 440, 0.5);
        std::vector<float> y;
        std::size_t most = 0;
        for (std::size_t chunk : {std::size_t{1}, std::size_t{5000}, std::size_t{32767}, std::size_t{3}}) {
            for (std::size_t i = 0; i < x.size(); i += chunk) {
                const std::size_t n = std::min(chunk, x.size() - i);
                y.clear();
                r.Process(std::span(x).subspan(i, n), y);
                EXPECT_LE(static_cast<long long>(y.size()),
                          Resampler::MaxOutputFrames(p.in, p.out, static_cast<long long>(n)))
                    << p.in << " -> " << p.out << ", " << n << " frames";
                most = std::max(most, y.size());
            }
        }
        y.clear();
        r.Flush(y);
        EXPECT_LE(static_cast<long long>(y.size()), Resampler::MaxOutputFrames(p.in, p.out, 0))
            << p.in << " -> " << p.out << " flush";
    }
}

}  // namespace
}  // namespace resample_test
