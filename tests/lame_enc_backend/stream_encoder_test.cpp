// The stream driver with the real front end: reservoir limits, flush length, determinism.
#include "core/stream_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bit_reader.h"

namespace {

using namespace lame_enc;

// Noise over a tone; with `bursts`, loud and silent stretches alternate, so VBR jumps
// between its lowest and highest rates.
std::vector<std::int16_t> Noisy(int frames, int channels, unsigned seed, bool bursts = false) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 4000.0);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // Frames 0 to 6999 are loud, 7000 to 13999 silent, and so on. Dividing by the channel
        // count first keeps both channels of a frame in the same stretch.
        const double gain = bursts && (i / static_cast<std::size_t>(channels) / 7000) % 2 ? 0.0 : 1.0;
        const double v = gain * (n(rng) + 8000 * std::sin(0.03 * static_cast<double>(i)));
        // Clamped before the cast, as a double outside the 16-bit range has no defined conversion.
        pcm[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return pcm;
}

struct FrameFacts {
    int bytes = 0;
    int mainDataBegin = 0;
    int kbps = 0;
};

// Walks the frames and reads main_data_begin from each side information.
std::vector<FrameFacts> Walk(const std::vector<std::uint8_t> &s, const StreamFormat &f) {
    // Each step relies on the size computed from the header, so a wrong frame size makes the sync
    // check fail at the next position.
    std::vector<FrameFacts> frames;
    for (std::size_t pos = 0; pos + 4 <= s.size();) {
        EXPECT_EQ(s[pos], 0xFF);
        // The third header byte holds the bitrate index in its top four bits and padding in bit 1:
        // 0x92 gives index 9 and padding 1.
        const int index = s[pos + 2] >> 4, padding = (s[pos + 2] >> 1) & 1;
        // The protection bit is inverted: 0 means a two-byte CRC stands between the header and the
        // side information.
        const bool crc = (s[pos + 1] & 1) == 0;
        FrameFacts ff;
        ff.kbps = Bitrates(f.mpeg1)[index];
        ff.bytes = FrameBytes(f, ff.kbps, padding);
        std::vector<std::uint8_t> side(s.begin() + static_cast<std::ptrdiff_t>(pos + 4 + (crc ? 2 : 0)),
                                       s.begin() + static_cast<std::ptrdiff_t>(pos + 6 + (crc ? 2 : 0)));
        backend_test::BitReader r(side);
        // The field is 9 bits wide in MPEG-1 and 8 in MPEG-2, so the two bytes copied above hold
        // it in either case.
        ff.mainDataBegin = static_cast<int>(r.Get(f.mpeg1 ? 9 : 8));
        frames.push_back(ff);
        pos += static_cast<std::size_t>(ff.bytes);
    }
    return frames;
}

struct ReservoirCase {
    const char *name;
    // In VBR cases kbps is the lowest rate allowed; the test sets the highest to 320 or 160 by
    // MPEG version.
    int rate, mode, kbps;
    bool vbr;
    // Set only together with vbr, since the test then demands that the bitrate changes.
    bool bursts = false;
};

const ReservoirCase kReservoirCases[] = {
    {"Mpeg1At320NeedsNoReservoir", 48000, kStereo, 320, false},
    {"Mpeg1At128", 44100, kJointStereo, 128, false},
    {"Mpeg1MonoAt32", 32000, kMono, 32, false},
    {"Mpeg2At160", 24000, kStereo, 160, false},
    {"Mpeg2At8", 16000, kMono, 8, false},
    {"Mpeg1Vbr", 44100, kJointStereo, 32, true},
    {"Mpeg1VbrJumpingBetweenRates", 48000, kStereo, 32, true, true},
    {"Mpeg2VbrJumpingBetweenRates", 24000, kMono, 8, true, true},
};

class Reservoir : public testing::TestWithParam<ReservoirCase> {};

