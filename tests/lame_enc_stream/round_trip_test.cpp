// Decoded by libmpg123, the streams give back their sources: a sine's frequency and level
// with a clean spectrum, music that correlates with its source, and the audio bandwidth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "checks.h"
#include "measure.h"
#include "side_info.h"

namespace stream_test {
namespace {

EncodeSettings At128(int mode, MPEG_QUALITY preset) {
    EncodeSettings s;
    s.rate = 44100;
    s.mode = mode;
    s.bitrate = 128;
    s.preset = preset;
    return s;
}

// Each test below runs once per entry. Name tells them apart only by mode 0 or not and by
// HIGH_QUALITY or not, so a further entry needs a wider Name to keep the test names unique.
const EncodeSettings kAt128[] = {At128(0, NORMAL_QUALITY), At128(0, HIGH_QUALITY), At128(1, NORMAL_QUALITY)};

std::string Name(const testing::TestParamInfo<EncodeSettings> &info) {
    return std::string(info.param.mode == 0 ? "Stereo" : "Joint") +
           (info.param.preset == HIGH_QUALITY ? "High" : "Normal");
}

class RoundTrip : public testing::TestWithParam<EncodeSettings> {};

TEST_P(RoundTrip, SineKeepsItsFrequencyAndLevelOverACleanSpectrum) {
    const EncodeSettings &s = GetParam();
    const Pcm sine = Sine(s.rate, 2, 4.0, 1000.0, 0.5);
    const DecodeResult d = Decode(Encode(s, sine).mp3);
    ASSERT_TRUE(d.Clean()) << d.messages;
    // The decoded signal lags its source by this many samples. Decoded positions below therefore
    // add it, so that both windows cover the same part of the sine.
    const long delay = MeasuredDelay(s.rate, 2);
    constexpr std::size_t kN = 65536;
    const std::size_t from = s.rate / 2;  // away from the start-up
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const auto source = ToDouble(sine.values, 2, c);
        const auto decoded = d.Channel(c);
        // The spectrum and the iterators below read up to from + delay + kN, so a shorter decode
        // has to stop the test here.
        ASSERT_GE(decoded.size(), from + delay + kN);
        const auto spectrum = AmplitudeSpectrum(decoded, from + delay, kN);
        EXPECT_NEAR(PeakHz(spectrum, s.rate, kN), 1000.0, 1.0);
        // Levels are compared over the same source samples, and half a dB either way is accepted.
        EXPECT_NEAR(RmsDb(decoded, from + delay, from + delay + kN), RmsDb(source, from, from + kN), 0.5);
        // an analyser's view: 8192-point frames, averaged over the steady part
        constexpr std::size_t kFrame = 8192;
        const std::vector<double> steady(decoded.begin() + static_cast<long>(from + delay),
                                         decoded.begin() + static_cast<long>(from + delay + kN));
        const auto power = PowerSpectrum(steady, kFrame);
        double worst = 0, worstHz = 0;
        for (std::size_t k = 0; k < power.size(); ++k) {
            const double hz = static_cast<double>(k) * s.rate / kFrame;
            // Only 20 Hz to 20 kHz is searched. Bins are 5.38 Hz apart, so leaving out 50 Hz
            // around the tone drops about nine on either side, where the analysis window spreads
            // the tone itself.
            if (hz < 20 || hz > 20000 || std::abs(hz - 1000) < 50) continue;
            if (power[k] > worst) {
                worst = power[k];
                worstHz = hz;
            }
        }
        // The limit is a fixed level, not a distance below the tone.
        EXPECT_LE(Db(worst), -60.0) << "strongest component besides the tone at " << worstHz << " Hz";
    }
}

TEST_P(RoundTrip, MusicCorrelatesWithItsSourceAndDrawsOnTheReservoir) {
    const EncodeSettings &s = GetParam();
    const Pcm music = MusicLike(s.rate, 2, 5.0, 2024);
    const EncodeResult r = Encode(s, music);
    const DecodeResult d = Decode(r.mp3);
    ASSERT_TRUE(d.Clean()) << d.messages;
    // One lag is found on the mono mix and used for both channels, so a channel shifted against
    // the other would lose correlation. The search spans 8 * 1152 = 9216 samples, eight MPEG-1
    // frames.
    const long lag = BestLag(MonoMix(music.values, 2), MonoMix(d.values, 2), 8 * 1152);
    EXPECT_NEAR(lag, MeasuredDelay(s.rate, 2), 1) << "the delay here and at the highest rate differ";
    for (int c = 0; c < 2; ++c) {
        const auto source = ToDouble(music.values, 2, c), decoded = d.Channel(c);
        EXPECT_GE(Correlation(source, decoded, lag), 0.99)
            << "channel " << c << ", SNR " << SnrDb(source, decoded, lag) << " dB";
    }
    // The reservoir carries bits between frames: some frames' main data starts in earlier ones.
    const auto side = ReadSideInfo(r.mp3, r.tagFrameBytes, d.headers, true, 2);
    // front() on an empty list is undefined, so this has to stop the test.
    ASSERT_FALSE(side.mainDataBegin.empty());
    EXPECT_EQ(side.mainDataBegin.front(), 0u) << "the first frame has no earlier frame to reach into";
    // More than a tenth of the frames must reach back. Five seconds at 44.1 kHz are about 191
    // frames of 1152 samples, so roughly 20 of them are enough.
    EXPECT_GT(
        std::count_if(side.mainDataBegin.begin(), side.mainDataBegin.end(), [](unsigned b) { return b > 0; }),
        static_cast<long>(side.mainDataBegin.size() / 10))
        << "the bit reservoir is hardly used";
}

TEST_P(RoundTrip, DecodedBandwidthReachesFifteenKilohertz) {
    const EncodeSettings &s = GetParam();
    const Pcm music = MusicLike(s.rate, 2, 5.0, 77);
    const DecodeResult d = Decode(Encode(s, music).mp3);
    ASSERT_TRUE(d.Clean()) << d.messages;
    // Each channel is measured against its own source, so one dull channel cannot hide behind the
    // other.
    for (int c = 0; c < 2; ++c)
        EXPECT_GE(BandwidthHz(ToDouble(music.values, 2, c), d.Channel(c), s.rate), 15000.0)
            << "channel " << c;
}

// Block switching, read from the side information: each castanet attack on silence gets short
// blocks near it; a steady tone keeps long blocks once it has started.
TEST_P(RoundTrip, AttacksGetShortBlocksAndASteadyToneLongOnes) {
    const EncodeSettings &s = GetParam();
    const long delay = MeasuredDelay(s.rate, 2);
    const Pcm castanets = Castanets(s.rate, 2, 3.0, 0.25, 5);
    const EncodeResult r = Encode(s, castanets);
    const DecodeResult d = Decode(r.mp3);
    ASSERT_TRUE(d.Clean()) << d.messages;
    const auto granules = ReadSideInfo(r.mp3, r.tagFrameBytes, d.headers, true, 2).granules;
    for (std::size_t onset : CastanetOnsets(s.rate, 3.0, 0.25)) {
        // Adding the delay turns the source position into a decoded one, and a granule holds 576
        // samples. With an onset at 10000 and a delay of 1000, 11000 / 576 gives granule 19, and
        // granules 17 to 21 are searched.
        const long g = (static_cast<long>(onset) + delay) / 576;
        bool shortNear = false;
        // The window is clipped to the granules that exist. An onset beyond the last one searches
        // nothing and so fails the check below.
        for (long k = std::max(0L, g - 2); k <= g + 2 && k < static_cast<long>(granules.size()); ++k)
            shortNear = shortNear || granules[static_cast<std::size_t>(k)].blockType[0] == 2;
        EXPECT_TRUE(shortNear) << "no short block near the attack at sample " << onset << " (granule " << g
                               << ")";
    }

    const Pcm tone = Chord(s.rate, 2, 3.0, {440.0, 660.0}, 0.5);
    const EncodeResult t = Encode(s, tone);
    const DecodeResult dt = Decode(t.mp3);
    const auto steady = ReadSideInfo(t.mp3, t.tagFrameBytes, dt.headers, true, 2).granules;
    // Counting starts at granule 4, after 2304 samples, because the tone sets in from silence and
    // that start is an attack too. Block type 0 is the long block, so the transition types 1 and 3
    // count against the tone as well as the short type 2.
    std::size_t notLong = 0;
    for (std::size_t k = 4; k < steady.size(); ++k)
        notLong += steady[k].blockType[0] != 0 || steady[k].blockType[1] != 0;
    EXPECT_EQ(notLong, 0u) << "granules of a steady tone without long blocks";
}

INSTANTIATE_TEST_SUITE_P(At128kbps, RoundTrip, testing::ValuesIn(kAt128), Name);

}  // namespace
}  // namespace stream_test
