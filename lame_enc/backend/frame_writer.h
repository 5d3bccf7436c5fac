// Frame assembly with the bit reservoir. Each frame's header and side information sit at fixed
// places; main data flows through the frames' main-data slots in order, so a frame's main data
// may begin in the unused tail of earlier frames (main_data_begin bytes back). A frame leaves
// only when its slot is full, which keeps at most the reservoir plus one frame in hand.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace lame_enc {

class FrameWriter {
public:
    // A new frame of frameBytes bytes whose first bytes are `headerSide`; the rest is its slot.
    void BeginFrame(std::span<const std::uint8_t> headerSide, int frameBytes);
    // Main data, written into the oldest open slots first.
    void PutMainData(std::span<const std::uint8_t> bytes);
    // Zero bytes into the oldest open slots (unused reservoir that has to go).
    void Stuff(int bytes);
    // Free slot bytes: the reservoir that the next frame's main data may begin in.
    int OpenBytes() const { return open_; }
    // Appends every complete frame to `out`, and its size to `sizes` when given.
    void TakeComplete(std::vector<std::uint8_t> &out, std::vector<int> *sizes = nullptr);

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        int filled = 0;
    };
    std::deque<Pending> frames_;
    int open_ = 0;
};

}  // namespace lame_enc
