// Sources of 3 to 8 channels mixed down: a tone in one channel of each format's own order
// arrives in the MP3's left and right at that speaker's gain (centre and surrounds -3 dB, the
// LFE nothing); layouts are named; a mix past full scale clips; what has no order is refused.
#include <gtest/gtest.h>
#include <opusenc.h>

#include <cmath>
#include <functional>

#include "AudioReader.h"
#include "Downmix.h"
#include "LameError.h"
#include "SampleConverter.h"
#include "SourceFiles.h"
#include "TempFolder.h"
#include "WaveFile.h"

namespace {

namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

// Opus itself works at this rate, so its files need no resampling. The 1 kHz tone has 48 samples
// to a period, and 24000 frames are half a second.
constexpr std::uint32_t Rate = 48000;
constexpr std::size_t Frames = 24000;
// No gain in the table is above 1, so a mix of this one tone peaks near 0.4 and stays clear of
// clipping, which would falsify the measured gain.
constexpr double Amplitude = 0.4;
constexpr double Minus3dB = 0.70710678;

// A 1 kHz tone in channel Lit, silence in the others.
std::vector<double> ToneIn(int Channels, int Lit) {
    // Frames are interleaved: channel c of frame i is at i * Channels + c, with Lit counted from 0
    // in the file's own order. The vector starts as zeros, which leaves the other channels silent.
    std::vector<double> X(Frames * static_cast<std::size_t>(Channels));
    for (std::size_t i = 0; i < Frames; ++i)
        X[i * static_cast<std::size_t>(Channels) + static_cast<std::size_t>(Lit)] =
            Amplitude * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / Rate);
    return X;
}

Bytes Pcm16(const std::vector<double> &X) {
    std::vector<std::int64_t> V;
    for (const double S : X) V.push_back(std::lrint(S * 32767));
    return IntSamples(V, 16);
}

// The reader's samples through the converter: the 16-bit values the library is given.
std::vector<std::int16_t> Mixed(const Bytes &File, const std::string &Name, int Outputs,
                                TWaveFormat *Format = nullptr) {
    TWaveBytes Source(File);
    const auto R = OpenAudioReader(Source, Name);
    if (Format) *Format = R->Format();
    Bytes Pcm(R->Format().DataSize);
    std::uint32_t Done = 0;
    while (Done < Pcm.size()) {
        // A read may give less than was asked for, so the loop goes on until the buffer is full;
        // after an early end the rest stays zero.
        const std::uint32_t Got = R->Read(Pcm.data() + Done, static_cast<std::uint32_t>(Pcm.size()) - Done);
        if (Got == 0) break;
        Done += Got;
    }
    TSampleConverter Converter(R->Format(), Outputs);
    std::vector<std::int16_t> Out(Converter.ValuesFor(Pcm.size()));
    // Convert has filled Out and returned its count before resize cuts Out to that length.
    Out.resize(Converter.Convert(Pcm, Out));
    return Out;
}

// The gain of output channel o against the tone, away from a lossy codec's start and end.
double GainOf(const std::vector<std::int16_t> &Out, int Outputs, int o) {
    const std::size_t N = Out.size() / static_cast<std::size_t>(Outputs);
    double Sum = 0;
    // Only the middle half is summed: of 24000 frames those from 6000 to 17999, which are 250
    // whole periods of the tone, so no part of a period skews the mean.
    for (std::size_t i = N / 4; i < N * 3 / 4; ++i) {
        const double V = Out[i * static_cast<std::size_t>(Outputs) + static_cast<std::size_t>(o)] / 32767.0;
        Sum += V * V;
    }
    // The output's root mean square over that of the tone itself. A centre mixed at -3 dB gives
    // 0.2 against 0.4 / 1.414 = 0.283, a gain of 0.707.
    return std::sqrt(Sum / static_cast<double>(N / 2)) / (Amplitude / std::sqrt(2.0));
}

using Writer = std::function<Bytes(const std::vector<double> &, int Channels)>;

// Serves the writers that want a path; the bytes are read back before Dir leaves scope.
Bytes ByFile(const std::function<void(const std::string &, const std::vector<double> &, int)> &Write,
             const std::vector<double> &X, int Channels) {
    TempFolder Dir;
    Write(Dir / "a", X, Channels);
    return ReadFileBytes(Dir / "a");
}

