// The front end's driver: it runs the stages in order and keeps the time alignment.
// Push n filters granule n into subband samples, scans block n's attack region and emits the
// analysis of block n - 1, whose MDCT spans the subband samples of granules n - 2 and n - 1
// and whose type could only be settled once block n's attack was known.
// Input sample times: granule g holds samples 576 g .. 576 g + 575. Subband sample t of
// granule g is centred on input sample 576 g + 32 t - 224.5, so block b (z = 0..35 over
// granules b - 1 and b) is centred on 576 b - 240.5; the FFT windows are placed on that grid.
#include "analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "blockswitch.h"
#include "lowpass.h"
#include "model.h"
#include "polyphase.h"
#include "presets.h"
#include "spectrum.h"
#include "threshold.h"
#include "transform.h"

namespace lame_enc {

using namespace frontend;

namespace {

constexpr int kEncoderDelay = 528;  // 1057 samples through a decoder, less the decoder's 529

// The input kept per channel: granules n - 3 .. n at push n.
constexpr int kHistory = 4 * kGranuleSize;
// Offsets into that history, for the block emitted at push n (block n - 1).
constexpr int kLongFftStart = 2 * kGranuleSize - 752;   // 1024 samples centred on the block
constexpr int kShortFftStart = 2 * kGranuleSize - 560;  // first of three 256-sample windows
constexpr int kAttackStart = 3 * kGranuleSize - 433;    // block n's attack region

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

float EffectiveLowpass(const AnalysisConfig &c, const PresetParams &p) {
    if (p.lowpassCapHz <= 0.0f) return c.lowpassHz;
    return c.lowpassHz > 0.0f ? std::min(c.lowpassHz, p.lowpassCapHz) : p.lowpassCapHz;
}

struct Channel {
    explicit Channel(const PresetParams &p) : attacks(p.attackRatio, p.attackFloorDb) {}
    PolyphaseAnalysis filterBank;
    std::array<SubbandGranule, 3> subbands{};  // [g % 3]: granule g's subband samples
    std::array<float, kHistory> pcm{};          // full scale 1.0
    AttackDetector attacks;
    BlockSequencer sequencer;
    bool pendingAttack = false;                 // the attack flag of the block to emit next
};

void ClearOtherLayout(ChannelAnalysis &a) {
    if (a.blockType == SHORT_TYPE) {
        std::fill(std::begin(a.thrLong), std::end(a.thrLong), 0.0f);
        std::fill(std::begin(a.enLong), std::end(a.enLong), 0.0f);
    } else {
        for (auto &row : a.thrShort) std::fill(std::begin(row), std::end(row), 0.0f);
        for (auto &row : a.enShort) std::fill(std::begin(row), std::end(row), 0.0f);
    }
}

}  // namespace

struct Analysis::Impl {
    explicit Impl(const AnalysisConfig &c)
        : config(Checked(c)),
          params(ParamsFor(c.preset)),
          sfb(tables::SfbForRate(c.sampleRate)),
          lowpass(c.sampleRate, EffectiveLowpass(c, params)),
          transform(sfb, lowpass),
          analyser(c.sampleRate, lowpass),
          model(config, params, sfb),
          channels{Channel(params), Channel(params)} {
        SetOffset(c.thresholdOffsetDb);
    }

    void SetOffset(float db) { offsetGain = static_cast<float>(std::pow(10.0, db / 10.0)); }

    bool Push(const float *const pcm[], GranuleAnalysis &out) {
        const long n = granule++;
        std::array<bool, 2> attack{};
        for (int ch = 0; ch < config.channels; ++ch) attack[ch] = Filter(channels[ch], pcm[ch], n);
        if (config.jointStereo) attack[0] = attack[1] = attack[0] || attack[1];
        if (n == 0) {
            for (int ch = 0; ch < config.channels; ++ch) channels[ch].pendingAttack = attack[ch];
            return false;
        }
        Emit(n - 1, attack, out);
        return true;
    }

    // Takes granule n into the history and the filter bank; returns block n's attack flag.
    bool Filter(Channel &c, const float *pcm, long n) {
        std::copy(c.pcm.begin() + kGranuleSize, c.pcm.end(), c.pcm.begin());
        float *fresh = c.pcm.data() + kHistory - kGranuleSize;
        for (int i = 0; i < kGranuleSize; ++i) fresh[i] = pcm[i] * (1.0f / 32768.0f);
        c.filterBank.Granule(pcm, c.subbands[n % 3]);
        return c.attacks.Scan(c.pcm.data() + kAttackStart);
    }

    void Emit(long block, const std::array<bool, 2> &nextAttack, GranuleAnalysis &out) {
        out.channels = config.channels;
        out.hasMidSide = config.jointStereo;
        for (int ch = 0; ch < config.channels; ++ch) {
            Channel &c = channels[ch];
            ChannelAnalysis &a = out.lr[ch];
            a.blockType = c.sequencer.Decide(c.pendingAttack, nextAttack[ch]);
            c.pendingAttack = nextAttack[ch];
            const SubbandGranule &previous = block == 0 ? silence : c.subbands[(block - 1) % 3];
            transform.Run(previous, c.subbands[block % 3], a.blockType, a.xr);
            Spectra(c, a.blockType == SHORT_TYPE, spectra[ch]);
        }
        if (out.hasMidSide) MidSideLines(out);
        for (int ch = 0; ch < config.channels; ++ch) Energies(out.lr[ch]);
        if (out.hasMidSide)
            for (auto &a : out.ms) Energies(a);
        model.Run(spectra, offsetGain, out);
    }

    void Spectra(const Channel &c, bool isShort, BlockSpectra &s) const {
        analyser.Long(c.pcm.data() + kLongFftStart, s.longSpectrum);
        if (isShort && params.shortModel) analyser.Short(c.pcm.data() + kShortFftStart, s.shortSpectra);
    }

    void Energies(ChannelAnalysis &a) const {
        BandEnergies(sfb, a);
        ClearOtherLayout(a);
    }

    static void MidSideLines(GranuleAnalysis &out) {
        constexpr float r = 0.70710678f;
        for (int m = 0; m < 2; ++m) {
            ChannelAnalysis &a = out.ms[m];
            a.blockType = out.lr[0].blockType;
            const float sign = m == 0 ? 1.0f : -1.0f;
            for (int i = 0; i < kGranuleSize; ++i) a.xr[i] = (out.lr[0].xr[i] + sign * out.lr[1].xr[i]) * r;
        }
    }

    AnalysisConfig config;
    PresetParams params;
    const tables::SfbTable &sfb;
    Lowpass lowpass;
    GranuleTransform transform;
    SpectrumAnalyser analyser;
    PsychoModel model;
    float offsetGain = 1.0f;
    long granule = 0;
    std::array<Channel, 2> channels;
    std::array<BlockSpectra, 2> spectra{};
    SubbandGranule silence{};
};

Analysis::Analysis(const AnalysisConfig &config) : impl_(std::make_unique<Impl>(config)) {}
Analysis::~Analysis() = default;

bool Analysis::Push(const float *const pcm[], GranuleAnalysis &out) { return impl_->Push(pcm, out); }
int Analysis::LatencyGranules() const { return 1; }
int Analysis::EncoderDelay() const { return kEncoderDelay; }
void Analysis::SetThresholdOffsetDb(float db) { impl_->SetOffset(db); }

}  // namespace lame_enc
