// WAVE files as editors and recorders write them, through the component and the real library,
// judged on what libmpg123 decodes: the length at the output's rate, the tone's frequency in
// every channel, and no click at the start. Files that cannot be read are refused, and leave
// no output behind.
#include <cmath>

#include "ProcessFixture.h"
#include "decode.h"
#include "tone_fit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The frequency must come back unchanged whatever the two rates are, so one value serves for
// making the tone and for judging it.
constexpr double ToneHz = 1000;

// A 1 kHz tone in every channel, in the file's own sample format.
Bytes Tone(std::uint32_t Rate, int Channels, std::size_t Frames, TSampleFormat Kind, int Bits) {
    // Samples are interleaved, one for each channel in a frame. The level falls by 0.05 a channel,
    // 0.3 then 0.25 for stereo, which leaves headroom below full scale.
    std::vector<double> V;
    for (std::size_t i = 0; i < Frames; ++i)
        for (int c = 0; c < Channels; ++c)
            V.push_back((0.3 - 0.05 * c) * std::sin(2 * M_PI * ToneHz * i / Rate));
    if (Kind == TSampleFormat::Float) return FloatSamples(V, Bits);
    // Full scale is 2^(Bits - 1): at 16 bits 0.3 becomes 9830.4 and is rounded to 9830, at 8 bits
    // it becomes 38.
    const double Scale = std::ldexp(1.0, Bits - 1);
    std::vector<std::int64_t> Ints;
    for (const double X : V) Ints.push_back(std::llround(X * Scale));
    return IntSamples(Ints, Bits);
}

// The largest absolute value in [Begin, End), with End held to the data; an empty range gives 0.
double Peak(const std::vector<double> &X, std::size_t Begin, std::size_t End) {
    double P = 0;
    for (std::size_t i = Begin; i < End && i < X.size(); ++i) P = std::max(P, std::abs(X[i]));
    return P;
}

struct VariantCase {
    const char *What;
    WaveLayout Layout;
    TSampleFormat Kind;
    std::size_t Frames;        // in the data chunk
    std::uint32_t SampleRate;  // the chosen output rate
    TLameMode Mode;
    int OutputChannels;
};

// Fills in what follows from the other arguments: the length from the input rate, and the output
// channels from the mode alone, so a mono file in a two-channel mode expects 2.
VariantCase Variant(const char *What, WaveLayout Layout, TSampleFormat Kind, std::uint32_t SampleRate,
                    TLameMode Mode) {
    // 44,100 Hz gives 66,150 + 77 = 66,227 frames. Counted before Layout is moved into the result.
    const std::size_t Frames = Layout.SampleRate * 3 / 2 + 77;  // a second and a half and a partial frame
    return {What, std::move(Layout), Kind, Frames, SampleRate, Mode, Mode == MONO ? 1 : 2};
}

class WaveVariants : public CoderInFolder {
protected:
    // Builds the file, encodes it through the component, decodes the output and measures that. A
    // fatal assertion here leaves only this function, so the caller's loop goes on to the next
    // case.
    void Judge(const VariantCase &C) {
        const int Channels = C.Layout.NumChannels, Bits = C.Layout.SampleBits;
        const std::uint32_t InRate = C.Layout.SampleRate;
        const Bytes Audio = Tone(InRate, Channels, C.Frames, C.Kind, Bits);
        const WaveLayout &Layout = C.Layout;
        Coder->SetSampleRate(C.SampleRate);
        Coder->SetMode(C.Mode);
        Coder->SetWriteVBRHeader(LongTrue);  // the Info frame lets the decoder trim delay and padding
        SetFiles({Input("in.wav", WaveFile(Layout, Audio))});
        Coder->Process();

        const auto D = stream_test::Decode(ReadFileBytes(Output(0)), /*gapless=*/true);
        EXPECT_TRUE(D.Clean()) << D.messages;
        EXPECT_EQ(D.rate, static_cast<int>(C.SampleRate));
        ASSERT_EQ(D.channels, C.OutputChannels);
        // The duration stays and the rate changes: 16,614 frames at 11,025 Hz become 33,228 at
        // 22,050 Hz. The length may differ by 1152 samples, one MPEG-1 Layer III frame.
        const double Expected = static_cast<double>(C.Frames) * C.SampleRate / InRate;
        EXPECT_NEAR(static_cast<double>(D.Frames()), Expected, 1152);
        const std::size_t Rate = C.SampleRate, End = D.Frames();
        // The windows below reach to three quarters of a second and subtract from End, which is
        // unsigned, so a shorter result must stop here.
        ASSERT_GT(End, Rate);
        for (int c = 0; c < D.channels; ++c) {
            SCOPED_TRACE(c);
            const std::vector<double> X = D.Channel(c);
            // Leaves out a quarter of a second at both ends, where the codec's edges would disturb
            // the count; the tone may be off by 1 Hz.
            EXPECT_NEAR(resample_test::ZeroCrossingHz(X, Rate / 4, End - Rate / 4, D.rate), ToneHz,
                        ToneHz * 0.001);
            // A click would stand out in the first twentieth of a second. Comparing it with the
            // steady tone of the same channel needs no expected level, which differs between
            // channels and after a downmix.
            EXPECT_LE(Peak(X, 0, Rate / 20), 1.25 * Peak(X, Rate / 4, Rate * 3 / 4));
        }
    }
};