// Wave({}) passes an empty optional, which means no mask at all, not a mask of 0; the reader then
// has to go by the usual WAVE order for that number of channels.
Writer Wave(std::optional<std::uint32_t> Mask) {
    return [Mask](const std::vector<double> &X, int Channels) {
        WaveLayout L = WaveLayout().Channels(static_cast<std::uint16_t>(Channels)).Rate(Rate);
        if (Mask) L.Extensible(1).ChannelMask(*Mask);
        return WaveFile(L, Pcm16(X));
    };
}
// Tags is captured by value: the default argument and the lists in the table are temporaries that
// are gone by the time the writer runs.
Writer Flac(const sf::Comments &Tags = {}) {
    return [Tags](const std::vector<double> &X, int Channels) {
        return ByFile([&](const std::string &F, const auto &S,
                          int C) { sf::WriteFlac(F, S, C, Rate, 24, false, Tags); },
                      X, Channels);
    };
}
Writer Vorbis() {
    return [](const std::vector<double> &X, int Channels) {
        return ByFile([](const std::string &F, const auto &S, int C) { sf::WriteVorbis(F, S, C, Rate); }, X,
                      Channels);
    };
}
Writer Opus() {
    return [](const std::vector<double> &X, int Channels) {
        return ByFile([](const std::string &F, const auto &S, int C) { sf::WriteOpus(F, S, C, Rate); }, X,
                      Channels);
    };
}
Writer Aiff() {
    return [](const std::vector<double> &X, int Channels) { return sf::Aiff(X, Channels, Rate, 16); };
}

