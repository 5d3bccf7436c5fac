/*
 * Turns interleaved 16-bit PCM into a stream of Layer III frames, with an optional resampler in
 * front. Samples gather in pcm_ until a granule is full, the analysis turns granules into
 * granules_, and a full set of those is coded, packed and handed to writer_, which holds frames
 * back while later main data may still go into them. Calls run Encode, then Flush, then
 * InfoTagFrame, since the tag's totals are final only after the flush. Sample and frame counts are
 * kept at the stream's rate, after resampling.
 */
#include "stream_encoder.h"

#include <algorithm>
#include <cstring>

#include "backend/bit_writer.h"
#include "backend/crc16.h"
#include "backend/huffman.h"
#include "backend/scalefactors.h"
#include "backend/side_info.h"

namespace lame_enc {
namespace {

AnalysisConfig AnalysisConfigFor(const EncoderSettings &s) {
    AnalysisConfig c;
    c.sampleRate = s.format.sampleRate;
    c.channels = s.format.channels;
    c.jointStereo = s.format.mode == kJointStereo;
    c.preset = s.preset;
    c.lowpassHz = LowpassFor(s);
    c.thresholdOffsetDb = ThresholdOffsetFor(s);
    return c;
}

int MaxFrameBytes(const EncoderSettings &s) {
    return FrameBytes(s.format, std::max({s.kbps, s.maxKbps, Bitrates(s.format.mpeg1)[14]}), 1);
}

}  // namespace

StreamEncoder::StreamEncoder(const EncoderSettings &settings, int inputRate)
    : settings_(settings), analysis_(AnalysisConfigFor(settings)), coder_(settings) {
    if (settings_.infoTag) tagKbps_ = InfoTagBitrate(settings_.format, settings_.vbr ? 0 : settings_.kbps);
    sizes_.reserve(8);
    const int rate = settings_.format.sampleRate;
    if (inputRate != 0 && inputRate != rate) {
        const int nch = settings_.format.channels;
        resampler_ = std::make_unique<Resampler>(inputRate, rate, nch);
        // Room for the largest call the entry points pass, so a stream allocates once.
        const long long most = Resampler::MaxOutputFrames(inputRate, rate, 32768 / nch);
        resampleIn_.reserve(32768);
        resampleOut_.reserve(static_cast<std::size_t>(most * nch));
    }
}

// `frames` counts samples per channel at the stream's rate. With 1152-sample frames, a call of
// 1152 gives coded = 3 and flush = 4056 / 1152 + 4 = 7. Each frame is charged at the largest
// padded size, so the sum is an upper estimate.
int StreamEncoder::OutputBound(const EncoderSettings &s, int frames) {
    const int spf = s.format.SamplesPerFrame();
    // Frames this call completes, frames the reservoir may still hold back, the front end's
    // look-ahead and the flush's padding frames, and the tag frame.
    const int coded = frames / spf + 2;
    const int held = (s.format.MaxMainDataBegin() + 1) / 8 + 2;
    const int flush = (4 * kGranuleSize + 1152 + 600) / spf + 4;
    return (coded + held + flush) * MaxFrameBytes(s) + 1441;
}

// End padding is what the coded frames hold beyond the input and the encoder delay: 10 frames of
// 1152 with 10000 samples and a delay of 576 leave 944. Before any frame is coded the difference
// is negative and clamps to 0.
InfoTagFields StreamEncoder::TagFields(bool final) const {
    InfoTagFields t;
    t.vbr = settings_.vbr;
    t.kbps = settings_.kbps;
    t.lowpassHz = static_cast<int>(LowpassFor(settings_));
    t.quality = settings_.vbr ? 100 - 10 * settings_.vbrQuality : 100;
    t.encoderDelay = analysis_.EncoderDelay();
    const long long total = framesCoded_ * settings_.format.SamplesPerFrame();
    t.endPadding = static_cast<int>(std::max(0LL, total - samplesIn_ - t.encoderDelay));
    t.musicCrc = musicCrc_;
    t.index = final ? &index_ : nullptr;
    return t;
}

// The provisional tag bypasses writer_, so it enters neither index_ nor musicCrc_ nor
// framesCoded_. It uses the same format and tagKbps_ as the final one from InfoTagFrame.
void StreamEncoder::Start(std::vector<std::uint8_t> &out) {
    started_ = true;
    if (!settings_.infoTag) return;
    const std::vector<std::uint8_t> tag = BuildInfoTagFrame(settings_.format, tagKbps_, TagFields(false));
    out.insert(out.end(), tag.begin(), tag.end());
}

void StreamEncoder::Encode(const std::int16_t *samples, int frames, std::vector<std::uint8_t> &out) {
    if (!started_) Start(out);
    if (!resampler_) {
        Feed(samples, frames, out);
        return;
    }
    // The samples become floats without scaling, so both paths feed the analysis the same value
    // range.
    resampleIn_.assign(samples, samples + static_cast<std::ptrdiff_t>(frames) * settings_.format.channels);
    resampleOut_.clear();
    resampler_->Process(resampleIn_, resampleOut_);
    FeedResampled(out);
}

void StreamEncoder::FeedResampled(std::vector<std::uint8_t> &out) {
    const auto nch = static_cast<std::size_t>(settings_.format.channels);
    Feed(resampleOut_.data(), static_cast<int>(resampleOut_.size() / nch), out);
}

// Splits the input at granule boundaries: with fill_ at 500, 1000 new frames go in as 76, 576 and
// 348, and the last 348 wait for the next call or the flush.
template <typename Sample>
void StreamEncoder::Feed(const Sample *samples, int frames, std::vector<std::uint8_t> &out) {
    const int nch = settings_.format.channels;
    for (int i = 0; i < frames;) {
        const int n = std::min(frames - i, kGranuleSize - fill_);
        for (int ch = 0; ch < nch; ++ch)
            for (int k = 0; k < n; ++k) pcm_[ch][fill_ + k] = samples[(i + k) * nch + ch];
        fill_ += n;
        i += n;
        // Only real input is counted here; the zeros added in Flush and CodeSilence are not, and
        // the end padding relies on that.
        samplesIn_ += n;
        if (fill_ == kGranuleSize) PushGranule(out);
    }
}

void StreamEncoder::PushGranule(std::vector<std::uint8_t> &out) {
    const float *channels[2] = {pcm_[0], pcm_[1]};
    fill_ = 0;
    // While the analysis has no result to give yet, granuleCount_ stays put and the same slot is
    // offered again.
    if (!analysis_.Push(channels, granules_[granuleCount_])) return;
    if (++granuleCount_ == settings_.format.Granules()) EncodeFrame(out);
}

void StreamEncoder::EncodeFrame(std::vector<std::uint8_t> &out) {
    granuleCount_ = 0;
    const StreamFormat &f = settings_.format;
    const GranuleAnalysis *gs[2] = {&granules_[0], &granules_[1]};
    coder_.Code(gs, writer_.OpenBytes(), framesCoded_, frame_);
    // Stuffing must come before mainDataBegin is read below, because the header has to state the
    // reservoir as it is after the stuffing.
    if (writer_.OpenBytes() > frame_.reservoirBytes) writer_.Stuff(writer_.OpenBytes() - frame_.reservoirBytes);

    FrameSide side;
    side.bitrateIndex = BitrateIndex(f.mpeg1, frame_.kbps);
    side.padding = frame_.padding;
    side.midSide = frame_.midSide;
    side.mainDataBegin = writer_.OpenBytes();
    for (int gr = 0; gr < f.Granules(); ++gr)
        for (int ch = 0; ch < f.channels; ++ch) side.gr[gr][ch] = &frame_.gr[gr][ch];
    std::memcpy(side.scfsi, frame_.scfsi, sizeof side.scfsi);
    writer_.BeginFrame(WriteHeaderAndSide(f, side, f.crc), FrameBytes(f, frame_.kbps, frame_.padding));

    BitWriter main;
    main.Reserve(static_cast<std::size_t>(frame_.mainBits / 8 + 8));
    const RegionRules rules{f.sfb, f.mpeg1};
    for (int gr = 0; gr < f.Granules(); ++gr)
        for (int ch = 0; ch < f.channels; ++ch) {
            const GranuleChannel &g = frame_.gr[gr][ch];
            WriteScalefactors(main, g, f.mpeg1, (f.mpeg1 && gr == 1) ? frame_.scfsi[ch] : nullptr);
            WriteHuffman(main, g, rules);
        }
    // mainDataBegin counts whole bytes, so the next frame's main data has to start on a byte
    // boundary.
    main.AlignToByte();
    writer_.PutMainData(main.Bytes());
    // Whatever stays open beyond the reservoir limit at this rate is filled now, so the next frame
    // does not point back further than allowed.
    const int excess = writer_.OpenBytes() - MaxReservoirBytes(f, frame_.kbps);
    if (excess > 0) writer_.Stuff(excess);
    ++framesCoded_;

    TakeFrames(out);
}

void StreamEncoder::TakeFrames(std::vector<std::uint8_t> &out) {
    const std::size_t from = out.size();
    sizes_.clear();
    writer_.TakeComplete(out, &sizes_);
    for (int s : sizes_) index_.Add(s);
    // `out` may already hold earlier bytes, so the CRC covers only those appended since `from`,
    // continuing from the previous value.
    musicCrc_ = Crc16Reflected({out.data() + from, out.size() - from}, musicCrc_);
}

void StreamEncoder::Flush(std::vector<std::uint8_t> &out) {
    if (flushed_) return;
    if (!started_) Start(out);
    // The resampler's tail goes in first, because samplesIn_ must be final before the empty check
    // and the frame count below.
    if (resampler_) {
        resampleOut_.clear();
        resampler_->Flush(resampleOut_);
        FeedResampled(out);
    }
    if (samplesIn_ == 0) {
        FlushEmpty(out);
        return;
    }
    const long long spf = settings_.format.SamplesPerFrame();
    // Frames until the decoder (529 samples of its own) has played every input sample.
    const long long needed = samplesIn_ + analysis_.EncoderDelay() + 529;
    if (fill_ > 0) {
        for (int ch = 0; ch < 2; ++ch) std::fill(pcm_[ch] + fill_, pcm_[ch] + kGranuleSize, 0.0f);
        PushGranule(out);
    }
    // Rounds up: 10000 samples, a delay of 576 and the decoder's 529 make 11105, which needs 10
    // frames of 1152.
    CodeSilence((needed + spf - 1) / spf, out);
    TakeLastFrames(out);
}

void StreamEncoder::CodeSilence(long long frames, std::vector<std::uint8_t> &out) {
    // Counts coded frames rather than pushed granules, as the analysis may return nothing for some
    // pushes. The second condition completes a frame that has only its first granule.
    while (framesCoded_ < frames || granuleCount_ != 0) {
        for (int ch = 0; ch < 2; ++ch) std::fill(pcm_[ch], pcm_[ch] + kGranuleSize, 0.0f);
        PushGranule(out);
    }
}

void StreamEncoder::TakeLastFrames(std::vector<std::uint8_t> &out) {
    // Filling all the open space completes the frames still waiting for main data, so TakeFrames
    // can collect them.
    writer_.Stuff(writer_.OpenBytes());
    TakeFrames(out);
    flushed_ = true;
}

// No samples: one silent frame after an Info frame that says so (delay and padding cover the
// frame), also when no tag was asked for. A lone frame is not enough: libmpg123 and tag readers
// trust a frame header only when another one follows it.
void StreamEncoder::FlushEmpty(std::vector<std::uint8_t> &out) {
    // Coded into a separate buffer because the tag precedes the frame but needs its size and CRC.
    std::vector<std::uint8_t> silent;
    CodeSilence(1, silent);
    TakeLastFrames(silent);
    if (!settings_.infoTag) {
        // tagKbps_ is set only when a tag was asked for, so the rate is worked out here.
        const int kbps = InfoTagBitrate(settings_.format, settings_.vbr ? 0 : settings_.kbps);
        const std::vector<std::uint8_t> tag = BuildInfoTagFrame(settings_.format, kbps, TagFields(true));
        out.insert(out.end(), tag.begin(), tag.end());
    }
    out.insert(out.end(), silent.begin(), silent.end());
}

std::vector<std::uint8_t> StreamEncoder::InfoTagFrame() const {
    if (!settings_.infoTag || !flushed_) return {};
    return BuildInfoTagFrame(settings_.format, tagKbps_, TagFields(true));
}

}  // namespace lame_enc