// Pairs each container variant with a rate and mode, so that parsing, sample conversion,
// resampling and remixing are tested together. The float64 case, for one, halves 96 kHz to 48 kHz.
TEST_F(WaveVariants, EachDecodesAtTheChosenRateAndModeWithItsToneAndNoClick) {
    const auto I = TSampleFormat::Integer, F = TSampleFormat::Float;
    const std::vector<VariantCase> Cases = {
        Variant("extensible 24-bit with a fact chunk",
                WaveLayout().Extensible(1).Bits(24).BeforeData(RiffChunk("fact", {0x10, 0, 0, 0})), I, 44100,
                JSTEREO),
        Variant("LIST before the data",
                WaveLayout().BeforeData(InfoList({{"INAM", "Title"}, {"IART", "Artist"}})), I, 44100, STEREO),
        Variant("an odd-sized chunk with its pad byte",
                WaveLayout().Channels(1).BeforeFormat(RiffChunk("JUNK", Bytes(5, 0x7F))), I, 44100, MONO),
        Variant("8-bit mono at 11.025 kHz to stereo at 22.05 kHz",
                WaveLayout().Channels(1).Rate(11025).Bits(8), I, 22050, STEREO),
        Variant("float32 at 48 kHz", WaveLayout().FormatTag(3).Rate(48000).Bits(32), F, 44100, JSTEREO),
        Variant("float64 at 96 kHz", WaveLayout().Extensible(3).Rate(96000).Bits(64), F, 48000, STEREO),
        Variant("16-bit at 48 kHz", WaveLayout().Rate(48000), I, 44100, STEREO),
        Variant("16-bit at 22.05 kHz", WaveLayout().Rate(22050), I, 44100, JSTEREO),
        Variant("mono with a two-channel mode", WaveLayout().Channels(1), I, 44100, STEREO),
        Variant("stereo with mono", WaveLayout(), I, 44100, MONO),
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        Judge(C);
    }
}

TEST_F(WaveVariants, WhatCannotBeReadIsRefusedAndNothingIsCreated) {
    Bytes CutInFmt = Wave(4, {});
    // Keeps 8 of the 16 fmt bytes, after 12 + 8 bytes of headers.
    CutInFmt.resize(28);
    const struct {
        const char *What;
        Bytes File;
        const char *Reason;
    } Cases[] = {
        {"9 channels", WaveFile(WaveLayout().Channels(9), Tone(44100, 9, 4410, TSampleFormat::Integer, 16)),
         "more than 8 channels"},
        {"IMA ADPCM", WaveFile(WaveLayout().FormatTag(0x11).Channels(1).Bits(4).BlockAlign(256), Bytes(4096, 0x11)),
         "unsupported WAVE format: IMA ADPCM"},
        {"the header cut inside fmt", CutInFmt, "truncated header"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        SetFiles({Input("in.wav", C.File)});
        // An output left by an earlier run would make the check at the end of the loop fail;
        // removing a file that is not there is no error.
        std::filesystem::remove(Output(0));
        try {
            Coder->Process();
            ADD_FAILURE() << "not refused";
        } catch (const ELameError &E) {
            EXPECT_EQ(std::string(E.what()), "Cannot encode file \"" + Dir / "in.wav" + "\". " + C.Reason);
        }
        // Checked after the exception, so it also covers an output created first and not cleaned
        // up.
        EXPECT_FALSE(std::filesystem::exists(Output(0)));
    }
}

}  // namespace
