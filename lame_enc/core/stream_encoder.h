// One encoder stream: buffers PCM into granules, runs the front end, codes frames, lays them out
// with the reservoir, and keeps the Info tag's facts. Output bytes are appended to the caller's
// vector; memory stays the same whatever the stream's length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis.h"
#include "backend/frame_writer.h"
#include "backend/info_tag.h"
#include "encoder_settings.h"
#include "frame_coder.h"
#include "resampler.h"

namespace lame_enc {

class StreamEncoder {
public:
    // `inputRate` is the rate of the PCM passed to Encode (0: the stream's own); another rate
    // than the stream's is resampled on the way in.
    explicit StreamEncoder(const EncoderSettings &settings, int inputRate = 0);

    // `frames` sample frames at the input rate, interleaved when the stream has two channels.
    void Encode(const std::int16_t *samples, int frames, std::vector<std::uint8_t> &out);
    // Encodes what is buffered (padded with silence), empties the reservoir, ends the stream.
    void Flush(std::vector<std::uint8_t> &out);
    bool Flushed() const { return flushed_; }

    // The final tag frame (empty when the stream has none); meaningful after Flush.
    std::vector<std::uint8_t> InfoTagFrame() const;

    // Most bytes one Encode of `frames` sample frames (or one Flush) can produce.
    static int OutputBound(const EncoderSettings &settings, int frames);

    int EncoderDelay() const { return analysis_.EncoderDelay(); }

private:
    void Start(std::vector<std::uint8_t> &out);
    template <typename Sample>
    void Feed(const Sample *samples, int frames, std::vector<std::uint8_t> &out);
    void FeedResampled(std::vector<std::uint8_t> &out);
    void PushGranule(std::vector<std::uint8_t> &out);
    void EncodeFrame(std::vector<std::uint8_t> &out);
    void FlushEmpty(std::vector<std::uint8_t> &out);
    // Silent granules until `frames` frames are coded and none waits for its frame.
    void CodeSilence(long long frames, std::vector<std::uint8_t> &out);
    // Moves the complete frames to `out`, into the seek index and the music CRC.
    void TakeFrames(std::vector<std::uint8_t> &out);
    // Stuffs what the reservoir holds and takes the frames still open; the stream is flushed.
    void TakeLastFrames(std::vector<std::uint8_t> &out);
    InfoTagFields TagFields(bool final) const;

    EncoderSettings settings_;
    Analysis analysis_;
    FrameCoder coder_;
    FrameWriter writer_;
    SeekIndex index_;
    std::uint16_t musicCrc_ = 0;
    float pcm_[2][kGranuleSize] = {};
    int fill_ = 0;
    GranuleAnalysis granules_[2];
    int granuleCount_ = 0;
    CodedFrame frame_;
    long long samplesIn_ = 0;
    long long framesCoded_ = 0;
    int tagKbps_ = 0;
    bool started_ = false;
    bool flushed_ = false;
    std::vector<int> sizes_;
    std::unique_ptr<Resampler> resampler_;  // none when the input is at the stream's rate
    std::vector<float> resampleIn_, resampleOut_;
};

}  // namespace lame_enc
