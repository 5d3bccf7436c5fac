/*
 * Gives a part of another reader's audio by moving that reader forward and restating its length.
 * The factory checks the range in frames, turns it into bytes and hands over the source; the
 * constructor tries to seek. Bytes a seek did not cover stay counted and are dropped at the first
 * read, after which reads go straight to the source.
 */
#include "RangeReader.h"

#include <algorithm>
#include <vector>

#include "Readers.h"

namespace {

class TRangeReader final : public TAudioReader {
public:
    TRangeReader(std::unique_ptr<TAudioReader> Whole, std::uint64_t SkipBytes, std::uint32_t Bytes)
        : FWhole(std::move(Whole)), FSkip(SkipBytes) {
        FFormat = FWhole->Format();
        const std::uint64_t Align = FFormat.BlockAlign;
        // The factory's offset is a multiple of the frame size, so the division is exact: 400
        // bytes at 4 a frame is frame 100. If the seek fails, FSkip stays and Read drops the
        // bytes.
        if (FSkip > 0 && Align > 0 && FWhole->SeekFrame(FSkip / Align)) FSkip = 0;
        FFormat.DataSize = Bytes;
        FFormat.LengthKnown = true;  // the part's: a source of unknown length that ends first fails
    }

    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        // A reader that cannot seek: what lies before the part is read and dropped, once.
        if (FSkip > 0) {
            std::vector<std::uint8_t> Dropped(std::max<std::uint32_t>(FFormat.BlockAlign, 1) * 16384u);
            while (FSkip > 0) {
                const auto Want = static_cast<std::uint32_t>(std::min<std::uint64_t>(FSkip, Dropped.size()));
                const std::uint32_t Got = FWhole->Read(Dropped.data(), Want);
                // FSkip keeps what is still to drop, so a later call goes on from there.
                if (Got == 0) return 0;
                FSkip -= Got;
            }
        }
        return FWhole->Read(Buffer, Count);
    }

private:
    std::unique_ptr<TAudioReader> FWhole;
    std::uint64_t FSkip;
};

}  // namespace

std::unique_ptr<TAudioReader> MakeRangeReader(std::unique_ptr<TAudioReader> Whole,
                                              const std::string &FileName, std::uint64_t FirstFrame,
                                              std::uint64_t Frames) {
    const TWaveFormat &F = Whole->Format();
    const std::uint64_t Align = F.BlockAlign, Total = Align ? F.DataSize / Align : 0;
    // Testing FirstFrame first keeps the subtraction from wrapping, and no sum can overflow.
    if (!F.Wave || FirstFrame > Total || Frames > Total - FirstFrame)
        RefuseSource(FileName, "the track from sample " + std::to_string(FirstFrame) + " to " +
                                   std::to_string(FirstFrame + Frames) + " is not within the file's " +
                                   std::to_string(Total) + " samples");
    return std::make_unique<TRangeReader>(std::move(Whole), FirstFrame * Align,
                                          static_cast<std::uint32_t>(Frames * Align));
}
