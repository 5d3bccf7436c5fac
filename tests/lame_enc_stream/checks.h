// What every stream test asks of a stream: the judges' verdicts and the length it decodes to.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "decode.h"
#include "encode.h"
#include "frame_walk.h"
#include "judges.h"
#include "side_info.h"
#include "signals.h"

namespace stream_test {

// Samples from input to decoded output (encoder delay plus the decoder's 529), measured once
// per rate and channel count by cross-correlating music through the library and libmpg123.
long MeasuredDelay(int rate, int channels);

struct Judged {
    FrameWalk walk;
    Mp3valVerdict mp3val;
    DecodeResult decoded;
    // per channel: correlation of the decoded output, shifted by the delay, with its source
    // channel and with the other one
    double own[2] = {0, 0};
    double crossed[2] = {0, 0};
};

// Writes the stream to `dir`, runs every judge on it and records a failure for each fault:
// output per call within OutBufferSize, mp3val clean, the frame walker without fault and with the
// configured header fields, libmpg123 without error or resync, frame counts that agree, and
// a decoded length of input + delay within one frame.
Judged JudgeStream(const EncodeSettings &s, const Pcm &pcm, const EncodeResult &r,
                   const std::filesystem::path &dir);

// The header fields the frame walker should find for these settings (bit rate only for CBR).
std::map<std::string, std::string> ExpectedFields(const EncodeSettings &s);

// Every granule-channel but a frame's last ends at least 3 bytes before the frame's end:
// libmpg123 1.31 reads Huffman data ahead by that much and, past the frame, starts the next
// granule-channel early.
void ExpectGranuleMargin(const SideInfo &side);

// Every frame's main data reaches back no further than the decoder's 7680-bit buffer allows: the
// bytes it begins back plus a mean frame at its own bit rate fit the buffer. Counts the frames
// that break the rule as one failure.
void ExpectBufferRule(const SideInfo &side, const std::vector<FrameHeader> &frames, int rate, bool mpeg1);

// Bit rates listed by the frame walker ("bitrates": [..]).
std::vector<int> StreamBitrates(const FrameWalk &w);

}  // namespace stream_test
