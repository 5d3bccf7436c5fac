// Speech of 8 to 16 kHz through brisola-cli: the voice preset's rates keep the speech band
// within 1 dB, band by band, at about half the default's size; an Opus file of 8 kHz speech
// gets the rates of the same speech in WAVE. The figures are printed for the record.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>

#include "Program.h"
#include "SourceFiles.h"
#include "TempFolder.h"
#include "WaveFile.h"
#include "decode.h"

namespace {

namespace fs = std::filesystem;
namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

// Voiced speech: a pitch gliding between 100 and 180 Hz, its harmonics shaped by three
// formants and a falling tilt, in syllables of about 0.2 s with short pauses, up to 3.9 kHz.
std::vector<double> Speech(std::uint32_t Rate, double Seconds) {
    const std::size_t N = static_cast<std::size_t>(Rate * Seconds);
    std::vector<double> X(N);
    double Phase = 0;
    const double Formants[][2] = {{600, 120}, {1500, 200}, {2600, 300}};
    for (std::size_t i = 0; i < N; ++i) {
        const double T = static_cast<double>(i) / Rate;
        const double F0 = 140 + 40 * std::sin(2 * M_PI * 0.7 * T);
        Phase += 2 * M_PI * F0 / Rate;
        double V = 0;
        for (int h = 1; h * F0 < 3900; ++h) {
            const double F = h * F0;
            double Gain = 0.05 * std::pow(F / 100, -0.5);
            for (const auto &Fm : Formants) Gain += 0.25 * std::exp(-std::pow((F - Fm[0]) / Fm[1], 2)) / h;
            V += Gain * std::sin(h * Phase);
        }
        const double Syllable = std::max(0.0, std::sin(2 * M_PI * 2.3 * T));
        X[i] = 0.5 * V * Syllable;
    }
    return X;
}

void Fft(std::vector<std::complex<double>> &A) {
    const std::size_t N = A.size();
    for (std::size_t i = 1, j = 0; i < N; ++i) {
        std::size_t Bit = N >> 1;
        for (; j & Bit; Bit >>= 1) j ^= Bit;
        j ^= Bit;
        if (i < j) std::swap(A[i], A[j]);
    }
    for (std::size_t Len = 2; Len <= N; Len <<= 1) {
        const std::complex<double> W = std::polar(1.0, -2 * M_PI / static_cast<double>(Len));
        for (std::size_t i = 0; i < N; i += Len) {
            std::complex<double> Wk = 1;
            for (std::size_t k = 0; k < Len / 2; ++k, Wk *= W) {
                const auto U = A[i + k], V = A[i + k + Len / 2] * Wk;
                A[i + k] = U + V;
                A[i + k + Len / 2] = U - V;
            }
        }
    }
}

// Half-octave bands from 100 Hz to 3.8 kHz: the speech band of telephony and below.
constexpr double Edges[] = {100, 141, 200, 283, 400, 566, 800, 1131, 1600, 2263, 3200, 3800};
constexpr std::size_t Bands = std::size(Edges) - 1;

// Each band's mean power, the same for a signal at any rate that holds the band.
std::vector<double> BandPower(const std::vector<double> &X, std::uint32_t Rate) {
    std::size_t N = 1;
    while (N < X.size()) N <<= 1;
    std::vector<std::complex<double>> A(N);
    for (std::size_t i = 0; i < X.size(); ++i) A[i] = X[i];
    Fft(A);
    std::vector<double> P(Bands);
    for (std::size_t k = 1; k < N / 2; ++k) {
        const double Hz = static_cast<double>(k) * Rate / static_cast<double>(N);
        for (std::size_t b = 0; b < Bands; ++b)
            if (Hz >= Edges[b] && Hz < Edges[b + 1]) P[b] += 2 * std::norm(A[k]) / static_cast<double>(N);
    }
    for (double &V : P) V /= static_cast<double>(X.size());
    return P;
}

// The same speech in every channel (a stereo recording of one voice).
Bytes Wave16(const std::vector<double> &X, std::uint32_t Rate, int Channels = 1) {
    Bytes Pcm;
    for (const double V : X) {
        const auto S = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(V * 32767)));
        for (int c = 0; c < Channels; ++c) {
            Pcm.push_back(static_cast<std::uint8_t>(S));
            Pcm.push_back(static_cast<std::uint8_t>(S >> 8));
        }
    }
    return WaveFile(WaveLayout().Channels(static_cast<std::uint16_t>(Channels)).Rate(Rate), Pcm);
}

struct Encoded {
    int Rate = 0, Channels = 0, Kbps = 0;
    std::uintmax_t Bytes = 0;
    double WorstDb = 0;  // the band furthest from the source's
};

