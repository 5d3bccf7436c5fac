// A plain bit reader and a bit-by-bit Huffman decoder built straight from the tables: the slow,
// obviously correct counterparts of the back end's writer and coder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tables/tables.h"

namespace backend_test {

// Reads fields most significant bit first. It keeps a reference to the bytes, so the vector must
// outlive the reader and must not be a temporary.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t> &bytes) : bytes_(bytes) {}
    std::uint32_t Get(int bits) {
        std::uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++pos_) {
            if (pos_ / 8 >= bytes_.size()) throw std::out_of_range("read past the end");
            // Bit 10, for example, is in byte 1 and is shifted down by 7 - 2 = 5.
            v = (v << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
        }
        return v;
    }
    std::size_t Position() const { return pos_; }

private:
    const std::vector<std::uint8_t> &bytes_;
    std::size_t pos_ = 0;
};

// Reads one codeword of a big_values table and its linbits and signs.
inline std::pair<int, int> ReadPair(BitReader &r, int table) {
    const lame_enc::tables::PairTable &p = lame_enc::tables::PairTableFor(table);
    std::uint32_t code = 0;
    for (int len = 1; len <= 19; ++len) {
        // The code grows by one bit and is compared with all entries of that length. No codeword
        // is the start of another, so the first match is the right one.
        code = (code << 1) | r.Get(1);
        for (int i = 0; i < p.dim * p.dim; ++i)
            if (p.codes[i].len == len && p.codes[i].code == code) {
                // Entries are stored by x * dim + y: with dim 16, index 243 gives x = 15 and y =
                // 3.
                int x = i / p.dim, y = i % p.dim;
                // The order is fixed: linbits of x, sign of x, linbits of y, sign of y. 15 is the
                // escape value, so 15 with linbits reading 3 means 18. A zero has no sign bit.
                if (p.linbits && x == 15) x += static_cast<int>(r.Get(p.linbits));
                if (x && r.Get(1)) x = -x;
                if (p.linbits && y == 15) y += static_cast<int>(r.Get(p.linbits));
                if (y && r.Get(1)) y = -y;
                return {x, y};
            }
    }
    throw std::runtime_error("no codeword matches");
}

inline void ReadQuad(BitReader &r, bool tableB, int *v) {
    const lame_enc::tables::HuffCode *t = tableB ? lame_enc::tables::kQuadB : lame_enc::tables::kQuadA;
    std::uint32_t code = 0;
    for (int len = 1; len <= 6; ++len) {
        code = (code << 1) | r.Get(1);
        for (int i = 0; i < 16; ++i)
            if (t[i].len == len && t[i].code == code) {
                for (int k = 0; k < 4; ++k) {
                    // The index holds one bit per value, first value highest: 10 gives 1, 0, 1, 0.
                    // A sign bit follows for each nonzero value, in order.
                    v[k] = (i >> (3 - k)) & 1;
                    if (v[k] && r.Get(1)) v[k] = -v[k];
                }
                return;
            }
    }
    throw std::runtime_error("no quadruple codeword matches");
}

}  // namespace backend_test
