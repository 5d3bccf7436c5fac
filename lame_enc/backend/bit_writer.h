// Bit writer: packs fields most significant bit first into bytes, the order of every MP3 field.
// A 64-bit accumulator keeps the per-field cost to a shift and an or.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lame_enc {

class BitWriter {
public:
    // Appends the low `bits` bits of `value` (0 <= bits <= 32), most significant first.
    void Put(std::uint32_t value, int bits) {
        if (bits == 0) return;
        acc_ = (acc_ << bits) | (value & (bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u)));
        accBits_ += bits;
        bitCount_ += static_cast<std::size_t>(bits);
        while (accBits_ >= 8) {
            accBits_ -= 8;
            bytes_.push_back(static_cast<std::uint8_t>(acc_ >> accBits_));
        }
    }
    std::size_t BitCount() const { return bitCount_; }
    // Pads with zero bits up to the next byte boundary.
    void AlignToByte() {
        if (accBits_ > 0) Put(0, 8 - accBits_);
    }
    // The whole bytes written so far (call AlignToByte first to include a partial byte).
    const std::vector<std::uint8_t> &Bytes() const { return bytes_; }
    void Clear() {
        bytes_.clear();
        acc_ = 0;
        accBits_ = 0;
        bitCount_ = 0;
    }
    void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t acc_ = 0;
    int accBits_ = 0;
    std::size_t bitCount_ = 0;
};

}  // namespace lame_enc