TEST_P(Reservoir, BackPointersKeepTheDecodersBufferRule) {
    const ReservoirCase &c = GetParam();
    EncoderSettings s;
    ASSERT_TRUE(MakeStreamFormat(c.rate, c.mode, s.format));
    s.kbps = c.kbps;
    s.maxKbps = c.vbr ? (s.format.mpeg1 ? 320 : 160) : c.kbps;
    s.vbr = c.vbr;
    StreamEncoder e(s);
    const auto pcm = Noisy(c.rate * 2, s.format.channels, 5, c.bursts);
    std::vector<std::uint8_t> out;
    e.Encode(pcm.data(), c.rate * 2, out);
    e.Flush(out);
    const std::vector<FrameFacts> frames = Walk(out, s.format);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().mainDataBegin, 0) << "the first frame has nothing to point back to";
    // Main data bytes carried by the frames before the current one. A frame's own bytes are added
    // after its checks, otherwise it could point back into itself unnoticed.
    long long mainSoFar = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const FrameFacts &ff = frames[k];
        // A frame and its reservoir must fit in 7680 bits. At 48000 Hz and 320 kbps a frame is 960
        // bytes, exactly 7680 bits, so the limit is 0. At 44100 Hz and 128 kbps it is 417 bytes,
        // which leaves 543, more than a 9-bit field can express, so the other bound decides.
        const int limit = std::min(s.format.MaxMainDataBegin(), std::max(0, (7680 - FrameBytes(s.format, ff.kbps, 0) * 8) / 8));
        EXPECT_LE(ff.mainDataBegin, limit) << "frame " << k;
        EXPECT_LE(ff.mainDataBegin, mainSoFar) << "points before the stream";
        mainSoFar += ff.bytes - 4 - s.format.SideInfoBytes();
    }
    if (c.bursts) {
        int lowest = 1000, highest = 0;
        for (const FrameFacts &ff : frames) lowest = std::min(lowest, ff.kbps), highest = std::max(highest, ff.kbps);
        // Ensures the case really exercises rate changes: without a spread of more than four
        // times, the limits above would be tested at nearly constant rates.
        EXPECT_LT(lowest * 4, highest) << "the signal was meant to make the rate jump";
    }
    // Every input sample decodes: frames cover input + delay + the decoder's 529.
    const long long spf = s.format.SamplesPerFrame();
    EXPECT_GE(static_cast<long long>(frames.size()) * spf, c.rate * 2 + e.EncoderDelay() + 529);
    // With the check above, this fixes the count exactly: one frame fewer would not cover the
    // samples, so a flush that emits a surplus frame fails too.
    EXPECT_LT(static_cast<long long>(frames.size() - 1) * spf, c.rate * 2 + e.EncoderDelay() + 529);
}

INSTANTIATE_TEST_SUITE_P(Streams, Reservoir, testing::ValuesIn(kReservoirCases),
                         [](const testing::TestParamInfo<ReservoirCase> &p) { return std::string(p.param.name); });

// Loud decaying noise bursts on silence, every half second from 0.4 s on.
std::vector<std::int16_t> Attacks(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 9000.0);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2, 0);
    for (int onset = 17640; onset < frames; onset += 22050)
        for (int i = onset; i < std::min(frames, onset + 4410); ++i) {
            // By the end of the 4410-frame burst the envelope has fallen to exp(-4.9), below one
            // hundredth, so the cut to silence is no second attack.
            const double v = n(rng) * std::exp(-static_cast<double>(i - onset) / 900.0);
            pcm[2 * static_cast<std::size_t>(i)] = pcm[2 * static_cast<std::size_t>(i) + 1] =
                static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
    return pcm;
}

struct AttackCase {
    const char *name;
    int kbps;
    bool drawsBeyondTheUsualLimit;  // more than 2.5 times a granule's share (the usual limit is 1.9)
};

class AttackDraw : public testing::TestWithParam<AttackCase> {};

// At low rates an attack after silence takes far more than a granule's share from the
// reservoir; at high rates (a large share already) it keeps to the usual limit.
TEST_P(AttackDraw, AnAttackAfterSilenceDrawsOnTheReservoirAsTheRateAllows) {
    const AttackCase &c = GetParam();
    EncoderSettings s;
    ASSERT_TRUE(MakeStreamFormat(44100, kStereo, s.format));
    s.kbps = s.maxKbps = c.kbps;
    StreamEncoder e(s);
    const int frames = 44100 * 2;
    const auto pcm = Attacks(frames, 3);
    std::vector<std::uint8_t> out;
    e.Encode(pcm.data(), frames, out);
    e.Flush(out);
    const std::vector<FrameFacts> facts = Walk(out, s.format);
    ASSERT_FALSE(facts.empty());
    // Bits for one granule, both channels together, without any reservoir. At 128 kbps: (417 - 4 -
    // 32) * 8 / 2 = 1524, so the 2.5-fold mark is 3810 bits. At 192 kbps the share is 2360 and the
    // mark 5900.
    const int share = (FrameBytes(s.format, c.kbps, 0) - 4 - s.format.SideInfoBytes()) * 8 / 2;
    int largest = 0;
    std::size_t pos = 0;
    for (const FrameFacts &ff : facts) {
        std::vector<std::uint8_t> side(out.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                       out.begin() + static_cast<std::ptrdiff_t>(pos + 4 + s.format.SideInfoBytes()));
        backend_test::BitReader r(side);
        r.Get(9 + 3 + 8);  // main_data_begin, private bits, scfsi
        int granule[2] = {0, 0};
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                // Each channel of a granule takes 59 bits of side information: the 12-bit
                // part2_3_length read here and 47 bits that must be skipped to reach the next one.
                // With the 20 bits above, four such blocks fill the 32 bytes.
                granule[gr] += static_cast<int>(r.Get(12));
                r.Get(47);
            }
        largest = std::max({largest, granule[0], granule[1]});
        pos += static_cast<std::size_t>(ff.bytes);
    }
    // An equality, so the test fails both when the low rate draws too little and when the high
    // rate draws too much.
    EXPECT_EQ(largest > 2.5 * share, c.drawsBeyondTheUsualLimit) << "largest granule " << largest << " bits, share " << share;
}

