#include "info_tag.h"

#include <algorithm>
#include <cstring>

#include "crc16.h"
#include "side_info.h"

namespace lame_enc {
namespace {

constexpr int kTagBytes = 120 + 36;
constexpr char kEncoderName[10] = "brisola10";

void Put32(std::vector<std::uint8_t> &f, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// The tag follows the header and the side information (all zero). Readers look for it there
// whether or not the frame carries a CRC word (libmpg123, mp3val, mediainfo): in a protected
// frame its first two bytes are the side information's last two, which the CRC covers. They
// fall in fields a granule without bits never reads.
std::size_t TagPosition(const StreamFormat &f) { return 4 + static_cast<std::size_t>(f.SideInfoBytes()); }

}  // namespace

void SeekIndex::Add(int frameBytes) {
    if (frames_ % stride_ == 0) {
        if (used_ == kSlots) {
            for (int i = 0; i < kSlots / 2; ++i) offsets_[i] = offsets_[2 * i];
            used_ = kSlots / 2;
            stride_ *= 2;
        }
        if (frames_ % stride_ == 0) offsets_[used_++] = bytes_;
    }
    ++frames_;
    bytes_ += frameBytes;
}

long long SeekIndex::OffsetOf(long long frame) const {
    if (used_ == 0 || frame >= frames_) return bytes_;
    const long long slot = frame / stride_;
    const long long from = slot * stride_, at = offsets_[slot];
    const bool last = slot + 1 >= used_;
    const long long to = last ? frames_ : from + stride_, atTo = last ? bytes_ : offsets_[slot + 1];
    return at + (atTo - at) * (frame - from) / (to - from);
}

int InfoTagBitrate(const StreamFormat &f, int preferredKbps) {
    const int need = static_cast<int>(TagPosition(f)) + kTagBytes;
    if (preferredKbps > 0 && FrameBytes(f, preferredKbps, 0) >= need) return preferredKbps;
    const int *rates = Bitrates(f.mpeg1);
    for (int i = 1; i < 15; ++i)
        if (rates[i] >= preferredKbps && FrameBytes(f, rates[i], 0) >= need) return rates[i];
    return rates[14];
}

std::vector<std::uint8_t> BuildInfoTagFrame(const StreamFormat &f, int kbps, const InfoTagFields &t) {
    const int size = FrameBytes(f, kbps, 0);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(size), 0);
    WriteHeader(f, BitrateIndex(f.mpeg1, kbps), 0, false, f.crc, frame.data());
    const std::size_t pos = TagPosition(f);
    std::memcpy(&frame[pos], t.vbr ? "Xing" : "Info", 4);
    if (f.crc) {  // a protected frame like the stream's others: header bytes 2-3 and side information
        const std::uint16_t crc = Crc16({&frame[6], static_cast<std::size_t>(f.SideInfoBytes())},
                                        Crc16({&frame[2], 2}));
        frame[4] = static_cast<std::uint8_t>(crc >> 8);
        frame[5] = static_cast<std::uint8_t>(crc);
    }
    if (!t.index) return frame;  // placeholder: flags 0, nothing else claimed yet

    const long long tagSize = size;
    const long long bytes = tagSize + t.index->Bytes();
    Put32(frame, pos + 4, 0x1 | 0x2 | 0x4 | 0x8);
    Put32(frame, pos + 8, static_cast<std::uint32_t>(t.index->Frames()));
    Put32(frame, pos + 12, static_cast<std::uint32_t>(bytes));
    // Entry i: where the frame at i % of the frames starts, in 256ths of the bytes (rounded down,
    // so a seek lands at that frame or just before it).
    for (int i = 0; i < 100; ++i) {
        const long long off = tagSize + t.index->OffsetOf(i * t.index->Frames() / 100);
        frame[pos + 16 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::min<long long>(255, 256 * off / std::max(bytes, 1LL)));
    }
    Put32(frame, pos + 116, static_cast<std::uint32_t>(t.quality));

    const std::size_t ext = pos + 120;
    std::memcpy(&frame[ext], kEncoderName, 9);
    frame[ext + 9] = static_cast<std::uint8_t>(t.vbr ? 4 : 1);  // revision 0, VBR method
    frame[ext + 10] = static_cast<std::uint8_t>(std::min(255, (t.lowpassHz + 50) / 100));
    frame[ext + 20] = static_cast<std::uint8_t>(std::min(255, t.kbps));
    const int delay = std::clamp(t.encoderDelay, 0, 4095), pad = std::clamp(t.endPadding, 0, 4095);
    frame[ext + 21] = static_cast<std::uint8_t>(delay >> 4);
    frame[ext + 22] = static_cast<std::uint8_t>((delay & 0xF) << 4 | pad >> 8);
    frame[ext + 23] = static_cast<std::uint8_t>(pad);
    Put32(frame, ext + 28, static_cast<std::uint32_t>(bytes));
    frame[ext + 32] = static_cast<std::uint8_t>(t.musicCrc >> 8);
    frame[ext + 33] = static_cast<std::uint8_t>(t.musicCrc);
    const std::uint16_t crc = Crc16Reflected({frame.data(), ext + 34});
    frame[ext + 34] = static_cast<std::uint8_t>(crc >> 8);
    frame[ext + 35] = static_cast<std::uint8_t>(crc);
    return frame;
}

}  // namespace lame_enc
