// The loudness meter against EBU R128 figures, the album's gating over several files, and the
// figures' way from a worker to its parent.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "HalfBandDecimator.h"
#include "LibraryMeter.h"
#include "Loudness.h"
#include "Options.h"

namespace {

using Values = std::vector<std::int16_t>;

// A sine in every channel, Amplitude in dBFS of its peak.
Values Sine(double Hz, double Dbfs, std::uint32_t Rate, int Channels, double Seconds) {
    const double A = std::pow(10.0, Dbfs / 20.0) * 32767;
    Values V;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Seconds * Rate); ++i)
        for (int c = 0; c < Channels; ++c)
            V.push_back(static_cast<std::int16_t>(
                std::lrint(A * std::sin(2 * M_PI * Hz * static_cast<double>(i) / Rate))));
    return V;
}

// Pink noise (Paul Kellet's filter over white noise), channels of their own, about -20 dBFS RMS.
Values Pink(std::uint32_t Rate, double Seconds, unsigned Seed, int Channels = 2) {
    std::mt19937 Random(Seed);
    std::normal_distribution<double> White(0, 1);
    Values V;
    double B[2][7] = {};
    for (std::size_t i = 0; i < static_cast<std::size_t>(Seconds * Rate); ++i)
        for (int c = 0; c < Channels; ++c) {
            double *b = B[c];
            const double W = White(Random);
            b[0] = 0.99886 * b[0] + W * 0.0555179;
            b[1] = 0.99332 * b[1] + W * 0.0750759;
            b[2] = 0.96900 * b[2] + W * 0.1538520;
            b[3] = 0.86650 * b[3] + W * 0.3104856;
            b[4] = 0.55000 * b[4] + W * 0.5329522;
            b[5] = -0.7616 * b[5] - W * 0.0168980;
            const double P = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + W * 0.5362) * 0.11;
            b[6] = W * 0.115926;
            V.push_back(
                static_cast<std::int16_t>(std::lrint(std::clamp(P * 0.1 * 32767, -32768.0, 32767.0))));
        }
    return V;
}

Loudness Measure(const Values &V, int Channels, std::uint32_t Rate, std::uint32_t Mp3Rate,
                 std::size_t Chunk = 1152) {
    LoudnessMeter M(Channels, Rate, Mp3Rate);
    for (std::size_t At = 0; At < V.size(); At += Chunk * static_cast<std::size_t>(Channels))
        M.Add(V.data() + At, std::min(Chunk * static_cast<std::size_t>(Channels), V.size() - At));
    return M.Finish();
}

