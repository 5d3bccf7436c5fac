// The meter's decimator with known signals: tones below 0.45 of the lower rate come out at their
// level and in place, tones it would fold back come out 80 dB down, the way the values come in
// makes no difference, and a band-limited signal's true peak survives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "HalfBandDecimator.h"
#include "Loudness.h"

namespace {

using Values = std::vector<std::int16_t>;

// Channel c a sine of Hz[c] (cycles a frame) at Amplitude (1.0 = full scale), Phase radians.
Values Tones(const std::vector<double> &Hz, double Amplitude, std::size_t Frames, double Phase = 0) {
    Values V;
    for (std::size_t i = 0; i < Frames; ++i)
        for (const double F : Hz)
            V.push_back(static_cast<std::int16_t>(
                std::lrint(32767 * Amplitude * std::sin(2 * M_PI * F * static_cast<double>(i) + Phase))));
    return V;
}

std::vector<float> Decimate(const Values &V, int Channels, int Factor, std::size_t Chunk) {
    HalfBandDecimator D(Channels, Factor);
    const std::size_t C = static_cast<std::size_t>(Channels), Frames = V.size() / C;
    std::vector<float> Out;
    for (std::size_t At = 0; At < Frames; At += Chunk) {
        const std::size_t Take = std::min(Chunk, Frames - At);
        std::vector<float> Room(D.Most(Take) * C);
        Room.resize(D.Add(V.data() + At * C, Take, Room.data()) * C);
        Out.insert(Out.end(), Room.begin(), Room.end());
    }
    const std::vector<float> Rest = D.Finish();
    Out.insert(Out.end(), Rest.begin(), Rest.end());
    return Out;
}

TEST(HalfBandDecimator, KeepsWhatTheLowerRateHoldsAndStopsWhatWouldFoldBack) {
    // Frequencies as parts of the lower rate: the first channel's in the passband, the
    // second's in the stopband (up to the higher rate's half), so mixed channels show too.
    const struct {
        int Factor;
        double Kept, Stopped;
    } Cases[] = {
        {2, 0.01, 0.56}, {2, 0.2, 0.7},  {2, 0.37, 0.99}, {2, 0.45, 0.6}, {4, 0.01, 0.56},
        {4, 0.2, 0.8},   {4, 0.45, 1.1}, {4, 0.3, 1.45},  {4, 0.33, 1.6}, {4, 0.1, 1.98},
    };
    constexpr std::size_t Frames = 200000;
    constexpr double Amplitude = 0.9;
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Factor << ":1, " << C.Kept << " and " << C.Stopped);
        const std::vector<float> Out =
            Decimate(Tones({C.Kept / C.Factor, C.Stopped / C.Factor}, Amplitude, Frames), 2, C.Factor, 1152);
        ASSERT_EQ(Out.size(), 2 * ((Frames + C.Factor - 1) / C.Factor));
        // Away from the ends, where the signal starts and stops.
        const std::size_t First = 500, Last = Out.size() / 2 - 500;
        // The kept tone fitted as a sin + b cos of the times the frames stand for: a is its
        // level, b any delay.
        double Sin = 0, Cos = 0, Stopped = 0;
        for (std::size_t n = First; n < Last; ++n) {
            const double W = 2 * M_PI * C.Kept * static_cast<double>(n);
            Sin += Out[2 * n] * std::sin(W);
            Cos += Out[2 * n] * std::cos(W);
            Stopped += static_cast<double>(Out[2 * n + 1]) * Out[2 * n + 1];
        }
        const double N = static_cast<double>(Last - First);
        EXPECT_NEAR(20 * std::log10(2 * Sin / N / Amplitude), 0, 0.01);
        EXPECT_NEAR(2 * Cos / N / Amplitude, 0, 1e-3);  // a frame in late: 0.03 at the lowest
        EXPECT_LT(20 * std::log10(std::sqrt(2 * Stopped / N) / Amplitude), -80);
    }
}

TEST(HalfBandDecimator, HowTheValuesComeMakesNoDifference) {
    std::mt19937 Random(3);
    std::uniform_int_distribution<int> Value(-20000, 20000);
    for (const int Channels : {1, 2})
        for (const int Factor : {2, 4}) {
            // An odd count, so that the halvings end on values without a partner.
            Values V(static_cast<std::size_t>(Channels) * 10001);
            for (auto &S : V) S = static_cast<std::int16_t>(Value(Random));
            const std::vector<float> Whole = Decimate(V, Channels, Factor, 10001);
            EXPECT_EQ(Whole.size(), static_cast<std::size_t>(Channels) * ((10001 + Factor - 1) / Factor));
            for (const std::size_t Chunk : {1u, 3u, 7u, 1152u}) {
                SCOPED_TRACE(testing::Message()
                             << Channels << " channels, " << Factor << ":1, chunks of " << Chunk);
                EXPECT_EQ(Decimate(V, Channels, Factor, Chunk), Whole);
            }
        }
}

TEST(HalfBandDecimator, ABandLimitedSignalsTruePeakReadsAsItWas) {
    // A quarter of the lower rate at 45 degrees: its values there are 0.707 of its peak, which
    // only values between them reach. Plus a low partial, so that the peak is not at every cycle.
    for (const std::uint32_t From : {88200u, 96000u, 176400u, 192000u}) {
        const int Factor = From > 100000 ? 4 : 2;
        const std::uint32_t To = From / static_cast<std::uint32_t>(Factor);
        SCOPED_TRACE(testing::Message() << From << " to " << To);
        ASSERT_EQ(HalfBandDecimator::FactorOf(From, To), Factor);
        const double Quarter = 0.25 / Factor;
        Values V;
        double Peak = 0;
        for (std::size_t i = 0; i < From * 2; ++i) {
            const double t = static_cast<double>(i);
            const double X = 0.6 * std::sin(2 * M_PI * Quarter * t + M_PI / 4) +
                             0.3 * std::sin(2 * M_PI * 0.003 * t / Factor);
            V.push_back(static_cast<std::int16_t>(std::lrint(32767 * X)));
            V.push_back(V.back());
        }
        // The analogue peak, from the signal's own formula on a fine grid.
        for (double t = 0; t < static_cast<double>(From); t += 0.01)
            Peak = std::max(Peak, 0.6 * std::sin(2 * M_PI * Quarter * t + M_PI / 4) +
                                      0.3 * std::sin(2 * M_PI * 0.003 * t / Factor));
        LoudnessMeter M(2, From, To);
        for (std::size_t At = 0; At < V.size(); At += 2304)
            M.Add(V.data() + At, std::min<std::size_t>(2304, V.size() - At));
        EXPECT_NEAR(M.Finish().Peak, Peak, 0.005 * Peak);
    }
}

TEST(HalfBandDecimator, OnlyAHalfOrAQuarter) {
    const struct {
        std::uint32_t From, To;
        int Factor;
    } Cases[] = {{96000, 48000, 2},  {88200, 44100, 2}, {64000, 32000, 2}, {176400, 44100, 4},
                 {192000, 48000, 4}, {32000, 8000, 4},  {96000, 44100, 0}, {192000, 24000, 0},
                 {48000, 48000, 0},  {44100, 88200, 0}, {96000, 0, 0}};
    for (const auto &C : Cases)
        EXPECT_EQ(HalfBandDecimator::FactorOf(C.From, C.To), C.Factor) << C.From << " to " << C.To;
    EXPECT_THROW(HalfBandDecimator(2, 3), std::invalid_argument);
    EXPECT_THROW(HalfBandDecimator(0, 2), std::invalid_argument);
}

}  // namespace
