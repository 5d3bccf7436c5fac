// The encoder's front end: everything from PCM to a granule's spectrum and its allowed noise.
// Polyphase filter bank, block-type decision, MDCT with alias reduction, psychoacoustic model.
// It owns all time alignment; what leaves it is granule-aligned, so the back end (quantisation,
// Huffman coding, reservoir, bitstream) never looks at PCM.
//
// Scaling: PCM is taken as int16 values. The front end divides by 32768 before the filter bank,
// so xr is in the decoder's requantisation scale: a decoder that reproduces xr exactly returns
// the input with full scale 1.0.
#pragma once

#include <cstdint>
#include <memory>

namespace lame_enc {

enum BlockType : std::uint8_t { NORM_TYPE = 0, START_TYPE = 1, SHORT_TYPE = 2, STOP_TYPE = 3 };

enum class Preset : std::uint8_t { Normal, Low, High, Voice };  // the library's MPEG_QUALITY, by name

constexpr int kGranuleSize = 576;
constexpr int kLongBands = 22;   // long scalefactor bands that carry a scalefactor (0..21)
constexpr int kShortBands = 13;  // short scalefactor bands (0..12)

struct ChannelAnalysis {
    BlockType blockType = NORM_TYPE;
    // The 576 lines. Long blocks (types 0, 1, 3): line 18k + i is MDCT output i of subband k,
    // after alias reduction. Short blocks (type 2): in transmission order, band by band, window
    // by window within a band, lines of the band within a window (the order of the bitstream).
    float xr[kGranuleSize] = {};
    // Allowed noise energy (sum of squared errors of xr over the band) per scalefactor band.
    // Long blocks use thrLong for bands 0..21; the lines above band 21 have no scalefactor and
    // should be quantised with the global gain alone. Short blocks use thrShort[band][window].
    float thrLong[kLongBands] = {};
    float thrShort[kShortBands][3] = {};
    // Signal energy per band, same layout, for the back end's decisions.
    float enLong[kLongBands] = {};
    float enShort[kShortBands][3] = {};
    // Perceptual entropy of the granule: an estimate of the bits it asks for.
    float pe = 0.0f;
};

struct GranuleAnalysis {
    int channels = 2;
    // Left and right (or the single channel).
    ChannelAnalysis lr[2];
    // Joint stereo only: mid (L+R)/sqrt(2) and side (L-R)/sqrt(2), with their own thresholds.
    // In joint stereo both channels always have the same block type.
    bool hasMidSide = false;
    ChannelAnalysis ms[2];
};

struct AnalysisConfig {
    int sampleRate = 44100;     // one of the six rates the library accepts
    int channels = 2;           // 1 or 2
    bool jointStereo = false;   // also produce the mid/side analysis
    Preset preset = Preset::Normal;
    float lowpassHz = 0.0f;     // 0: none; otherwise lines above it are faded out and zeroed
    float thresholdOffsetDb = 0.0f;  // raises (+) or lowers (-) every threshold; VBR steers with it
};

class Analysis {
public:
    explicit Analysis(const AnalysisConfig &config);
    ~Analysis();
    Analysis(const Analysis &) = delete;
    Analysis &operator=(const Analysis &) = delete;

    // Feeds the next 576 samples of every channel (pcm[ch][0..575], int16 scale). Returns true
    // when `out` holds the analysis of a granule; the first LatencyGranules() calls return false,
    // because the block-type decision looks ahead. The n-th true result is granule n of the
    // stream (counting from 0), which a decoder plays as input samples shifted by EncoderDelay().
    bool Push(const float *const pcm[], GranuleAnalysis &out);
    int LatencyGranules() const;
    // Decoded sample n equals input sample n - (EncoderDelay() + 529); see the Info tag.
    int EncoderDelay() const;

    // Changes the threshold offset from the next granule on (VBR may steer per frame).
    void SetThresholdOffsetDb(float db);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lame_enc
