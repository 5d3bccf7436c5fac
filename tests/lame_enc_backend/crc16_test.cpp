/*
 * Checks the table-driven CRCs in three ways: fixed check words, agreement with the two bit-by-bit
 * versions below on random data, and the property that a CRC run over its own stored value ends at
 * zero.
 */
#include "backend/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Takes each byte's highest bit first, starting from 0xFFFF with polynomial 0x8005. The polynomial
// is applied when the bit shifted out differs from the data bit.
std::uint16_t BitByBit(const std::vector<std::uint8_t> &data) {
    unsigned crc = 0xFFFF;
    for (std::uint8_t b : data)
        for (int i = 7; i >= 0; --i) {
            const unsigned top = (crc >> 15) & 1u, bit = (b >> i) & 1u;
            crc = (crc << 1) & 0xFFFF;
            if (top ^ bit) crc ^= 0x8005;
        }
    return static_cast<std::uint16_t>(crc);
}

// The mirrored form: lowest bit first, shifting right and starting from zero. 0xA001 is 0x8005
// with its bits reversed.
std::uint16_t ReflectedBitByBit(const std::vector<std::uint8_t> &data) {
    unsigned crc = 0;
    for (std::uint8_t b : data)
        for (int i = 0; i < 8; ++i) {
            const unsigned bit = ((b >> i) ^ crc) & 1u;
            crc >>= 1;
            if (bit) crc ^= 0xA001;
        }
    return static_cast<std::uint16_t>(crc);
}

TEST(Crc16, KnownFramesGiveTheirCheckWords) {
    // Header bytes 2 and 3, then the side information, as a protected frame covers them.
    std::vector<std::uint8_t> stereo{0x90, 0x44};
    stereo.resize(2 + 32, 0);
    std::vector<std::uint8_t> mono{0x90, 0xC0};
    for (int i = 1; i <= 17; ++i) mono.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(lame_enc::Crc16(stereo), 0xDAEC);
    EXPECT_EQ(lame_enc::Crc16(mono), 0xB355);
}

TEST(Crc16, TableFormsAgreeWithBitByBitOnRandomData) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int n = 0; n < 200; ++n) {
        // Lengths run from 0 to 63, so empty input is included.
        std::vector<std::uint8_t> data(rng() % 64);
        for (auto &b : data) b = static_cast<std::uint8_t>(rng());
        ASSERT_EQ(lame_enc::Crc16(data), BitByBit(data));
        ASSERT_EQ(lame_enc::Crc16Reflected(data), ReflectedBitByBit(data));
    }
}

TEST(Crc16, RunningOverTheStoredWordLeavesZero) {
    std::vector<std::uint8_t> data{0x90, 0x44, 1, 2, 3, 4, 5};
    const std::uint16_t crc = lame_enc::Crc16(data);
    // The high byte must go first, matching the order in which the CRC takes its bits.
    data.push_back(static_cast<std::uint8_t>(crc >> 8));
    data.push_back(static_cast<std::uint8_t>(crc));
    EXPECT_EQ(lame_enc::Crc16(data), 0);
}

}  // namespace
