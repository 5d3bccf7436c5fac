// Frame assembly: reservoir slots, header and side information, CRC, bit rates and padding.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "backend/crc16.h"
#include "backend/frame_writer.h"
#include "backend/side_info.h"
#include "backend/stream_format.h"
#include "bit_reader.h"

namespace {

using namespace lame_enc;

TEST(FrameWriter, MainDataFollowsItsBackPointerAcrossFrames) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Each 60-byte frame has 6 header bytes and so a main-data slot of 54.
    constexpr int kHead = 6, kFrame = 60, kMaxReservoir = 100;
    FrameWriter writer;
    std::vector<std::uint8_t> out;
    std::vector<int> begins;
    std::vector<std::vector<std::uint8_t>> data;
    for (int f = 0; f < 300; ++f) {
        // Before the new frame is begun, the open bytes are the space left in earlier slots. That
        // is how far back this frame's data starts, the value a real stream stores as its back
        // pointer.
        const int begin = writer.OpenBytes();
        ASSERT_LE(begin, kMaxReservoir);
        // The first byte differs between neighbouring frames, so a moved or swapped header shows
        // up below.
        const std::vector<std::uint8_t> head(kHead, static_cast<std::uint8_t>(0xF0 + f % 8));
        writer.BeginFrame(head, kFrame);
        const int room = writer.OpenBytes();
        // Sizes run from nothing to exactly all the open space, reservoir and own slot together.
        std::vector<std::uint8_t> d(rng() % static_cast<unsigned>(room + 1));
        for (auto &b : d) b = static_cast<std::uint8_t>(rng());
        writer.PutMainData(d);
        // Keeps the next back pointer within the limit. With 100 bytes open, a new frame makes
        // 154; if its data takes 20, 134 remain and 34 are stuffed.
        if (writer.OpenBytes() > kMaxReservoir) writer.Stuff(writer.OpenBytes() - kMaxReservoir);
        begins.push_back(begin);
        data.push_back(d);
        writer.TakeComplete(out);
    }
    // Filling the remaining slots completes the last frames, which would otherwise be held back.
    writer.Stuff(writer.OpenBytes());
    writer.TakeComplete(out);
    ASSERT_EQ(out.size(), 300u * kFrame);
    // The decoder's view: the main-data slots strung together, each frame's data starting
    // `begin` bytes before its own slot.
    std::vector<std::uint8_t> slots;
    std::vector<std::size_t> slotStart;
    for (int f = 0; f < 300; ++f) {
        ASSERT_EQ(out[static_cast<std::size_t>(f) * kFrame], 0xF0 + f % 8) << "header moved in frame " << f;
        slotStart.push_back(slots.size());
        slots.insert(slots.end(), out.begin() + f * kFrame + kHead, out.begin() + (f + 1) * kFrame);
    }
    for (int f = 0; f < 300; ++f) {
        // Frame 3's slot starts at 3 * 54 = 162 in the joined slots; with a back pointer of 100
        // its data starts at 62.
        const std::size_t at = slotStart[static_cast<std::size_t>(f)] - static_cast<std::size_t>(begins[static_cast<std::size_t>(f)]);
        ASSERT_TRUE(std::equal(data[static_cast<std::size_t>(f)].begin(), data[static_cast<std::size_t>(f)].end(), slots.begin() + static_cast<std::ptrdiff_t>(at)))
            << "frame " << f;
    }
}

TEST(FrameWriter, RefusesMainDataLargerThanTheReservoirAndTheFrame) {
    FrameWriter writer;
    // A 10-byte frame with a 4-byte header has room for 6 bytes, and a first frame has no
    // reservoir to draw on, so 7 is one too many.
    writer.BeginFrame(std::vector<std::uint8_t>(4, 0), 10);
    EXPECT_THROW(writer.PutMainData(std::vector<std::uint8_t>(7, 1)), std::logic_error);
}

// One header to write and the side information size it must lead to: 32 or 17 bytes in MPEG-1 for
// two channels or one, 17 or 9 in MPEG-2.
struct HeaderCase {
    int rate, mode;
    bool crc, copyright, original, priv, midSide;
    int kbps;
    std::size_t sideBytes;
};

const HeaderCase kHeaders[] = {
    {44100, kStereo, false, false, false, false, false, 128, 32}, {48000, kJointStereo, true, true, false, true, true, 320, 32},
    {32000, kMono, true, false, true, false, false, 32, 17},      {22050, kDualChannel, false, true, true, true, false, 64, 17},
    {24000, kJointStereo, true, false, false, false, true, 8, 17}, {16000, kMono, false, false, false, true, false, 160, 9},
};

