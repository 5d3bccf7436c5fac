// The meter's two filters on their own: the K-weighting against the analogue filters it is made
// from and the coefficients the standard publishes, the true peak against libebur128's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "KWeighting.h"
#include "LibraryMeter.h"
#include "TruePeak.h"

namespace {

// BS.1770's analogue filters (as fitted to its 48 kHz coefficients): a high shelf of +4 dB at
// 1682 Hz, a high-pass at 38.1 Hz, the latter with the published filter's passband gain.
double AnalogueDb(double Hz) {
    using C = std::complex<double>;
    const C s(0, Hz);
    const double F = 1681.9744509555, Q = 0.70717523695542, High = std::pow(10, 3.9998438539733 / 20),
                 Mid = std::pow(10, 1.998589075637 / 20), Fh = 38.135470876113, Qh = 0.50032703732504,
                 Gain = 1.0049948987147;
    const C Shelf = (High * s * s + Mid * F / Q * s + F * F) / (s * s + F / Q * s + F * F);
    const C HighPass = Gain * s * s / (s * s + Fh / Qh * s + Fh * Fh);
    return 20 * std::log10(std::abs(Shelf * HighPass));
}

std::vector<float> Tone(double Hz, double Rate, int Channels, double Seconds) {
    std::vector<float> V;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Seconds * Rate); ++i)
        for (int c = 0; c < Channels; ++c)
            V.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * Hz * static_cast<double>(i) / Rate)));
    return V;
}

TEST(KWeighting, At48kHzTheCoefficientsAreThePublishedOnes) {
    const Biquad P = PreFilter(48000), H = RlbHighPass(48000);
    const double Published[2][5] = {
        {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
        {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621}};
    const Biquad *Ours[2] = {&P, &H};
    for (int s = 0; s < 2; ++s) {
        const double Got[5] = {Ours[s]->B0, Ours[s]->B1, Ours[s]->B2, Ours[s]->A1, Ours[s]->A2};
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(Got[k], Published[s][k], 1e-12) << "stage " << s << " " << k;
    }
}

// A tone through the filter, its energy once the high-pass has settled against the tone's own.
TEST(KWeighting, GainOfATonePassesAsTheAnalogueFilters) {
    const struct {
        double Rate, Hz, Within;
    } Cases[] = {
        {48000, 20, 0.01},  {48000, 997, 0.01},   {48000, 10000, 0.01}, {44100, 20, 0.01},
        {44100, 997, 0.01}, {44100, 10000, 0.01}, {96000, 997, 0.03},   {96000, 10000, 0.03},
        {32000, 997, 0.02}, {16000, 997, 0.05},   {8000, 997, 0.02},
    };
    for (const auto &C : Cases)
        for (const int Channels : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << C.Hz << " Hz at " << C.Rate << ", " << Channels << " channels");
            const std::vector<float> V = Tone(C.Hz, C.Rate, Channels, 3);
            KWeighting K(Channels, C.Rate);
            const std::size_t Second = static_cast<std::size_t>(C.Rate);
            K.Energy(V.data(), Second);  // settling
            const double Energy = K.Energy(V.data() + Second * Channels, 2 * Second);
            const double In = 0.125 * 2 * static_cast<double>(Second) * Channels;  // 0.5^2 / 2 each
            EXPECT_NEAR(10 * std::log10(Energy / In), AnalogueDb(C.Hz), C.Within);
        }
}

double OurPeak(const std::vector<float> &V, int Channels, std::uint32_t Rate, std::size_t Chunk) {
    TruePeak P(Channels, Rate);
    const std::size_t Frames = V.size() / static_cast<std::size_t>(Channels);
    for (std::size_t At = 0; At < Frames; At += Chunk) {
        const std::size_t Take = std::min(Chunk, Frames - At);
        std::copy_n(V.data() + At * Channels, Take * Channels, P.Room(Take));
        P.Add(Take);
    }
    return P.Finish();
}

// Signals whose highest true peak lies between values lower than earlier ones: a stretch left
// out as unable to reach the peak would show as a lower figure.
TEST(TruePeak, FindsThePeakBetweenValuesAfterLouderValues) {
    constexpr std::uint32_t Rate = 44100;
    const auto Quarter = [](double Amplitude, int Channels, std::size_t Frames, int Only = -1) {
        // A quarter of the rate at 45 degrees: every value 0.707 of the peak between them.
        std::vector<float> V;
        for (std::size_t i = 0; i < Frames; ++i)
            for (int c = 0; c < Channels; ++c)
                V.push_back(Only < 0 || c == Only
                                ? static_cast<float>(Amplitude *
                                                     std::sin(M_PI / 2 * static_cast<double>(i) + M_PI / 4))
                                : 0.0f);
        return V;
    };
    const auto Then = [](std::vector<float> A, const std::vector<float> &B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    std::mt19937 Random(5);
    std::normal_distribution<float> Noise(0, 0.1f);
    std::vector<float> Noisy(2 * 44100);
    for (float &X : Noisy) X = std::clamp(Noise(Random), -0.55f, 0.55f);
    const struct {
        const char *What;
        std::vector<float> Signal;
        int Channels;
        double Peak;  // between its values
    } Cases[] = {
        {"0.5 then a peak of 0.6 between values of 0.42", Then(Tone(997, Rate, 2, 1), Quarter(0.6, 2, 4410)),
         2, 0.6},
        {"in one channel only", Then(Tone(997, Rate, 2, 1), Quarter(0.6, 2, 4410, 1)), 2, 0.6},
        {"mono", Then(Tone(997, Rate, 1, 1), Quarter(0.6, 1, 4410)), 1, 0.6},
        {"a short burst", Then(Tone(997, Rate, 2, 1), Then(Quarter(0.6, 2, 40), Tone(997, Rate, 2, 1))), 2,
         0.6},
        {"after noise to 0.55", Then(Noisy, Quarter(0.6, 2, 4410)), 2, 0.6},
        {"noise alone", Noisy, 2, 0},
    };
    for (const auto &C : Cases)
        for (const std::size_t Chunk : {1u, 17u, 1152u, 100000u}) {
            SCOPED_TRACE(testing::Message() << C.What << ", chunks of " << Chunk);
            const double Ours = OurPeak(C.Signal, C.Channels, Rate, Chunk);
            // The two interpolators differ by some 0.01 dB; a missed stretch would lose 0.7 dB or more.
            const double Library = library_meter::TruePeak(C.Signal, C.Channels, Rate);
            EXPECT_NEAR(Ours, Library, Library * 0.003);
            if (C.Peak > 0) {
                EXPECT_NEAR(Ours, C.Peak, C.Peak * 0.02);
            }
        }
}

}  // namespace
