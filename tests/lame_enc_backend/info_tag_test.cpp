/*
 * Checks the seek index and the info tag frame against values worked out a second, slower way. For
 * the index, frame sizes are fed in one by one and each offset is compared with a running sum kept
 * beside it. For the tag, a whole frame is built from known fields and read back byte by byte at
 * fixed offsets, with two bitwise CRC routines recomputing the checksums stored in it. The frame
 * size comes from the bitrate chosen for the tag, so that rate has to be picked before the index
 * is filled and the frame built.
 */
#include "backend/info_tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lame_enc;

// Reads four bytes with the highest first. Widening before the shift matters: a byte of 0x80 or
// more shifted by 24 as a plain int would run into the sign bit. The caller must keep at + 3
// inside the vector.
std::uint32_t Be32(const std::vector<std::uint8_t> &f, std::size_t at) {
    return std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 | std::uint32_t{f[at + 2]} << 8 | f[at + 3];
}

// CRC-16 taking each byte's lowest bit first and starting from 0; 0xA001 is 0x8005 with its bits
// reversed. It checks the tag's own closing checksum, while FrameCrc below checks the frame's.
std::uint16_t ReflectedCrc(const std::uint8_t *data, std::size_t n) {
    unsigned crc = 0;
    for (std::size_t k = 0; k < n; ++k)
        for (int i = 0; i < 8; ++i) {
            const unsigned bit = ((data[k] >> i) ^ crc) & 1u;
            crc >>= 1;
            if (bit) crc ^= 0xA001;
        }
    return static_cast<std::uint16_t>(crc);
}

// A VBR-like run of frame sizes: the rate wanders, with jumps now and then.
std::vector<int> VbrSizes(std::mt19937 &rng, int frames) {
    std::vector<int> sizes;
    int size = 400;
    for (int f = 0; f < frames; ++f) {
        // About one frame in 50 jumps anywhere in 104..1044; the others move by -40..40 and are
        // clamped to the same range. The cast comes before the subtraction so that the step can go
        // negative.
        size = rng() % 50 == 0 ? 104 + static_cast<int>(rng() % 941) : std::clamp(size + static_cast<int>(rng() % 81) - 40, 104, 1044);
        sizes.push_back(size);
    }
    return sizes;
}

TEST(SeekIndex, OffsetsAreExactWhileItHoldsEveryFrameAndWithinAPartOfAStepAfter) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // 4000 frames: all held; 500000 (3.6 h at 44.1 kHz): held at a stride of 128
    for (int frames : {4000, 500000}) {
        SCOPED_TRACE(frames);
        SeekIndex index;
        // exact[k] is the byte offset at which frame k starts. The leading 0 gives it one entry
        // more than there are frames, so asking for the offset at the very end is valid too.
        std::vector<long long> exact{0};
        for (int size : VbrSizes(rng, frames)) {
            index.Add(size);
            exact.push_back(exact.back() + size);
        }
        EXPECT_EQ(index.Frames(), frames);
        EXPECT_EQ(index.Bytes(), exact.back());
        const long long step = exact.back() / 256;  // one step of the tag's seek table
        long long previous = -1;
        // Visits each of the first frames, then strides that grow to about one percent of the
        // position, so the long run is sampled over its whole length without half a million
        // checks.
        for (long long frame = 0; frame <= frames; frame += 1 + frame / 97) {
            const long long at = index.OffsetOf(frame);
            const long long want = exact[static_cast<std::size_t>(frame)];
            if (frames <= 4096) {
                EXPECT_EQ(at, want) << "frame " << frame;
            } else {
                EXPECT_LT(std::abs(at - want), step / 4) << "frame " << frame;
            }
            EXPECT_GE(at, previous);
            previous = at;
        }
    }
}

// CRC-16 taking the highest bit first, with polynomial 0x8005. The crc argument lets one call
// carry on from another's result, which is how the check below skips the stored CRC word.
std::uint16_t FrameCrc(const std::uint8_t *data, std::size_t n, unsigned crc = 0xFFFF) {
    for (std::size_t k = 0; k < n; ++k)
        for (int i = 7; i >= 0; --i) {
            const unsigned top = ((crc >> 15) ^ (data[k] >> i)) & 1u;
            crc = (crc << 1) & 0xFFFF;
            if (top) crc ^= 0x8005;
        }
    return static_cast<std::uint16_t>(crc);
}

struct TagCase {
    int rate, mode;
    bool vbr, crc;
    int kbps;
    // after the header and the side information, where readers look for it also when a CRC
    // word comes first (it then ends the side information, under the CRC)
    std::size_t tagPosition;
};

// The positions are the 4 header bytes plus side information of 32 (MPEG-1 stereo), 17 (MPEG-1
// mono, MPEG-2 stereo) or 9 bytes (MPEG-2 mono). The VBR rows have kbps 0. The 8 and 32 kbps rows
// have frames too small for the tag: 32 kbps at 32000 Hz gives 144 bytes, but 21 + 156 = 177 are
// needed.
const TagCase kTagCases[] = {
    {44100, kStereo, false, false, 128, 36}, {44100, kStereo, false, true, 128, 36},
    {48000, kMono, true, true, 0, 21},       {22050, kJointStereo, true, false, 0, 21},
    {16000, kMono, false, true, 8, 13},      {32000, kMono, false, false, 32, 21},
};