class SpeechProgram : public ::testing::Test {
protected:
    Encoded Convert(const std::string &In, const std::vector<std::string> &Options,
                    const std::vector<double> &Source, std::uint32_t SourceRate) {
        const std::string Out = Dir / "out.mp3";
        std::vector<std::string> Args = {"-f", "-o", Out};
        Args.insert(Args.end(), Options.begin(), Options.end());
        Args.push_back(In);
        const Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string());
        EXPECT_EQ(P.Wait(), 0) << P.Err();
        const Bytes Mp3 = ReadFileBytes(Out);
        const auto D = stream_test::Decode(Mp3, true);
        EXPECT_TRUE(D.Clean()) << D.messages;
        Encoded E{D.rate, D.channels, D.headers.empty() ? 0 : D.headers.back().kbps, Mp3.size(), 0};
        if (D.channels > 0) {
            const auto Got = BandPower(D.Channel(0), static_cast<std::uint32_t>(D.rate));
            const auto Want = BandPower(Source, SourceRate);
            for (std::size_t b = 0; b < Bands; ++b)
                E.WorstDb = std::max(E.WorstDb, std::abs(10 * std::log10(Got[b] / Want[b])));
        }
        fs::remove(Out);
        return E;
    }
    TempFolder Dir;
};

TEST_F(SpeechProgram, TheVoicePresetKeepsTheSpeechBandAtAboutHalfTheSize) {
    const struct {
        std::uint32_t Rate;
        int Channels, Kbps, VoiceKbps;
    } Cases[] = {{8000, 1, 32, 16},   {11025, 1, 32, 16}, {12000, 1, 32, 16},
                 {16000, 1, 160, 32}, {8000, 2, 64, 32},  {16000, 2, 160, 64}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Rate) + " Hz, " + std::to_string(C.Channels));
        const auto X = Speech(C.Rate, 10);
        const std::string In = Dir / "speech.wav";
        WriteFileBytes(In, Wave16(X, C.Rate, C.Channels));
        const Encoded Default = Convert(In, {}, X, C.Rate),
                      Voice = Convert(In, {"--quality", "voice"}, X, C.Rate);
        std::printf(
            "speech at %u Hz, %d channel(s): default %d kbit/s %ju bytes, worst band %.2f dB; voice %d "
            "kbit/s %ju bytes "
            "(%.0f %%), worst band %.2f dB\n",
            C.Rate, C.Channels, Default.Kbps, Default.Bytes, Default.WorstDb, Voice.Kbps, Voice.Bytes,
            100.0 * static_cast<double>(Voice.Bytes) / static_cast<double>(Default.Bytes), Voice.WorstDb);
        EXPECT_EQ(Default.Rate, 16000);
        EXPECT_EQ(Voice.Rate, 16000);
        EXPECT_EQ(Voice.Channels, C.Channels);
        EXPECT_EQ(Default.Kbps, C.Kbps);
        EXPECT_EQ(Voice.Kbps, C.VoiceKbps);
        EXPECT_LE(Voice.WorstDb, 1.0);
        EXPECT_LE(Default.WorstDb, 1.0);
        EXPECT_LE(static_cast<double>(Voice.Bytes), 0.55 * static_cast<double>(Default.Bytes));
    }
}

// Opus decodes at 48 kHz; its header keeps the rate the speech was recorded at, which the
// rate rules take, as they take a WAVE file's.
TEST_F(SpeechProgram, OpusSpeechGetsTheRatesOfItsOriginalRate) {
    const auto X = Speech(8000, 10);
    const std::string Opus = Dir / "speech.opus", Wave = Dir / "speech.wav";
    sf::WriteOpus(Opus, X, 1, 8000);
    WriteFileBytes(Wave, Wave16(X, 8000));
    for (const std::vector<std::string> &Options : {std::vector<std::string>{}, {"--quality", "voice"}}) {
        SCOPED_TRACE(Options.size());
        const Encoded FromOpus = Convert(Opus, Options, X, 8000), FromWave = Convert(Wave, Options, X, 8000);
        std::printf(
            "8 kHz speech%s: from Opus %d Hz %d kbit/s %ju bytes, from WAVE %d Hz %d kbit/s %ju bytes\n",
            Options.empty() ? "" : " with voice", FromOpus.Rate, FromOpus.Kbps, FromOpus.Bytes, FromWave.Rate,
            FromWave.Kbps, FromWave.Bytes);
        EXPECT_EQ(FromOpus.Rate, FromWave.Rate);
        EXPECT_EQ(FromOpus.Kbps, FromWave.Kbps);
        EXPECT_NEAR(static_cast<double>(FromOpus.Bytes), static_cast<double>(FromWave.Bytes),
                    0.05 * static_cast<double>(FromWave.Bytes));
    }
}

}  // namespace
