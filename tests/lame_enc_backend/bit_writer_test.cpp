/*
 * Checks the bit writer against a reader simple enough to verify by eye. Random fields go in, are
 * padded to a whole byte and must come back in the same order; a hand-computed frame header then
 * fixes the actual byte values.
 */
#include "backend/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The obviously correct reader: one bit at a time, most significant first.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t> &bytes) : bytes_(bytes) {}
    std::uint32_t Get(int bits) {
        std::uint32_t v = 0;
        // at() throws on a read past the end, so a writer that stores too little fails the test.
        for (int i = 0; i < bits; ++i, ++pos_) v = (v << 1) | ((bytes_.at(pos_ / 8) >> (7 - pos_ % 8)) & 1u);
        return v;
    }

private:
    const std::vector<std::uint8_t> &bytes_;
    std::size_t pos_ = 0;
};

TEST(BitWriter, RandomFieldsReadBackInOrder) {
    // The seed is new on each run and is printed with a failure, so that run can be repeated.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    struct Field {
        std::uint32_t value;
        int bits;
    };
    std::vector<Field> fields;
    lame_enc::BitWriter w;
    std::size_t total = 0;
    for (int i = 0; i < 5000; ++i) {
        const int bits = static_cast<int>(rng() % 33);
        // Shifting a 32-bit value by 32 is undefined, so the full width gets its own mask. Width 0
        // gives mask 0.
        const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
        const std::uint32_t value = rng();  // high bits beyond the width must be ignored
        fields.push_back({value & mask, bits});
        w.Put(value, bits);
        total += static_cast<std::size_t>(bits);
    }
    EXPECT_EQ(w.BitCount(), total);
    w.AlignToByte();
    ASSERT_EQ(w.Bytes().size(), (total + 7) / 8);
    BitReader r(w.Bytes());
    for (const Field &f : fields) ASSERT_EQ(r.Get(f.bits), f.value);
    // The zero to seven bits left after the last field.
    EXPECT_EQ(r.Get(static_cast<int>(w.Bytes().size() * 8 - total)), 0u) << "padding must be zero bits";
}

TEST(BitWriter, HeaderFieldsGiveTheKnownBytes) {
    lame_enc::BitWriter w;
    w.Put(0x7FF, 11);  // sync
    w.Put(3, 2);       // MPEG-1
    w.Put(1, 2);       // Layer III
    w.Put(1, 1);       // no CRC
    w.Put(9, 4);       // 128 kbit/s
    w.Put(0, 2);       // 44.1 kHz
    w.Put(0, 2);
    w.Put(0, 8);
    // The fields add up to 32 bits, so no alignment is needed before comparing.
    EXPECT_EQ(w.Bytes(), (std::vector<std::uint8_t>{0xFF, 0xFB, 0x90, 0x00}));
}

}  // namespace