TEST(InfoTagFrame, FieldsSitWhereReadersLookForThem) {
    for (const TagCase &c : kTagCases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.crc ? " with CRC" : ""));
        StreamFormat f;
        ASSERT_TRUE(MakeStreamFormat(c.rate, c.mode, f));
        f.crc = c.crc;
        const int kbps = InfoTagBitrate(f, c.kbps);
        // 156 is the 120 bytes up to the extension plus the extension's 36.
        if (c.kbps && FrameBytes(f, c.kbps, 0) >= static_cast<int>(c.tagPosition) + 156) {
            EXPECT_EQ(kbps, c.kbps) << "CBR keeps its own rate when the tag fits";
        }
        EXPECT_GE(FrameBytes(f, kbps, 0), static_cast<int>(c.tagPosition) + 156);
        SeekIndex index;
        for (int k = 0; k < 1000; ++k) index.Add(FrameBytes(f, kbps, 0));
        InfoTagFields t;
        t.vbr = c.vbr;
        t.kbps = c.kbps;
        t.encoderDelay = 528;
        t.endPadding = 1000;
        t.lowpassHz = 16500;
        t.musicCrc = 0xBEEF;
        t.index = &index;
        const std::vector<std::uint8_t> frame = BuildInfoTagFrame(f, kbps, t);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(FrameBytes(f, kbps, 0)));
        EXPECT_EQ(frame[1] & 1, c.crc ? 0 : 1) << "protected exactly when the stream's frames are";
        // The CRC word sits in bytes 4 and 5 and is left out of its own sum. With the tag at 36,
        // the second run covers bytes 6..37, so the tag's first two letters are under the CRC as
        // well.
        if (c.crc) {
            // over the header's last two bytes and the side information
            EXPECT_EQ((frame[4] << 8) | frame[5],
                      FrameCrc(&frame[6], c.tagPosition - 4, FrameCrc(&frame[2], 2)));
        }
        const std::size_t p = c.tagPosition;
        EXPECT_EQ(std::memcmp(&frame[p], c.vbr ? "Xing" : "Info", 4), 0);
        for (std::size_t k = c.crc ? 6 : 4; k < p; ++k) EXPECT_EQ(frame[k], 0) << "side information must be zero";
        EXPECT_EQ(Be32(frame, p + 4), 15u);
        EXPECT_EQ(Be32(frame, p + 8), 1000u);
        // The byte count includes the tag frame itself, while the frame count above covers just
        // the 1000 frames added to the index.
        EXPECT_EQ(Be32(frame, p + 12), static_cast<std::uint32_t>(frame.size() + index.Bytes()));
        // The first seek entry points just past the tag frame. With 1001 frames of equal size it
        // is 256 / 1001, which truncates to 0.
        EXPECT_EQ(frame[p + 16], 1 * 256 * frame.size() / (frame.size() + index.Bytes()));
        for (int i = 1; i < 100; ++i) EXPECT_LE(frame[p + 15 + i], frame[p + 16 + i]);
        const std::size_t ext = p + 120;
        EXPECT_NE(frame[ext], 0);
        EXPECT_EQ(frame[ext + 10], 165);
        // Delay and padding are 12 bits each, packed into three bytes: 528 is 0x210 and 1000 is
        // 0x3E8, giving 0x21, 0x03, 0xE8.
        EXPECT_EQ((frame[ext + 21] << 4) | (frame[ext + 22] >> 4), 528);
        EXPECT_EQ(((frame[ext + 22] & 0xF) << 8) | frame[ext + 23], 1000);
        EXPECT_EQ(Be32(frame, ext + 28), static_cast<std::uint32_t>(frame.size() + index.Bytes()));
        EXPECT_EQ((frame[ext + 32] << 8) | frame[ext + 33], 0xBEEF);
        // This sum runs from the first byte of the frame up to the checksum, so any field changed
        // after it is computed would break it.
        EXPECT_EQ((frame[ext + 34] << 8) | frame[ext + 35], ReflectedCrc(frame.data(), ext + 34));
    }
}

TEST(InfoTagFrame, PlaceholderClaimsNothing) {
    StreamFormat f;
    ASSERT_TRUE(MakeStreamFormat(44100, kStereo, f));
    // The index is left unset, as it would be before any frame is encoded; the flags word at 36 +
    // 4 must then announce no fields.
    InfoTagFields t;
    t.vbr = true;
    const std::vector<std::uint8_t> frame = BuildInfoTagFrame(f, InfoTagBitrate(f, 0), t);
    EXPECT_EQ(std::memcmp(&frame[36], "Xing", 4), 0);
    EXPECT_EQ(Be32(frame, 40), 0u) << "no counts before the stream is known";
}

}  // namespace
