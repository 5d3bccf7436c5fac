// Sample conversion to the library's 16-bit values: exact where it can be, dithered by at most
// one LSB where it cannot, clipped at full scale, remixed without clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SampleConverter.h"
#include "WaveFile.h"

namespace {

using Values = std::vector<std::int16_t>;

// BlockAlign is the size of one frame in bytes, derived here so that it agrees with the other
// fields: two channels of 24 bits give 6.
TWaveFormat Format(TSampleFormat Kind, std::uint16_t Channels, std::uint16_t Bits) {
    TWaveFormat F;
    F.Wave = true;
    F.Format = Kind;
    F.Channels = Channels;
    F.BitsPerSample = Bits;
    F.BlockAlign = static_cast<std::uint16_t>(Channels * Bits / 8);
    F.SampleRate = 44100;
    return F;
}

// Each call builds a new converter, so the dither starts from the same state and equal input gives
// equal output. ValuesFor sets the room needed, and the count Convert returns cuts the result to
// what was written.
Values Convert(const TWaveFormat &F, int OutputChannels, const std::vector<std::uint8_t> &Bytes) {
    TSampleConverter Converter(F, OutputChannels);
    Values Out(Converter.ValuesFor(Bytes.size()));
    Out.resize(Converter.Convert(Bytes, Out));
    return Out;
}

// Widening 8 bits multiplies by 256, so 127 becomes 32512 and not full scale. Nothing is lost, so
// no dither may be added.
TEST(SampleConverter, EightAndSixteenBitSamplesAreExact) {
    EXPECT_EQ(Convert(Format(TSampleFormat::Integer, 1, 8), 1, IntSamples({-128, 0, 127, -1}, 8)),
              (Values{-32768, 0, 32512, -256}));
    EXPECT_EQ(Convert(Format(TSampleFormat::Integer, 2, 16), 2, IntSamples({-32768, 32767, 5, -5}, 16)),
              (Values{-32768, 32767, 5, -5}));
}

TEST(SampleConverter, OnlySixteenBitFramesOfTheOutputsChannelsPassThrough) {
    EXPECT_TRUE(TSampleConverter(Format(TSampleFormat::Integer, 2, 16), 2).PassesThrough());
    EXPECT_TRUE(TSampleConverter(Format(TSampleFormat::Integer, 1, 16), 1).PassesThrough());
    // The refusals differ from the output in channel count, then in width, then in being floating
    // point.
    EXPECT_FALSE(TSampleConverter(Format(TSampleFormat::Integer, 1, 16), 2).PassesThrough());
    EXPECT_FALSE(TSampleConverter(Format(TSampleFormat::Integer, 2, 24), 2).PassesThrough());
    EXPECT_FALSE(TSampleConverter(Format(TSampleFormat::Float, 2, 32), 2).PassesThrough());
}

// Random 24-bit values: the error against the exact value has the mean and spread of TPDF
// dither (variance 1/6) plus rounding (1/12), and never leaves one LSB of the rounded value.
TEST(SampleConverter, DitherStaysWithinOneLsbAndIsReproducible) {
    constexpr unsigned Seed = 20240501;
    std::mt19937 Random(Seed);
    std::uniform_int_distribution<std::int64_t> Any(-8388608, 8388607);
    std::vector<std::int64_t> Samples(200000);
    for (auto &S : Samples) S = Any(Random);
    const auto Bytes = IntSamples(Samples, 24);
    const Values Got = Convert(Format(TSampleFormat::Integer, 2, 24), 2, Bytes);
    ASSERT_EQ(Got.size(), Samples.size());
    double Sum = 0, Squares = 0;
    for (std::size_t i = 0; i < Got.size(); ++i) {
        // One 16-bit step is 256 steps of 24 bits.
        const double Exact = Samples[i] / 256.0;
        // The top input, 8388607, is 32767.996 and would round to 32768, which does not fit, so
        // the reference value is clamped as well.
        ASSERT_LE(std::abs(Got[i] - std::clamp(std::lround(Exact), -32768L, 32767L)), 1)
            << "seed " << Seed << " at " << i;
        Sum += Got[i] - Exact;
        Squares += (Got[i] - Exact) * (Got[i] - Exact);
    }
    const double Mean = Sum / Got.size(), Variance = Squares / Got.size() - Mean * Mean;
    // With 200000 samples of variance 0.25 the mean strays by about 0.001, so this limit is wide
    // for chance but catches a bias such as plain truncation.
    EXPECT_NEAR(Mean, 0.0, 0.01) << "seed " << Seed;
    EXPECT_NEAR(Variance, 0.25, 0.02) << "seed " << Seed;
    EXPECT_EQ(Convert(Format(TSampleFormat::Integer, 2, 24), 2, Bytes), Got);
}

// Dither may lift the lowest value by one LSB; nothing goes past either end.
TEST(SampleConverter, FloatsAreClippedAtFullScale) {
    const std::vector<double> In = {1.5, -2.0, 1.0, -1.0, 1e30, -INFINITY, NAN, 0.5};
    const Values Want = {32767, -32768, 32767, -32768, 32767, -32768, 0, 16384};
    for (const int Bits : {32, 64}) {
        SCOPED_TRACE(Bits);
        const Values Got = Convert(Format(TSampleFormat::Float, 1, static_cast<std::uint16_t>(Bits)), 1,
                                   FloatSamples(In, Bits));
        ASSERT_EQ(Got.size(), Want.size());
        // 1.0 scales to 32768, one above the top, so even the lowest dither leaves it at 32767 and
        // no deviation is allowed there.
        for (std::size_t i = 0; i < Want.size(); ++i)
            EXPECT_LE(std::abs(Got[i] - Want[i]), Want[i] == 32767 ? 0 : 1) << In[i];
    }
}

TEST(SampleConverter, ThirtyTwoBitIntegersReachBothEndsWithoutWrapping) {
    const Values Got =
        Convert(Format(TSampleFormat::Integer, 1, 32), 1, IntSamples({2147483647, -2147483648LL}, 32));
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_EQ(Got[0], 32767);
    // The lowest value may be lifted to -32767; a wrapped sum would come out positive.
    EXPECT_LE(Got[1], -32767);
}

// Mixing takes the mean of a pair, so two full-scale channels stay at full scale. The pair 256000
// and 0 gives 128000, which is 500 in 16 bits.
TEST(SampleConverter, ChannelsAreDuplicatedOrMixedDownWithoutClipping) {
    const auto Stereo = Format(TSampleFormat::Integer, 2, 24);
    const Values Mixed = Convert(
        Stereo, 1, IntSamples({8388607, 8388607, -8388608, -8388608, 8388607, -8388608, 256000, 0}, 24));
    ASSERT_EQ(Mixed.size(), 4u);
    EXPECT_EQ(Mixed[0], 32767);
    EXPECT_LE(Mixed[1], -32767);
    EXPECT_LE(std::abs(Mixed[2]), 1);
    EXPECT_LE(std::abs(Mixed[3] - 500), 1);

    const Values Floats =
        Convert(Format(TSampleFormat::Float, 2, 32), 1, FloatSamples({1.0, 1.0, 0.25, -0.75}, 32));
    EXPECT_EQ(Floats[0], 32767);
    // The mean of 0.25 and -0.75 is -0.25, which is -8192 at 16 bits.
    EXPECT_LE(std::abs(Floats[1] + 8192), 1);

    // A mono file for a two-channel output: the one dithered value in both channels.
    const Values Doubled =
        Convert(Format(TSampleFormat::Float, 1, 64), 2, FloatSamples({0.1, -0.3, 0.7}, 64));
    ASSERT_EQ(Doubled.size(), 6u);
    // Dithering each channel separately could set the two apart by one step.
    for (std::size_t i = 0; i < 6; i += 2) EXPECT_EQ(Doubled[i], Doubled[i + 1]) << i;
}

TEST(SampleConverter, APartialLastFrameGivesNoValues) {
    const auto F = Format(TSampleFormat::Integer, 2, 24);
    TSampleConverter Converter(F, 2);
    // A frame has 6 bytes, so 23 bytes hold three frames, or 6 values, and the last 5 bytes are
    // left out.
    EXPECT_EQ(Converter.ValuesFor(6 * 3 + 5), 6u);
    Values Out(16);
    EXPECT_EQ(Converter.Convert(IntSamples({1, 2, 3, 4, 5, 6, 7}, 24), Out), 6u);
    // Output that holds fewer frames than the input gets what fits.
    Values Short(2);
    // The input has two frames but there is room for one, so the count returned is 2 and not 4.
    EXPECT_EQ(Converter.Convert(IntSamples({1, 2, 3, 4}, 24), Short), 2u);
}

}  // namespace