// libebur128 on the whole signal at once, as a judge of our filter and block-by-block feeding.
double Direct(const Values &V, int Channels, std::uint32_t Rate) {
    ebur128_state *S = ebur128_init(static_cast<unsigned>(Channels), Rate, EBUR128_MODE_I);
    if (Channels == 1) ebur128_set_channel(S, 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_short(S, V.data(), V.size() / static_cast<std::size_t>(Channels));
    double L = 0;
    ebur128_loudness_global(S, &L);
    ebur128_destroy(&S);
    return L;
}

Values Joined(const Values &A, const Values &B) {
    Values V = A;
    V.insert(V.end(), B.begin(), B.end());
    return V;
}

TEST(LoudnessMeter, KnownSignalsReadTheirR128Figures) {
    const struct {
        const char *What;
        Values Signal;
        int Channels;
        std::uint32_t Rate, Mp3Rate;
        double Lufs, Peak;
    } Cases[] = {
        // Two channels of a 1 kHz sine read its peak level in LUFS.
        {"997 Hz at -20 dBFS, stereo", Sine(997, -20, 44100, 2, 10), 2, 44100, 44100, -20.0, 0.1},
        {"997 Hz at -20 dBFS, 48 kHz", Sine(997, -20, 48000, 2, 10), 2, 48000, 48000, -20.0, 0.1},
        {"1 kHz at -20 dBFS resampled to 48 kHz", Sine(1000, -20, 44100, 2, 10), 2, 44100, 48000, -20.0, 0.1},
        {"1 kHz at -20 dBFS from 8 kHz to 16 kHz", Sine(1000, -20, 8000, 2, 10), 2, 8000, 16000, -20.0, 0.1},
        // One channel plays from both speakers: as loud as the same in two.
        {"1 kHz at -20 dBFS, mono", Sine(1000, -20, 44100, 1, 10), 1, 44100, 44100, -20.0, 0.1},
        // The relative gate leaves out the quiet half (EBU Tech 3341, case 3's idea).
        {"-20 then -36 dBFS", Joined(Sine(1000, -20, 44100, 2, 10), Sine(1000, -36, 44100, 2, 10)), 2, 44100,
         44100, -20.0, 0.1},
        {"full-scale 1 kHz", Sine(1000, 0, 44100, 2, 5), 2, 44100, 44100, 0.0, 1.0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const Loudness L = Measure(C.Signal, C.Channels, C.Rate, C.Mp3Rate);
        EXPECT_NEAR(L.Integrated, C.Lufs, 0.1);       // R128's tolerance for a meter
        EXPECT_NEAR(L.Peak, C.Peak, C.Peak * 0.025);  // true peak within 0.2 dB (a resampled start rings)
        EXPECT_NEAR(AlbumLoudness({&L.Blocks}), L.Integrated, 0.02);
    }
}

TEST(LoudnessMeter, PinkNoiseReadsAsLibebur128ReadsItWhole) {
    const Values P = Pink(44100, 20, 1);
    const double Expected = Direct(P, 2, 44100);
    ASSERT_GT(Expected, -30);
    ASSERT_LT(Expected, -10);
    for (const std::size_t Chunk : {1u, 577u, 1152u, 44100u}) {
        SCOPED_TRACE(Chunk);
        const Loudness L = Measure(P, 2, 44100, 44100, Chunk);
        EXPECT_NEAR(L.Integrated, Expected, 0.01);
        EXPECT_NEAR(AlbumLoudness({&L.Blocks}), Expected, 0.02);
    }
}

// libebur128 filters as the standard does (its coefficients made for each rate from the
// analogue filters, the gating over the blocks as they are).
TEST(LoudnessMeter, ReadsAsLibebur128AtEveryRate) {
    const struct {
        const char *What;
        Values (*Make)(std::uint32_t Rate, int Channels);
    } Signals[] = {
        {"997 Hz at -20 dBFS",
         [](std::uint32_t Rate, int Channels) { return Sine(997, -20, Rate, Channels, 3); }},
        {"pink noise", [](std::uint32_t Rate, int Channels) { return Pink(Rate, 3, 4, Channels); }},
        {"-20 then -36 dBFS (gated)",
         [](std::uint32_t Rate, int Channels) {
             return Joined(Sine(997, -20, Rate, Channels, 2), Sine(1500, -36, Rate, Channels, 2));
         }},
        {"low then high (in the filters' slopes)",
         [](std::uint32_t Rate, int Channels) {
             return Joined(Sine(40, -12, Rate, Channels, 2), Sine(Rate / 3.0, -30, Rate, Channels, 2));
         }},
    };
    for (const std::uint32_t Rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u})
        for (const int Channels : {1, 2})
            for (const auto &S : Signals) {
                SCOPED_TRACE(testing::Message()
                             << S.What << " at " << Rate << ", " << Channels << " channels");
                const Values V = S.Make(Rate, Channels);
                EXPECT_NEAR(Measure(V, Channels, Rate, Rate).Integrated, Direct(V, Channels, Rate), 0.01);
            }
}

// The values at the MP3's rate, as the encoder library makes them (libsoxr, very high quality).
Values Resampled(const Values &V, int Channels, std::uint32_t From, std::uint32_t To) {
    const std::size_t Frames = V.size() / static_cast<std::size_t>(Channels);
    Values Out((Frames * To / From + 64) * static_cast<std::size_t>(Channels));
    const soxr_io_spec_t Io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t Quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::size_t Made = 0;
    EXPECT_EQ(soxr_oneshot(From, To, static_cast<unsigned>(Channels), V.data(), Frames, nullptr, Out.data(),
                           Out.size() / static_cast<std::size_t>(Channels), &Made, &Io, &Quality, nullptr),
              nullptr);
    Out.resize(Made * static_cast<std::size_t>(Channels));
    return Out;
}

// Values faded in over their first 20 ms and out over their last.
Values Faded(Values V, int Channels, std::uint32_t Rate) {
    const std::size_t Fade = Rate / 50, C = static_cast<std::size_t>(Channels), Frames = V.size() / C;
    for (std::size_t i = 0; i < Fade && 2 * i < Frames; ++i) {
        const double Gain = 0.5 * (1 - std::cos(M_PI * static_cast<double>(i) / static_cast<double>(Fade)));
        for (std::size_t c = 0; c < C; ++c)
            for (const std::size_t At : {i, Frames - 1 - i})
                V[At * C + c] = static_cast<std::int16_t>(std::lrint(V[At * C + c] * Gain));
    }
    return V;
}

// What the MP3 holds is read: resampled down, the music above the lower rate's half is gone;
// resampled up, nothing is added, so the values are measured at the source's own rate. There
// the standard's filter is a little different (most below 16 kHz, and for a bright tone like
// this one's): within R128's 0.1 LU for a meter, 0.03 LU from 32 kHz up. To a half or a
// quarter the meter's own half-band filters stand in for libsoxr: the same loudness, and the
// same true peak but where a tone near the lower rate's half starts or stops at once:
// libsoxr's steeper filter rings more there (3 % higher). Faded in and out, the tone reads the
// same through either (checked where the meter and the judge oversample on the same grid).
TEST(LoudnessMeter, ResampledReadsAsTheValuesTheLibraryEncodes) {
    const struct {
        std::uint32_t From, To;
        double Within, PeakAtOnce;
    } Cases[] = {{44100, 48000, 0.03, 0.02},
                 {32000, 44100, 0.03, 0.02},
                 {8000, 16000, 0.1, 0.02},
                 {11025, 16000, 0.1, 0.02},
                 {48000, 44100, 0.02, 0.02},
                 {44100, 16000, 0.02, 0.02},
                 // Below the filter's least rate: resampled up.
                 {4000, 16000, 0.02, 0.02},
                 {6000, 16000, 0.02, 0.02},
                 // A half or a quarter.
                 {96000, 48000, 0.02, 0.04},
                 {88200, 44100, 0.02, 0.04},
                 {44100, 22050, 0.02, 0.04},
                 {64000, 32000, 0.02, 0.04},
                 // The tone lies above the lower rate's half, so the pink noise is what is read,
                 // as made here flat up to there: the half-band filter keeps a little of the
                 // lower rate's top twentieth that libsoxr's drops. With a top falling as
                 // music's does, 0.001 LU.
                 {192000, 48000, 0.04, 0.02},
                 {176400, 44100, 0.04, 0.02},
                 {32000, 8000, 0.07, 0.02}};
    for (const auto &C : Cases)
        for (const int Channels : {1, 2})
            for (const bool AtOnce : {true, false}) {
                if (!AtOnce && !HalfBandDecimator::FactorOf(C.From, C.To)) continue;
                SCOPED_TRACE(testing::Message() << C.From << " to " << C.To << ", " << Channels
                                                << " channels, " << (AtOnce ? "tone at once" : "tone faded"));
                const Values Tone = Sine(C.From / 5.0, -10, C.From, Channels, 1);
                const Values V =
                    Joined(Pink(C.From, 4, 6, Channels), AtOnce ? Tone : Faded(Tone, Channels, C.From));
                const Values At = Resampled(V, Channels, C.From, C.To);
                const Loudness L = Measure(V, Channels, C.From, C.To);
                EXPECT_NEAR(L.Integrated, Direct(At, Channels, C.To), C.Within);
                const double Within = AtOnce ? C.PeakAtOnce : 0.02;  // 0.17 dB
                EXPECT_NEAR(L.Peak, library_meter::TruePeak(At, Channels, C.To), Within * L.Peak);
            }
}

TEST(LoudnessMeter, SilenceHasNoLoudness) {
    const Values Quiet(44100 * 2 * 3, 0);
    const Loudness L = Measure(Quiet, 2, 44100, 44100);
    EXPECT_TRUE(L.Silent());
    EXPECT_TRUE(L.Blocks.empty());
    EXPECT_FALSE(std::isfinite(AlbumLoudness({&L.Blocks})));
}

TEST(AlbumLoudness, TheFilesAreGatedAsOneProgramme) {
    const Values Loud = Sine(1000, -20, 44100, 2, 10), Soft = Sine(1000, -36, 44100, 2, 10),
                 Mid = Sine(1000, -26, 44100, 2, 20), Noise = Pink(44100, 15, 2);
    const struct {
        const char *What;
        std::vector<const Values *> Files;
    } Cases[] = {
        {"loud and soft: the soft file gated out", {&Loud, &Soft}},
        {"loud and a longer file 6 dB below", {&Loud, &Mid}},
        {"noise and a sine", {&Noise, &Loud}},
        {"three files", {&Loud, &Mid, &Noise}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        std::vector<Loudness> Each;
        Values All;
        for (const Values *F : C.Files) {
            Each.push_back(Measure(*F, 2, 44100, 44100));
            All = Joined(All, *F);
        }
        std::vector<const BlockHistogram *> Blocks;
        for (const Loudness &L : Each) Blocks.push_back(&L.Blocks);
        // The files end on whole 100 ms, so their blocks are those of the joined signal but
        // for the few that span two files.
        EXPECT_NEAR(AlbumLoudness(Blocks), Direct(All, 2, 44100), 0.1);
    }
}

TEST(LoudnessFigures, TravelAsTextUnchanged) {
    const Loudness Cases[] = {
        Measure(Pink(44100, 5, 3), 2, 44100, 44100),
        Measure(Values(44100 * 2, 0), 2, 44100, 44100),  // silent
    };
    for (const Loudness &L : Cases) {
        const Loudness Back = ParseLoudness(LoudnessText(L));
        EXPECT_EQ(Back.Silent(), L.Silent());
        if (!L.Silent()) {
            EXPECT_DOUBLE_EQ(Back.Integrated, L.Integrated);
        }
        EXPECT_DOUBLE_EQ(Back.Peak, L.Peak);
        EXPECT_EQ(Back.Blocks, L.Blocks);
    }
    EXPECT_THROW(ParseLoudness("x"), std::runtime_error);
    EXPECT_THROW(ParseLoudness("-20 0.5 12"), std::runtime_error);
}

TEST(ReplayGainText, GainToMinus18LufsAndLinearPeak) {
    const struct {
        double Lufs, Peak;
        const char *Gain, *PeakText;
    } Cases[] = {
        {-11.48, 0.988153, "-6.52 dB", "0.988153"},
        {-20.0, 0.1, "2.00 dB", "0.100000"},
        {-18.0, 1.2, "0.00 dB", "1.200000"},  // a true peak above full scale is told as it is
        {-30.456, 0.0316, "12.46 dB", "0.031600"},
    };
    for (const auto &C : Cases) {
        EXPECT_EQ(GainText(C.Lufs), C.Gain);
        EXPECT_EQ(PeakText(C.Peak), C.PeakText);
    }
}

}  // namespace

namespace {

TEST(ReplayGainOptions, ModesAndTheRunsAnAlbumCannotBeMeasuredIn) {
    EXPECT_EQ(ParseOptions({"a.wav"}).ReplayGain, ReplayGainMode::None);
    EXPECT_EQ(ParseOptions({"--replaygain", "track", "a.wav"}).ReplayGain, ReplayGainMode::Track);
    EXPECT_EQ(ParseOptions({"--replaygain=album", "a.wav"}).ReplayGain, ReplayGainMode::Album);
    EXPECT_FALSE(ParseOptions({"a.wav"}).NoCue);
    EXPECT_TRUE(ParseOptions({"--no-cue", "a.wav"}).NoCue);
    const struct {
        std::vector<std::string> Args;
        const char *Says;
    } Refused[] = {
        {{"--replaygain", "loud", "a.wav"}, "--replaygain"},
        {{"--replaygain", "album", "--shard", "1/2", "a.wav"}, "excludes --shard"},
        {{"--replaygain", "album", "--skip-existing", "a.wav"}, "excludes --skip-existing"},
        {{"--replaygain", "album", "-o", "-", "a.wav"}, "standard output"},
    };
    for (const auto &C : Refused) {
        try {
            ParseOptions(C.Args);
            ADD_FAILURE() << C.Says << ": accepted";
        } catch (const UsageError &E) {
            EXPECT_NE(std::string(E.what()).find(C.Says), std::string::npos) << E.what();
        }
    }
    // A track's values are the file's own: nothing to hold back.
    EXPECT_NO_THROW(ParseOptions({"--replaygain", "track", "--shard", "1/2", "-o", "-", "a.wav"}));
}

}  // namespace