const AttackCase kAttackCases[] = {
    {"At128", 128, true},
    {"At192", 192, false},
};
INSTANTIATE_TEST_SUITE_P(Streams, AttackDraw, testing::ValuesIn(kAttackCases),
                         [](const testing::TestParamInfo<AttackCase> &p) { return std::string(p.param.name); });

// part2_3_length of every granule of an MPEG-1 mono stream.
std::vector<int> GranuleBits(const std::vector<std::uint8_t> &s, const StreamFormat &f) {
    std::vector<int> bits;
    std::size_t pos = 0;
    for (const FrameFacts &ff : Walk(s, f)) {
        std::vector<std::uint8_t> side(s.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                       s.begin() + static_cast<std::ptrdiff_t>(pos + 4 + f.SideInfoBytes()));
        backend_test::BitReader r(side);
        // The mono layout has 5 private bits and 4 scfsi bits, so 18 bits come first, and two
        // blocks of 59 complete the 17 bytes.
        r.Get(9 + 5 + 4);  // main_data_begin, private bits, scfsi
        for (int gr = 0; gr < 2; ++gr) {
            bits.push_back(static_cast<int>(r.Get(12)));
            r.Get(47);
        }
        pos += static_cast<std::size_t>(ff.bytes);
    }
    return bits;
}

// In VBR a dense granule (noise: every band at its mask) after a run of sparse ones (a soft
// tone) gets finer noise, so more bits, than the same granule among others like it.
TEST(StreamEncoder, VbrGivesADenseGranuleAfterSparseOnesMoreBits) {
    EncoderSettings s;
    ASSERT_TRUE(MakeStreamFormat(44100, kMono, s.format));
    s.kbps = 32;
    s.maxKbps = 320;
    s.vbr = true;
    s.vbrQuality = 4;
    const int frames = 44100 * 4, noiseFrom = 44100 * 3;
    const auto noise = Noisy(frames, 1, 11);
    // Only the first three seconds are replaced, so both inputs end in identical noise and a
    // difference there can come only from what the encoder saw before.
    auto afterTone = noise;
    for (int i = 0; i < noiseFrom; ++i)
        afterTone[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(2000 * std::sin(0.05 * i));
    const auto bitsOf = [&](const std::vector<std::int16_t> &pcm) {
        // A new encoder for each signal, so that no state passes from one run to the other.
        StreamEncoder e(s);
        std::vector<std::uint8_t> out;
        e.Encode(pcm.data(), frames, out);
        e.Flush(out);
        return GranuleBits(out, s.format);
    };
    const std::vector<int> a = bitsOf(afterTone), b = bitsOf(noise);
    ASSERT_EQ(a.size(), b.size());
    // The first 10 granules wholly in the noise (its onset lies a few granules later in the
    // stream, by the encoder's delay).
    const std::size_t first = static_cast<std::size_t>(noiseFrom / 576 + 3);
    // first is 132300 / 576 + 3 = 232, the integer division having dropped the fraction. The check
    // keeps the sums below inside both vectors, whose sizes were found equal.
    ASSERT_LT(first + 10, a.size());
    long long sumA = 0, sumB = 0;
    for (std::size_t k = first; k < first + 10; ++k) sumA += a[k], sumB += b[k];
    EXPECT_GT(sumA, sumB * 1.15) << "after the tone " << sumA << " bits, among noise " << sumB;
}

TEST(StreamEncoder, SameInputGivesTheSameBytesWhateverTheGranuleSplit) {
    EncoderSettings s;
    ASSERT_TRUE(MakeStreamFormat(44100, kJointStereo, s.format));
    s.kbps = s.maxKbps = 128;
    const auto pcm = Noisy(44100, 2, 8);
    std::vector<std::uint8_t> a, b;
    StreamEncoder whole(s), pieces(s);
    whole.Encode(pcm.data(), 44100, a);
    whole.Flush(a);
    // 333 frames do not divide a 576-sample granule, so calls end in the middle of granules and
    // the encoder must carry the remainder over. The last call passes 144 frames. The offset is
    // doubled because the samples are interleaved stereo.
    for (int i = 0; i < 44100; i += 333) pieces.Encode(pcm.data() + 2 * i, std::min(333, 44100 - i), b);
    pieces.Flush(b);
    EXPECT_TRUE(a == b);
}

}  // namespace
