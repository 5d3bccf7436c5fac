// The front end's driver: per granule it runs the stages in order and keeps the time alignment.
// Push n filters granule n into subband samples and emits the analysis of block n - 1, whose
// MDCT spans the subband samples of granules n - 2 and n - 1; the one granule of lookahead is
// what the block-type decision needs to start a short sequence in time.
#include "analysis.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "lowpass.h"
#include "polyphase.h"
#include "threshold.h"
#include "transform.h"

namespace lame_enc {

using namespace frontend;

namespace {

constexpr int kEncoderDelay = 528;  // 1057 samples through a decoder, less the decoder's 529

bool RateSupported(int rate) {
    for (int r : {32000, 44100, 48000, 16000, 22050, 24000})
        if (r == rate) return true;
    return false;
}

const AnalysisConfig &Checked(const AnalysisConfig &c) {
    if (!RateSupported(c.sampleRate)) throw std::invalid_argument("lame_enc: unsupported sample rate");
    if (c.channels != 1 && c.channels != 2) throw std::invalid_argument("lame_enc: channels must be 1 or 2");
    if (c.jointStereo && c.channels != 2) throw std::invalid_argument("lame_enc: joint stereo needs two channels");
    return c;
}

struct Channel {
    PolyphaseAnalysis filterBank;
    std::array<SubbandGranule, 2> subbands{};  // [n & 1]: granule n's subband samples
};

}  // namespace

struct Analysis::Impl {
    explicit Impl(const AnalysisConfig &c)
        : config(Checked(c)),
          sfb(tables::SfbForRate(c.sampleRate)),
          lowpass(c.sampleRate, c.lowpassHz),
          transform(sfb, lowpass),
          plain(sfb, c.sampleRate, 12.0, 96.0) {
        SetOffset(c.thresholdOffsetDb);
    }

    void SetOffset(float db) { offsetGain = static_cast<float>(std::pow(10.0, db / 10.0)); }

    bool Push(const float *const pcm[], GranuleAnalysis &out) {
        const long n = granule++;
        for (int ch = 0; ch < config.channels; ++ch)
            channels[ch].filterBank.Granule(pcm[ch], channels[ch].subbands[n & 1]);
        if (n == 0) return false;
        Emit(n - 1, out);
        return true;
    }

    void Emit(long block, GranuleAnalysis &out) {
        out.channels = config.channels;
        out.hasMidSide = config.jointStereo;
        for (int ch = 0; ch < config.channels; ++ch) {
            ChannelAnalysis &a = out.lr[ch];
            a.blockType = NORM_TYPE;
            const auto &c = channels[ch];
            const SubbandGranule &previous = block == 0 ? silence : c.subbands[(block - 1) & 1];
            transform.Run(previous, c.subbands[block & 1], a.blockType, a.xr);
            Thresholds(a);
        }
        if (out.hasMidSide) MidSide(out);
    }

    void Thresholds(ChannelAnalysis &a) const {
        BandEnergies(sfb, a);
        if (a.blockType == SHORT_TYPE)
            plain.Short(a, offsetGain);
        else
            plain.Long(a, offsetGain);
        a.pe = 0.0f;
        for (int b = 0; b < kLongBands; ++b) {
            const int width = sfb.longBounds[b + 1] - sfb.longBounds[b];
            if (a.enLong[b] > a.thrLong[b]) a.pe += 0.5f * width * std::log2(a.enLong[b] / a.thrLong[b]);
        }
    }

    void MidSide(GranuleAnalysis &out) const {
        constexpr float r = 0.70710678f;
        for (int m = 0; m < 2; ++m) {
            ChannelAnalysis &a = out.ms[m];
            a.blockType = out.lr[0].blockType;
            const float sign = m == 0 ? 1.0f : -1.0f;
            for (int i = 0; i < kGranuleSize; ++i) a.xr[i] = (out.lr[0].xr[i] + sign * out.lr[1].xr[i]) * r;
            Thresholds(a);
        }
    }

    AnalysisConfig config;
    const tables::SfbTable &sfb;
    Lowpass lowpass;
    GranuleTransform transform;
    PlainThreshold plain;
    float offsetGain = 1.0f;
    long granule = 0;
    std::array<Channel, 2> channels{};
    SubbandGranule silence{};
};

Analysis::Analysis(const AnalysisConfig &config) : impl_(std::make_unique<Impl>(config)) {}
Analysis::~Analysis() = default;

bool Analysis::Push(const float *const pcm[], GranuleAnalysis &out) { return impl_->Push(pcm, out); }
int Analysis::LatencyGranules() const { return 1; }
int Analysis::EncoderDelay() const { return kEncoderDelay; }
void Analysis::SetThresholdOffsetDb(float db) { impl_->SetOffset(db); }

}  // namespace lame_enc
