/*
 * Steps through an MP3 stream frame by frame, using the frame sizes it is given, and reads the
 * side information that follows each header and optional CRC. Each granule's block types and bit
 * counts are collected in time order, along with how far its frame's main data reaches back. The
 * sequence check then works on those block types alone, comparing each granule with the one before
 * it in the same channel.
 */
#include "side_info.h"

#include <stdexcept>

namespace stream_test {
namespace {

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Takes bits from the top of each byte down: Read(9) on 0x80 0x80 gives binary 100000001,
    // which is 257. Reading past the last byte throws.
    unsigned Read(int bits) {
        unsigned v = 0;
        for (int i = 0; i < bits; ++i, ++pos_) {
            if (pos_ / 8 >= bytes_.size()) throw std::runtime_error("side information beyond the frame");
            v = (v << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
        }
        return v;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// One granule/channel block; leaves the reader after it.
void ReadBlock(BitReader &in, bool mpeg1, int &blockType, bool &mixed, int &bits) {
    bits = static_cast<int>(in.Read(12));  // part2_3_length
    in.Read(9 + 8);                        // big_values, global_gain
    in.Read(mpeg1 ? 4 : 9);  // scalefac_compress
    // Both branches take 22 bits, so a block is 59 bits long in MPEG-1 and 63 otherwise, whichever
    // window it uses.
    if (in.Read(1)) {        // window_switching_flag
        const unsigned type = in.Read(2);
        mixed = in.Read(1) != 0;
        in.Read(2 * 5 + 3 * 3);  // table_select, subblock_gain
        // Type 0 is not allowed once window switching is flagged; -1 makes SequenceBreaks report
        // it.
        blockType = type == 0 ? -1 : static_cast<int>(type);
    } else {
        in.Read(3 * 5 + 4 + 3);  // table_select, region0_count, region1_count
        blockType = 0;
        mixed = false;
    }
    in.Read(mpeg1 ? 3 : 2);  // preflag (MPEG-1), scalefac_scale, count1table_select
}

}  // namespace

SideInfo ReadSideInfo(std::span<const std::uint8_t> mp3, std::size_t firstFrame,
                      const std::vector<FrameHeader> &frames, bool mpeg1, int channels) {
    SideInfo info;
    std::size_t at = firstFrame;
    for (const FrameHeader &f : frames) {
        // A frame cut off by the end of the data ends the walk, so the results can cover fewer
        // frames than were passed in.
        if (at + static_cast<std::size_t>(f.bytes) > mp3.size()) break;
        BitReader in(mp3.subspan(at + 4 + (f.crc ? 2 : 0)));
        info.mainDataBegin.push_back(in.Read(mpeg1 ? 9 : 8));
        in.Read(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));  // private bits
        if (mpeg1) in.Read(4 * channels);                                    // scfsi
        long end = 0, innerEnd = -1;  // bits from where the main data starts
        for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
            GranuleBlocks g;
            for (int ch = 0; ch < channels; ++ch) {
                ReadBlock(in, mpeg1, g.blockType[ch], g.mixed[ch], g.bits[ch]);
                const bool last = gr == (mpeg1 ? 1 : 0) && ch == channels - 1;
                end += g.bits[ch];
                // The frame's last block is left out, and so are empty ones, so innerEnd stays -1
                // when no earlier block has data.
                if (!last && g.bits[ch] > 0) innerEnd = end;
            }
            info.granules.push_back(g);
        }
        // For MPEG-1 mono this is 9 + 5 + 4 + 2 * 59 = 136 bits, or 17 bytes.
        const long sideBytes = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
        const long slotBytes = f.bytes - 4 - (f.crc ? 2 : 0) - sideBytes;
        // With 10 bytes reaching back, 100 bytes of slot and innerEnd at 700, the tail is 110 * 8
        // - 700 = 180 bits.
        info.tailAfterInnerGranules.push_back(
            innerEnd < 0 ? -1 : (static_cast<long>(info.mainDataBegin.back()) + slotBytes) * 8 - innerEnd);
        at += static_cast<std::size_t>(f.bytes);
    }
    return info;
}

std::vector<std::size_t> SequenceBreaks(const std::vector<GranuleBlocks> &granules, int channel) {
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i < granules.size(); ++i) {
        const int type = granules[i].blockType[channel];
        if (type < 0) {
            breaks.push_back(i);
            continue;
        }
        if (i == 0) continue;
        const int before = granules[i - 1].blockType[channel];
        // Start then stop agrees (both true); start then long does not, and the index of the long
        // block is recorded.
        const bool shortRightHalf = before == 1 || before == 2, shortLeftHalf = type == 2 || type == 3;
        if (shortRightHalf != shortLeftHalf) breaks.push_back(i);
    }
    return breaks;
}

}  // namespace stream_test
