/*
 * Frames wait in a queue with their slots zeroed, are filled from the front and leave from the
 * front. Throughout, open_ equals the sum of unfilled bytes over the queued frames. BeginFrame
 * must come before the main data that needs the new frame's slot, since PutMainData accepts no
 * more than open_.
 */
#include "frame_writer.h"

#include <algorithm>
#include <stdexcept>

namespace lame_enc {

void FrameWriter::BeginFrame(std::span<const std::uint8_t> headerSide, int frameBytes) {
    if (static_cast<int>(headerSide.size()) > frameBytes) throw std::logic_error("frame smaller than its side information");
    Pending p;
    p.bytes.assign(static_cast<std::size_t>(frameBytes), 0);
    std::copy(headerSide.begin(), headerSide.end(), p.bytes.begin());
    p.filled = static_cast<int>(headerSide.size());
    open_ += frameBytes - p.filled;
    frames_.push_back(std::move(p));
}

void FrameWriter::PutMainData(std::span<const std::uint8_t> bytes) {
    // Checked before anything is copied, so a throw leaves the frames unchanged and the loop below
    // is sure to place every byte. With 10 and 300 bytes free, 50 bytes go in as 10 and 40,
    // leaving open_ at 260.
    if (static_cast<int>(bytes.size()) > open_) throw std::logic_error("main data overflows the reservoir");
    std::size_t pos = 0;
    for (Pending &p : frames_) {
        if (pos == bytes.size()) break;
        const int room = static_cast<int>(p.bytes.size()) - p.filled;
        // Full frames stay queued until TakeComplete runs, so they are stepped over.
        if (room == 0) continue;
        const int n = std::min<int>(room, static_cast<int>(bytes.size() - pos));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), n, p.bytes.begin() + p.filled);
        p.filled += n;
        pos += static_cast<std::size_t>(n);
    }
    open_ -= static_cast<int>(bytes.size());
}

void FrameWriter::Stuff(int bytes) {
    // A request beyond the free space just fills every slot.
    bytes = std::min(bytes, open_);
    for (Pending &p : frames_) {
        if (bytes == 0) break;
        const int n = std::min<int>(static_cast<int>(p.bytes.size()) - p.filled, bytes);
        p.filled += n;  // the slot is already zero
        bytes -= n;
        open_ -= n;
    }
}

void FrameWriter::TakeComplete(std::vector<std::uint8_t> &out, std::vector<int> *sizes) {
    // Stops at the first unfinished frame, which keeps stream order: a later frame that has no
    // slot at all is complete at once but still waits its turn.
    while (!frames_.empty() && frames_.front().filled == static_cast<int>(frames_.front().bytes.size())) {
        const std::vector<std::uint8_t> &b = frames_.front().bytes;
        out.insert(out.end(), b.begin(), b.end());
        if (sizes) sizes->push_back(static_cast<int>(b.size()));
        frames_.pop_front();
    }
}

}  // namespace lame_enc
