// Stored samples: read in place and put right in the same buffer, so the only memory is the
// component's chunk (and, for G.711, half of it for the codes).
#include <algorithm>
#include <vector>

#include "G711.h"
#include "LameError.h"
#include "Readers.h"

namespace {

// Hands out samples that need no decoding, changing only their byte form. The constructor splits
// the layout in two: FFormat tells the caller what Read delivers, while the other fields keep what
// the file holds, which SeekFrame and the conversions need. Read fills the caller's buffer and
// then swaps or re-signs it in place, except for G.711, whose codes go through FCodes because they
// double in size.
class TPcmReader final : public TAudioReader {
public:
    TPcmReader(TWaveSource &Source, const std::string &FileName, const TWaveFormat &Layout, bool Signed8)
        : FSource(Source),
          FSigned8(Signed8),
          FFileFormat(Layout.Format),
          FBig(Layout.BigEndian),
          FWidth(Layout.BitsPerSample / 8),
          FDataOffset(Layout.DataOffset),
          FFileBlockAlign(Layout.BlockAlign) {
        FFormat = Layout;
        FFormat.BigEndian = false;
        if (IsG711()) {
            FFormat.Format = TSampleFormat::Integer;
            FFormat.BitsPerSample = 16;
            FFormat.BlockAlign = static_cast<std::uint16_t>(Layout.Channels * 2);
            // The doubled size must still fit 32 bits: 0x7FFFFFFF codes give 0xFFFFFFFE bytes.
            if (Layout.DataSize > 0x7FFFFFFF) RefuseSource(FileName, "more than 4 GiB of data");
            FFormat.DataSize = Layout.DataSize * 2;
        }
        if (!Source.Seek(Layout.DataOffset)) RefuseSource(FileName, "cannot seek to its audio");
    }

    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        auto *Bytes = static_cast<std::uint8_t *>(Buffer);
        if (IsG711()) return ReadG711(Bytes, Count);
        const std::uint32_t Got = FSource.Read(Bytes, Count);
        // Samples are counted from the start of the buffer, so a read has to begin on a sample
        // boundary.
        if (FBig && FWidth > 1)
            for (std::uint32_t i = 0; i + FWidth <= Got; i += FWidth)
                std::reverse(Bytes + i, Bytes + i + FWidth);
        // Flipping the top bit adds 128: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
        if (FSigned8 && FWidth == 1)
            for (std::uint32_t i = 0; i < Got; ++i) Bytes[i] ^= 0x80;
        return Got;
    }

    bool SeekFrame(std::uint64_t First) override {
        // Steps by the file's frame, not FFormat's: stereo G.711 takes 2 bytes here but 4 when
        // delivered.
        return FSource.Seek(FDataOffset + First * FFileBlockAlign);
    }

private:
    bool IsG711() const { return FFileFormat == TSampleFormat::ALaw || FFileFormat == TSampleFormat::MuLaw; }

    std::uint32_t ReadG711(std::uint8_t *Out, std::uint32_t Count) {
        // Each code yields two bytes, so 4096 bytes asked for need 2048 codes.
        FCodes.resize(Count / 2);
        const std::uint32_t Got = FSource.Read(FCodes.data(), Count / 2);
        const auto &Table = FFileFormat == TSampleFormat::ALaw ? ALawToLinear : MuLawToLinear;
        for (std::uint32_t i = 0; i < Got; ++i) {
            const auto V = static_cast<std::uint16_t>(Table[FCodes[i]]);
            Out[2 * i] = static_cast<std::uint8_t>(V);
            Out[2 * i + 1] = static_cast<std::uint8_t>(V >> 8);
        }
        return Got * 2;
    }

    TWaveSource &FSource;
    bool FSigned8;
    TSampleFormat FFileFormat;
    bool FBig;
    std::uint32_t FWidth;
    std::uint64_t FDataOffset;
    std::uint32_t FFileBlockAlign;  // bytes of a frame in the file (G.711: a byte a sample)
    std::vector<std::uint8_t> FCodes;
};

}  // namespace

std::unique_ptr<TAudioReader> MakePcmReader(TWaveSource &Source, const std::string &FileName,
                                            const TWaveFormat &Layout, bool Signed8) {
    return std::make_unique<TPcmReader>(Source, FileName, Layout, Signed8);
}
