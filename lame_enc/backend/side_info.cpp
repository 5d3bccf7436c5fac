/*
 * Packs the header and side information of a frame into bytes. WriteHeaderAndSide builds the four
 * header bytes, then the side information in a bit buffer of its own, because the CRC word stands
 * before the side information but is computed over it. The GranuleChannel pointers for the
 * granules and channels in use must be set, with their fields final, before the call.
 */
#include "side_info.h"

#include "bit_writer.h"
#include "crc16.h"

namespace lame_enc {

void WriteHeader(const StreamFormat &f, int bitrateIndex, int padding, bool midSide, bool protect,
                 std::uint8_t out[4]) {
    out[0] = 0xFF;
    // The layer field 01 means Layer III, and the protection bit is inverted: 0 says that a CRC
    // follows. With versionId 3 this byte is 0xFB without a CRC and 0xFA with one.
    out[1] = static_cast<std::uint8_t>(0xE0 | f.versionId << 3 | 1 << 1 | (protect ? 0 : 1));
    out[2] = static_cast<std::uint8_t>(bitrateIndex << 4 | f.rateIndex << 2 | padding << 1 | (f.privateBit ? 1 : 0));
    const int modeExt = (f.mode == kJointStereo && midSide) ? 2 : 0;
    out[3] = static_cast<std::uint8_t>(f.mode << 6 | modeExt << 4 | (f.copyright ? 8 : 0) | (f.original ? 4 : 0));
}

namespace {

void WriteBlock(BitWriter &w, const GranuleChannel &g, bool mpeg1) {
    w.Put(static_cast<std::uint32_t>(g.part2_3_length), 12);
    w.Put(static_cast<std::uint32_t>(g.big_values), 9);
    w.Put(static_cast<std::uint32_t>(g.global_gain), 8);
    w.Put(static_cast<std::uint32_t>(g.scalefac_compress), mpeg1 ? 4 : 9);
    const bool switched = g.block_type != 0;
    w.Put(switched ? 1 : 0, 1);
    // Both branches write 22 bits (2+1+10+9 against 15+4+3), so the side information keeps its
    // size whatever the block type. Switched blocks send two tables and no region counts.
    if (switched) {
        w.Put(static_cast<std::uint32_t>(g.block_type), 2);
        w.Put(0, 1);  // never mixed blocks
        w.Put(static_cast<std::uint32_t>(g.table_select[0]), 5);
        w.Put(static_cast<std::uint32_t>(g.table_select[1]), 5);
        for (int k = 0; k < 3; ++k) w.Put(static_cast<std::uint32_t>(g.subblock_gain[k]), 3);
    } else {
        for (int k = 0; k < 3; ++k) w.Put(static_cast<std::uint32_t>(g.table_select[k]), 5);
        w.Put(static_cast<std::uint32_t>(g.region0_count), 4);
        w.Put(static_cast<std::uint32_t>(g.region1_count), 3);
    }
    if (mpeg1) w.Put(static_cast<std::uint32_t>(g.preflag), 1);
    w.Put(static_cast<std::uint32_t>(g.scalefac_scale), 1);
    w.Put(static_cast<std::uint32_t>(g.count1table_select), 1);
}

}  // namespace

std::vector<std::uint8_t> WriteHeaderAndSide(const StreamFormat &f, const FrameSide &s, bool protect) {
    std::uint8_t header[4];
    WriteHeader(f, s.bitrateIndex, s.padding, s.midSide, protect, header);
    BitWriter w;
    w.Reserve(64);
    const int nch = f.channels;
    if (f.mpeg1) {
        w.Put(static_cast<std::uint32_t>(s.mainDataBegin), 9);
        // Private bits, sent as zero, fill up to whole bytes: MPEG-1 stereo has 9 + 3 + 8 + 4*59 =
        // 256 bits, the 32 bytes of SideInfoBytes().
        w.Put(0, nch == 1 ? 5 : 3);
        for (int ch = 0; ch < nch; ++ch)
            for (int k = 0; k < 4; ++k) w.Put(static_cast<std::uint32_t>(s.scfsi[ch][k]), 1);
    } else {
        w.Put(static_cast<std::uint32_t>(s.mainDataBegin), 8);
        w.Put(0, nch == 1 ? 1 : 2);
    }
    for (int gr = 0; gr < f.Granules(); ++gr)
        for (int ch = 0; ch < nch; ++ch) WriteBlock(w, *s.gr[gr][ch], f.mpeg1);
    w.AlignToByte();
    const std::vector<std::uint8_t> &side = w.Bytes();

    std::vector<std::uint8_t> out(header, header + 4);
    if (protect) {
        // The CRC covers the last two header bytes and the side information, at most 32 bytes; the
        // first two header bytes are left out.
        std::uint8_t covered[2 + 32];
        covered[0] = header[2];
        covered[1] = header[3];
        std::copy(side.begin(), side.end(), covered + 2);
        const std::uint16_t crc = Crc16({covered, 2 + side.size()});
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
        out.push_back(static_cast<std::uint8_t>(crc));
    }
    out.insert(out.end(), side.begin(), side.end());
    return out;
}

}  // namespace lame_enc