TEST(SideInfo, HeaderFieldsSizesAndCrcAreWhatTheStreamSays) {
    for (const HeaderCase &c : kHeaders) {
        StreamFormat f;
        ASSERT_TRUE(MakeStreamFormat(c.rate, c.mode, f));
        f.crc = c.crc, f.copyright = c.copyright, f.original = c.original, f.privateBit = c.priv;
        GranuleChannel g;
        // The scalefac_compress field has 4 bits in MPEG-1 and 9 in MPEG-2, so 300 fits just the
        // second.
        g.part2_3_length = 1234, g.big_values = 200, g.global_gain = 170, g.scalefac_compress = f.mpeg1 ? 9 : 300;
        FrameSide s;
        s.bitrateIndex = BitrateIndex(f.mpeg1, c.kbps);
        s.padding = 1;
        s.midSide = c.midSide;
        // The back pointer has 9 bits in MPEG-1 but 8 in MPEG-2, where the limit is 255.
        s.mainDataBegin = f.mpeg1 ? 300 : 200;
        for (auto &gr : s.gr)
            for (auto &ch : gr) ch = &g;
        const std::vector<std::uint8_t> bytes = WriteHeaderAndSide(f, s, f.crc);
        ASSERT_EQ(bytes.size(), 4 + (c.crc ? 2u : 0u) + c.sideBytes) << c.rate;
        backend_test::BitReader r(bytes);
        EXPECT_EQ(r.Get(11), 0x7FFu);
        EXPECT_EQ(r.Get(2), static_cast<unsigned>(f.versionId));
        EXPECT_EQ(r.Get(2), 1u);
        // The protection bit is inverted: 0 announces a CRC.
        EXPECT_EQ(r.Get(1), c.crc ? 0u : 1u);
        EXPECT_EQ(r.Get(4), static_cast<unsigned>(s.bitrateIndex));
        EXPECT_EQ(r.Get(2), static_cast<unsigned>(f.rateIndex));
        EXPECT_EQ(r.Get(1), 1u);
        EXPECT_EQ(r.Get(1), c.priv ? 1u : 0u);
        EXPECT_EQ(r.Get(2), static_cast<unsigned>(c.mode));
        // The mode extension has meaning in joint stereo alone; 2 is mid/side on with intensity
        // stereo off.
        EXPECT_EQ(r.Get(2), (c.mode == kJointStereo && c.midSide) ? 2u : 0u);
        EXPECT_EQ(r.Get(1), c.copyright ? 1u : 0u);
        EXPECT_EQ(r.Get(1), c.original ? 1u : 0u);
        EXPECT_EQ(r.Get(2), 0u) << "emphasis";
        if (c.crc) {
            const std::uint16_t stored = static_cast<std::uint16_t>(r.Get(16));
            // The CRC covers header bytes 2 and 3 and all the side information, but neither the
            // first two bytes nor the stored word itself at 4 and 5.
            std::vector<std::uint8_t> covered{bytes[2], bytes[3]};
            covered.insert(covered.end(), bytes.begin() + 6, bytes.end());
            EXPECT_EQ(stored, Crc16(covered));
        }
        EXPECT_EQ(r.Get(f.mpeg1 ? 9 : 8), static_cast<unsigned>(s.mainDataBegin));
        // Skips the private bits and, in MPEG-1, four scfsi bits per channel: 5 + 4 = 9 for mono,
        // 3 + 8 = 11 for stereo. MPEG-2 has no scfsi, and one or two private bits.
        r.Get(f.mpeg1 ? (f.channels == 1 ? 5 : 3) + 4 * f.channels : f.channels);
        EXPECT_EQ(r.Get(12), 1234u);
        EXPECT_EQ(r.Get(9), 200u);
        EXPECT_EQ(r.Get(8), 170u);
    }
}

TEST(StreamFormat, BitRatesMoveToTheNearestOneTheVersionHas) {
    struct Case {
        bool mpeg1;
        int asked, got;
    };
    // 36 lies exactly between 32 and 40, and the lower rate wins. Requests outside the list go to
    // its nearest end, so 0 gives 32 in MPEG-1 and 8 in MPEG-2.
    for (const Case &c : {Case{true, 0, 32}, Case{true, 36, 32}, Case{true, 129, 128}, Case{true, 500, 320},
                          Case{true, 8, 32}, Case{false, 320, 160}, Case{false, 130, 128}, Case{false, 0, 8},
                          Case{false, 150, 144}})
        EXPECT_EQ(NearestBitrate(c.mpeg1, c.asked), c.got) << c.asked;
}

TEST(StreamFormat, OnlyTheSixRatesAreOffered) {
    StreamFormat f;
    for (int rate : {32000, 44100, 48000, 16000, 22050, 24000}) EXPECT_TRUE(MakeStreamFormat(rate, kStereo, f)) << rate;
    // 8000, 11025 and 12000 belong to the MPEG-2.5 extension, which is refused like any other
    // rate.
    for (int rate : {0, 8000, 11025, 12000, 44000, 96000}) EXPECT_FALSE(MakeStreamFormat(rate, kStereo, f)) << rate;
    ASSERT_TRUE(MakeStreamFormat(22050, kMono, f));
    EXPECT_FALSE(f.mpeg1);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.SamplesPerFrame(), 576);
}

TEST(StreamFormat, PaddingKeepsTheMeanRateExact) {
    for (int rate : {44100, 22050, 48000}) {
        StreamFormat f;
        ASSERT_TRUE(MakeStreamFormat(rate, kStereo, f));
        for (int kbps : {f.mpeg1 ? 128 : 64, f.mpeg1 ? 32 : 8}) {
            long long bytes = 0;
            const long long frames = 10000;
            // Padding depends on the frame's number, so the sum must run over consecutive frames
            // from 0.
            for (long long n = 0; n < frames; ++n) bytes += FrameBytes(f, kbps, PaddingFor(f, kbps, n));
            // A frame lasts 1152 or 576 samples, which gives 144000 or 72000 * kbps / rate bytes.
            // At 44100 Hz and 128 kbit/s that is 417.96, so 10000 frames must total 4179591, the
            // exact sum rounded down.
            const long long a = (f.mpeg1 ? 144000LL : 72000LL) * kbps;
            EXPECT_EQ(bytes, frames * a / rate) << rate << " " << kbps;
        }
    }
    StreamFormat f;
    ASSERT_TRUE(MakeStreamFormat(44100, kStereo, f));
    // Without padding the fraction is dropped: 417.96 becomes 417.
    EXPECT_EQ(FrameBytes(f, 128, 0), 417);
}

}  // namespace