TEST(Downmix, EachSpeakerArrivesAtItsGainByItsFormatsOrder) {
    // H is L twice over, 0.707 * 0.707: a back centre is lowered as a surround and again on being
    // shared between both sides. The mono gains are the mean of left and right: the left speaker
    // gives (1 + 0) / 2 = 0.5, the centre (L + L) / 2 = L, a back right (0 + L) / 2 = H * L.
    const double L = Minus3dB, H = 0.5;
    // With a mask, channels follow its bits from the lowest up. 0x60F has bits 0 to 3, 9 and 10
    // set, so channel 3 is the LFE and channel 5 the side right. 0xB has bits 0, 1 and 3, so the
    // third channel is the LFE and must be silent, where three FLAC channels without the comment
    // would make it a centre.
    const struct {
        const char *What;
        Writer Write;
        int Channels, Lit, Outputs;
        double Left, Right;  // the mono output's gain in Left
        bool Lossy;
    } Cases[] = {
        {"WAVE 5.1 without a mask: centre", Wave({}), 6, 2, 2, L, L, false},
        {"WAVE 5.1 without a mask: LFE", Wave({}), 6, 3, 2, 0, 0, false},
        {"WAVE 5.1 without a mask: back left", Wave({}), 6, 4, 2, L, 0, false},
        {"WAVE 5.1 without a mask: right", Wave({}), 6, 1, 2, 0, 1, false},
        {"WAVE 3.0 without a mask: centre", Wave({}), 3, 2, 2, L, L, false},
        {"WAVE 6.1 without a mask: back centre", Wave({}), 7, 4, 2, H, H, false},
        {"WAVE mask 5.1 side: side right", Wave(0x60F), 6, 5, 2, 0, L, false},
        {"WAVE mask 5.1 side: LFE", Wave(0x60F), 6, 3, 2, 0, 0, false},
        {"WAVE mask 7.1: side left", Wave(0x63F), 8, 6, 2, L, 0, false},
        {"WAVE mask 7.1: back right", Wave(0x63F), 8, 5, 2, 0, L, false},
        {"WAVE mask L R BC: back centre", Wave(0x103), 3, 2, 2, H, H, false},
        {"WAVE mask L R C LFE: centre", Wave(0x0F), 4, 2, 2, L, L, false},
        {"WAVE mask of 2 bits for 4 channels: the unplaced one", Wave(0x3), 4, 3, 2, 0, 0, false},
        {"FLAC 5.1: centre", Flac(), 6, 2, 2, L, L, false},
        {"FLAC 5.1: LFE", Flac(), 6, 3, 2, 0, 0, false},
        {"FLAC 5.1: left", Flac(), 6, 0, 2, 1, 0, false},
        {"FLAC quad: back right", Flac(), 4, 3, 2, 0, L, false},
        {"FLAC 5.0: centre", Flac(), 5, 2, 2, L, L, false},
        {"FLAC 6.1: side left", Flac(), 7, 5, 2, L, 0, false},
        {"FLAC 7.1: side right", Flac(), 8, 7, 2, 0, L, false},
        {"FLAC with a channel-mask comment: LFE", Flac({{"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x0000060F"}}),
         6, 3, 2, 0, 0, false},
        {"FLAC with a channel-mask comment: side left",
         Flac({{"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x60F"}}), 6, 4, 2, L, 0, false},
        {"FLAC 3 channels with a mask comment L R LFE: LFE",
         Flac({{"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0xB"}}), 3, 2, 2, 0, 0, false},
        {"Vorbis 5.1: centre (second)", Vorbis(), 6, 1, 2, L, L, true},
        {"Vorbis 5.1: right (third)", Vorbis(), 6, 2, 2, 0, 1, true},
        {"Vorbis 5.1: LFE (last)", Vorbis(), 6, 5, 2, 0, 0, true},
        {"Vorbis 7.1: side left", Vorbis(), 8, 3, 2, L, 0, true},
        {"Vorbis 3.0: centre", Vorbis(), 3, 1, 2, L, L, true},
        {"Opus 5.1: centre", Opus(), 6, 1, 2, L, L, true},
        {"Opus 5.1: back left", Opus(), 6, 3, 2, L, 0, true},
        {"Opus 5.1: LFE", Opus(), 6, 5, 2, 0, 0, true},
        {"Opus 7.1: back right", Opus(), 8, 6, 2, 0, L, true},
        {"AIFF 3 channels: centre (third)", Aiff(), 3, 2, 2, L, L, false},
        {"AIFF 6 channels: right (fourth)", Aiff(), 6, 3, 2, 0, 1, false},
        {"AIFF 6 channels: left centre", Aiff(), 6, 1, 2, 1, 0, false},
        {"AIFF 6 channels: surround (last)", Aiff(), 6, 5, 2, H, H, false},
        {"mono from WAVE 5.1: centre", Wave({}), 6, 2, 1, L, 0, false},
        {"mono from WAVE 5.1: left", Wave({}), 6, 0, 1, H, 0, false},
        {"mono from WAVE 5.1: LFE", Wave({}), 6, 3, 1, 0, 0, false},
        {"mono from Opus 5.1: back right", Opus(), 6, 4, 1, H * L, 0, true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const Bytes File = C.Write(ToneIn(C.Channels, C.Lit), C.Channels);
        TWaveFormat Format;
        const auto Out = Mixed(File, "a", C.Outputs, &Format);
        ASSERT_EQ(Format.Channels, C.Channels);
        // Holds for lossy files too, so what the codec adds at either end must be gone by here.
        ASSERT_EQ(Out.size(), Frames * static_cast<std::size_t>(C.Outputs));
        // Lossless: within 0.05 dB; lossy: 0.5 dB. Silence: 40 dB below the tone for a lossy
        // codec's leakage between channels, the dither's level otherwise.
        const double Within = C.Lossy ? 0.06 : 0.006, Silent = C.Lossy ? 0.01 : 0.001;
        const double Want[2] = {C.Left, C.Right};
        for (int o = 0; o < C.Outputs; ++o) {
            SCOPED_TRACE(o);
            const double Gain = GainOf(Out, C.Outputs, o);
            // Where nothing should arrive there is no ratio to take, as it would divide by 0, so
            // the level is held under a limit instead.
            if (Want[o] == 0)
                EXPECT_LT(Gain, Silent);
            else
                EXPECT_NEAR(Gain / Want[o], 1.0, Within);
        }
    }
}

// The figure before the dot counts placed speakers other than the LFE, the one after it the LFE:
// AIFF's six include none and are 6.0. Channels the mask does not place are counted apart, as with
// 0x3 for 4 channels. In 0x80000007 the top bit places no speaker, so the fourth channel is left
// over.
TEST(Downmix, LayoutsAreNamedByTheirMainAndLowFrequencyChannels) {
    const struct {
        std::vector<std::uint32_t> Speakers;
        const char *Name;
    } Cases[] = {
        {WaveOrderSpeakers(3), "3.0"},
        {WaveOrderSpeakers(4), "4.0"},
        {WaveOrderSpeakers(6), "5.1"},
        {WaveOrderSpeakers(7), "6.1"},
        {WaveOrderSpeakers(8), "7.1"},
        {VorbisOrderSpeakers(6), "5.1"},
        {AiffOrderSpeakers(6), "6.0"},
        {SpeakersOfMask(0x60F, 6), "5.1"},
        {SpeakersOfMask(0x3, 4), "2.0 and 2 without a speaker position"},
        {SpeakersOfMask(0x80000007, 4), "3.0 and 1 without a speaker position"},
    };
    for (const auto &C : Cases) EXPECT_EQ(LayoutName(C.Speakers), C.Name);
}

// Front left, centre and back left at full scale add up to 2.4 times it: clipped, never wrapped.
TEST(Downmix, AMixPastFullScaleIsClippedThere) {
    for (const int Bits : {16, 24}) {
        SCOPED_TRACE(Bits);
        TWaveFormat F;
        F.Wave = true;
        F.Channels = 6;
        F.BitsPerSample = static_cast<std::uint16_t>(Bits);
        F.BlockAlign = static_cast<std::uint16_t>(6 * Bits / 8);
        F.SampleRate = Rate;
        F.Speakers = WaveOrderSpeakers(6);
        const std::int64_t Top = (std::int64_t{1} << (Bits - 1)) - 1;
        // Two frames in the order left, right, centre, LFE, back left, back right. In the first
        // the left sums to 1 + 0.707 + 0.707 = 2.41 times full scale, while the right gets the
        // centre alone, about 23170 in 16 bits. The second does the same at the negative end, with
        // its LFE at 0.
        const Bytes Pcm = IntSamples({Top, 0, Top, Top, Top, 0, -Top - 1, 0, -Top - 1, 0, -Top - 1, 0}, Bits);
        TSampleConverter Converter(F, 2);
        std::vector<std::int16_t> Out(4);
        ASSERT_EQ(Converter.Convert(Pcm, Out), 4u);
        EXPECT_EQ(Out[0], 32767);
        EXPECT_NEAR(Out[1], 32767 * Minus3dB, 2);  // the centre alone: the LFE is left out
        EXPECT_EQ(Out[2], -32768);
        EXPECT_NEAR(Out[3], -32768 * Minus3dB, 2);  // the centre alone
    }
}

TEST(Downmix, ChannelsWithoutASpeakerOrderOrTooManyAreRefused) {
    const struct {
        const char *What;
        std::function<Bytes()> Make;
        const char *Reason;
    } Cases[] = {
        {"9 channels of WAVE", [] { return Wave({})(ToneIn(9, 0), 9); }, "more than 8 channels"},
        {"5 channels of AIFF", [] { return Aiff()(ToneIn(5, 0), 5); },
         "5 channels, for which AIFF gives no speaker order"},
        {"Opus of 3 channels in family 255",
         [] {
             return ByFile(
                 [](const std::string &F, const auto &S, int C) {
                     int Error = 0;
                     OggOpusComments *Tags = ope_comments_create();
                     OggOpusEnc *E = ope_encoder_create_file(F.c_str(), Tags, Rate, C, 255, &Error);
                     std::vector<float> V(S.begin(), S.end());
                     // libopusenc takes the count per channel, hence the division: 72000 values in
                     // 3 channels are 24000.
                     ope_encoder_write_float(E, V.data(), static_cast<int>(V.size()) / C);
                     // Writes out what the encoder still holds and ends the stream, so it has to
                     // come before the encoder is destroyed.
                     ope_encoder_drain(E);
                     ope_encoder_destroy(E);
                     ope_comments_destroy(Tags);
                 },
                 ToneIn(3, 0), 3);
         },
         "an Opus stream in mapping family 255, which gives its channels no speaker positions"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const Bytes File = C.Make();
        TWaveBytes Source(File);
        try {
            OpenAudioReader(Source, "a");
            ADD_FAILURE() << "accepted";
        } catch (const ELameError &E) {
            // The reason has to follow directly on a closing quote, full stop and space, so its
            // beginning is checked as well as its wording.
            EXPECT_NE(std::string(E.what()).find(std::string("\". ") + C.Reason), std::string::npos)
                << E.what();
        }
    }
}

TEST(Downmix, AMaskThatPlacesFewerChannelsThanTheFileHasIsWarnedOf) {
    // 0x7 has three bits set for five channels, so the last two have no place; unlike the sources
    // refused above, this one still opens.
    const Bytes File = Wave(0x7)(ToneIn(5, 0), 5);
    TWaveBytes Source(File);
    // The format is copied, as the reader is a temporary that is gone at the end of this
    // statement.
    const TWaveFormat F = OpenAudioReader(Source, "a")->Format();
    ASSERT_EQ(F.Warnings.size(), 1u);
    EXPECT_EQ(F.Warnings[0], "the channel mask places 3 of 5 channels; the others are left out");
}

}  // namespace
