#include "backend/info_tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lame_enc;

std::uint32_t Be32(const std::vector<std::uint8_t> &f, std::size_t at) {
    return std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 | std::uint32_t{f[at + 2]} << 8 | f[at + 3];
}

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

TEST(SeekIndex, SampledOffsetsStayWithinOneStrideOfTheExactOnes) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    SeekIndex index;
    std::vector<long long> exact{0};
    for (int f = 0; f < 100000; ++f) {
        const int size = 100 + static_cast<int>(rng() % 1300);
        index.Add(size);
        exact.push_back(exact.back() + size);
    }
    EXPECT_EQ(index.Frames(), 100000);
    EXPECT_EQ(index.Bytes(), exact.back());
    long long previous = -1;
    for (int i = 0; i < 100; ++i) {
        const long long frame = 100000LL * i / 100;
        const long long at = index.OffsetAt(i / 100.0);
        EXPECT_LE(at, exact[static_cast<std::size_t>(frame)]);
        EXPECT_GE(at, exact[static_cast<std::size_t>(std::max(0LL, frame - 512))]) << "percent " << i;
        EXPECT_GE(at, previous);
        previous = at;
    }
}

struct TagCase {
    int rate, mode;
    bool vbr;
    int kbps;
    std::size_t tagPosition;
};

const TagCase kTagCases[] = {
    {44100, kStereo, false, 128, 36}, {48000, kMono, true, 0, 21}, {22050, kJointStereo, true, 0, 21},
    {16000, kMono, false, 8, 13},     {32000, kMono, false, 32, 21},
};

TEST(InfoTagFrame, FieldsSitWhereReadersLookForThem) {
    for (const TagCase &c : kTagCases) {
        StreamFormat f;
        ASSERT_TRUE(MakeStreamFormat(c.rate, c.mode, f));
        f.crc = true;  // the tag frame itself never carries one
        const int kbps = InfoTagBitrate(f, c.kbps);
        if (c.kbps && FrameBytes(f, c.kbps, 0) >= 4 + f.SideInfoBytes() + 156) {
            EXPECT_EQ(kbps, c.kbps) << "CBR keeps its own rate when the tag fits";
        }
        SeekIndex index;
        for (int k = 0; k < 1000; ++k) index.Add(FrameBytes(f, kbps, 0));
        InfoTagFields t;
        t.vbr = c.vbr;
        t.kbps = c.kbps;
        t.encoderDelay = 528;
        t.endPadding = 1000;
        t.lowpassHz = 16500;
        t.index = &index;
        const std::vector<std::uint8_t> frame = BuildInfoTagFrame(f, kbps, t);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(FrameBytes(f, kbps, 0)));
        EXPECT_EQ(frame[1] & 1, 1) << "no CRC word in the tag frame";
        const std::size_t p = c.tagPosition;
        EXPECT_EQ(std::memcmp(&frame[p], c.vbr ? "Xing" : "Info", 4), 0) << c.rate;
        for (std::size_t k = 4; k < p; ++k) EXPECT_EQ(frame[k], 0) << "side information must be zero";
        EXPECT_EQ(Be32(frame, p + 4), 15u);
        EXPECT_EQ(Be32(frame, p + 8), 1000u);
        EXPECT_EQ(Be32(frame, p + 12), static_cast<std::uint32_t>(frame.size() + index.Bytes()));
        EXPECT_EQ(frame[p + 16], 1 * 256 * frame.size() / (frame.size() + index.Bytes()));
        for (int i = 1; i < 100; ++i) EXPECT_LE(frame[p + 15 + i], frame[p + 16 + i]);
        const std::size_t ext = p + 120;
        EXPECT_NE(frame[ext], 0);
        EXPECT_EQ(frame[ext + 10], 165);
        EXPECT_EQ((frame[ext + 21] << 4) | (frame[ext + 22] >> 4), 528);
        EXPECT_EQ(((frame[ext + 22] & 0xF) << 8) | frame[ext + 23], 1000);
        EXPECT_EQ((frame[ext + 34] << 8) | frame[ext + 35], ReflectedCrc(frame.data(), ext + 34));
    }
}

TEST(InfoTagFrame, PlaceholderClaimsNothing) {
    StreamFormat f;
    ASSERT_TRUE(MakeStreamFormat(44100, kStereo, f));
    InfoTagFields t;
    t.vbr = true;
    const std::vector<std::uint8_t> frame = BuildInfoTagFrame(f, InfoTagBitrate(f, 0), t);
    EXPECT_EQ(std::memcmp(&frame[36], "Xing", 4), 0);
    EXPECT_EQ(Be32(frame, 40), 0u) << "no counts before the stream is known";
}

}  // namespace
