/*
 * Feeds PCM to the encoder library through its stream calls and gathers the MP3 bytes with the
 * figures the library reported. The constructor opens the stream from MakeConfig's structure and
 * sizes the output buffer, chunks and the flush both append through Take, and Finish then lays the
 * tag frame over the start before giving the result away. That order is fixed, because the tag can
 * only replace bytes already collected. An error code from opening, encoding, flushing or fetching
 * the tag becomes a runtime_error.
 */
#include "encode.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace stream_test {
namespace {

constexpr std::int32_t Flag(bool on) { return on ? -1 : 0; }

void Check(std::uint32_t code, const char *what) {
    if (code != BE_ERR_SUCCESSFUL)
        throw std::runtime_error(std::string(what) + " failed " + std::to_string(code));
}

}  // namespace

std::string EncodeSettings::Describe() const {
    static const char *const kModes[] = {"stereo", "joint", "dual", "mono"};
    static const char *const kPresets[] = {"normal", "low", "high", "voice"};
    std::ostringstream o;
    if (inputRate != 0 && inputRate != rate) o << inputRate << " Hz to ";
    o << rate << " Hz " << kModes[mode & 3] << ' ';
    if (vbr)
        o << "VBR q" << vbrQuality << " (" << bitrate << ".." << maxBitrate << ")";
    else
        o << "CBR " << bitrate;
    o << ' ' << kPresets[preset & 3] << (crc ? " crc" : "") << (copyright ? " copyright" : "")
      << (original ? " original" : "") << (privateBit ? " private" : "") << (writeVbrHeader ? " tag" : "");
    return o.str();
}

BE_CONFIG MakeConfig(const EncodeSettings &s) {
    BE_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = 1;
    c.dwStructSize = sizeof(BE_CONFIG);
    c.dwSampleRate = static_cast<std::uint32_t>(s.inputRate ? s.inputRate : s.rate);
    // A resample rate is set only when an input rate was given: inputRate 48000 with rate 44100
    // passes 48000 and 44100, while inputRate 0 passes 44100 and 0.
    c.dwReSampleRate = static_cast<std::uint32_t>(s.inputRate ? s.rate : 0);
    c.nMode = s.mode;
    c.dwBitrate = static_cast<std::uint32_t>(s.bitrate);
    c.dwMaxBitrate = static_cast<std::uint32_t>(s.maxBitrate);
    c.nQuality = s.preset;
    c.dwMpegVersion = static_cast<std::uint32_t>(s.mpegVersion);
    c.bPrivate = Flag(s.privateBit);
    c.bCRC = Flag(s.crc);
    c.bCopyright = Flag(s.copyright);
    c.bOriginal = Flag(s.original);
    c.bWriteVBRHeader = Flag(s.writeVbrHeader);
    c.bEnableVBR = Flag(s.vbr);
    c.nVBRQuality = s.vbrQuality;
    return c;
}

EncoderStream::EncoderStream(const EncodeSettings &s) {
    BE_CONFIG c = MakeConfig(s);
    Check(beInitStream(&c, &result_.chunkSamples, &result_.outBufferSize, &handle_), "beInitStream");
    // The destructor takes 0 to mean that nothing is open, so a stream with that handle would
    // never be closed.
    if (handle_ == 0) throw std::runtime_error("beInitStream gave handle 0");
    out_.assign(result_.outBufferSize, 0);
}

EncoderStream::~EncoderStream() {
    if (handle_ != 0) beCloseStream(handle_);
}

// The flush is counted like a chunk, so three Encode calls and Finish give calls == 4.
void EncoderStream::Take(std::uint32_t bytes) {
    ++result_.calls;
    result_.largestWrite = std::max(result_.largestWrite, bytes);
    // Keep what a caller with exactly OutBufferSize bytes would have; the excess is a fault
    // that the tests see through largestWrite.
    result_.mp3.insert(result_.mp3.end(), out_.begin(),
                       out_.begin() + std::min<std::size_t>(bytes, out_.size()));
}

void EncoderStream::Encode(const std::int16_t *values, std::uint32_t count) {
    std::uint32_t written = 0;
    Check(beEncodeChunk(handle_, count, values, out_.data(), &written), "beEncodeChunk");
    Take(written);
}

EncodeResult EncoderStream::Finish() {
    std::uint32_t written = 0;
    Check(beDeinitStream(handle_, out_.data(), &written), "beDeinitStream");
    Take(written);
    std::vector<std::uint8_t> frame(8192);
    std::uint32_t frameBytes = 0;
    Check(beInfoTagFrame(handle_, frame.data(), static_cast<std::uint32_t>(frame.size()), &frameBytes),
          "beInfoTagFrame");
    // The copy below overwrites in place and would run past the end of a shorter stream. With
    // frameBytes 0 it copies nothing and the first frame stays as encoded.
    if (frameBytes > result_.mp3.size()) throw std::runtime_error("Info/Xing frame longer than the stream");
    std::copy_n(frame.begin(), frameBytes, result_.mp3.begin());
    result_.tagFrameBytes = frameBytes;
    return std::move(result_);
}

EncodeResult Encode(const EncodeSettings &s, const Pcm &pcm, std::size_t chunkValues) {
    EncoderStream stream(s);
    if (chunkValues == 0) chunkValues = static_cast<std::size_t>(stream.ChunkSamples()) * s.Channels();
    // The lower bound keeps the loop advancing even if the default came out as 0. An odd size is
    // allowed and splits a stereo pair between two calls. Empty PCM skips the loop and gets only
    // the flush.
    chunkValues = std::clamp<std::size_t>(chunkValues, 1, 32767);
    for (std::size_t i = 0; i < pcm.values.size(); i += chunkValues) {
        const auto n = static_cast<std::uint32_t>(std::min(chunkValues, pcm.values.size() - i));
        stream.Encode(pcm.values.data() + i, n);
    }
    return stream.Finish();
}

}  // namespace stream_test
