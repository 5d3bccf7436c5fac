/*
 * Takes a granule's spectra to allowed noise per scalefactor band and to perceptual entropy. Run
 * sends left and right through Analyse, which yields partition thresholds, and ToBands, which maps
 * them to bands. With mid/side present it does the same for mid and side, then caps their
 * thresholds and computes their entropy again. Analyse advances the history kept in signals_, so
 * granules must arrive in stream order and once each. The presets and band table are held by
 * reference and must outlive the model.
 */
#include "model.h"

#include <algorithm>
#include <cmath>

namespace lame_enc::frontend {

namespace {

// A short layout describes one of the three windows, hence 192 lines rather than 576, and the same
// layout serves all three.
PartitionLayoutParams LayoutParams(const AnalysisConfig &c, const PresetParams &p, const tables::SfbTable &sfb,
                                   bool isShort) {
    PartitionLayoutParams lp{};
    lp.fftSize = isShort ? 256 : 1024;
    lp.sampleRate = c.sampleRate;
    lp.barkWidth = isShort ? 0.5 : 1.0 / 3.0;
    lp.spreadFloorDb = p.spreadFloorDb;
    lp.bassSnrDb = p.bassSnrDb;
    lp.bandBounds = isShort ? sfb.shortBounds : sfb.longBounds;
    lp.bands = isShort ? kShortBands : kLongBands;
    lp.linesPerSpectrum = isShort ? 192 : 576;
    return lp;
}

}  // namespace

PsychoModel::PsychoModel(const AnalysisConfig &config, const PresetParams &params, const tables::SfbTable &sfb)
    : params_(params),
      sfb_(sfb),
      longLayout_(LayoutParams(config, params, sfb, false)),
      shortLayout_(LayoutParams(config, params, sfb, true)),
      plain_(sfb, config.sampleRate, params.noiseSnrDb, params.fullScaleDb) {
    // Every buffer gets its size here, so encoding allocates nothing.
    const auto size = [](SpectrumThresholds &t, int n) {
        // Later resizes in the threshold code ask for these same partition counts, so they keep
        // the storage.
        t.energy.resize(n);
        t.spreadEnergy.resize(n);
        t.threshold.resize(n);
    };
    for (auto &s : signals_) {
        s.longPsy = std::make_unique<LongPsy>(longLayout_, params_, config.sampleRate);
        size(s.longResult, longLayout_.Count());
        for (auto &r : s.shortResult) size(r, shortLayout_.Count());
        s.lastWindow.resize(shortLayout_.Count());
    }
}

// The long model runs for short blocks too: its prediction and pre-echo limits look back over
// consecutive blocks, and a skipped one would leave them comparing against the wrong past.
void PsychoModel::Analyse(Signal &s, const BlockSpectra &spectra, bool isShort) {
    s.longPsy->Run(spectra.longSpectrum.re.data(), spectra.longSpectrum.im.data(), s.longResult);
    // Read before the flag is overwritten: lastWindow directly precedes this block's first window
    // only if the previous block was analysed as short.
    const bool wasShort = s.lastShort;
    s.lastShort = isShort && params_.shortModel;
    // From here shortResult may hold values of an earlier block; ToBands reads it only for short
    // blocks with shortModel on.
    if (!s.lastShort) return;
    for (int j = 0; j < 3; ++j)
        StatelessThresholds(shortLayout_, spectra.shortSpectra.re[j].data(), spectra.shortSpectra.im[j].data(),
                            params_.shortSnrDb, s.shortResult[j]);
    if (params_.preEcho) LimitShortWindows(s.shortResult, s.lastWindow, wasShort);
}

// Derives mid and side from the left and right spectra already at hand, so they need no FFT of
// their own.
void PsychoModel::MidSideSpectra(const std::array<BlockSpectra, 2> &lr, bool isShort) {
    MidSide(lr[0].longSpectrum, lr[1].longSpectrum, midSide_[0].longSpectrum, midSide_[1].longSpectrum);
    if (isShort && params_.shortModel)
        MidSide(lr[0].shortSpectra, lr[1].shortSpectra, midSide_[0].shortSpectra, midSide_[1].shortSpectra);
}

void PsychoModel::Run(const std::array<BlockSpectra, 2> &spectra, float offsetGain, GranuleAnalysis &out) {
    for (int ch = 0; ch < out.channels; ++ch) {
        Analyse(signals_[ch], spectra[ch], out.lr[ch].blockType == SHORT_TYPE);
        ToBands(signals_[ch], true, offsetGain, out.lr[ch]);
    }
    if (!out.hasMidSide) return;
    const bool isShort = out.ms[0].blockType == SHORT_TYPE;
    if (params_.midSideModel) {
        MidSideSpectra(spectra, isShort);
        Analyse(signals_[2], midSide_[0], isShort);
        Analyse(signals_[3], midSide_[1], isShort);
        // Comes after both signals are analysed, since each threshold depends on the other. It
        // changes the results only; the histories keep the values from before.
        ApplyMld(longLayout_, signals_[2].longResult, signals_[3].longResult);
        if (isShort)
            for (int j = 0; j < 3; ++j) ApplyMld(shortLayout_, signals_[2].shortResult[j], signals_[3].shortResult[j]);
    }
    for (int m = 0; m < 2; ++m) ToBands(signals_[2 + m], params_.midSideModel, offsetGain, out.ms[m]);
    // Needs the final left/right and mid/side thresholds. Lower thresholds raise the entropy, so
    // the value ToBands stored for mid and side is replaced afterwards.
    CapByLeftRight(out);
    for (auto &a : out.ms) a.pe = PerceptualEntropy(sfb_, a);
}

void PsychoModel::ToBands(const Signal &s, bool modelled, float offsetGain, ChannelAnalysis &a) const {
    if (a.blockType != SHORT_TYPE && modelled) {
        MapToBands(longLayout_, s.longResult.threshold, a.thrLong, kLongBands);
        // The absolute threshold is a floor under the masking threshold, and the offset scales
        // whichever wins: 2 against a floor of 3 with gain 0.5 gives 1.5.
        for (int b = 0; b < kLongBands; ++b) a.thrLong[b] = std::max(a.thrLong[b], plain_.AthLong()[b]) * offsetGain;
    } else if (a.blockType != SHORT_TYPE) {
        plain_.Long(a, offsetGain);
    } else if (modelled && params_.shortModel) {
        float bands[kShortBands];
        for (int j = 0; j < 3; ++j) {
            MapToBands(shortLayout_, s.shortResult[j].threshold, bands, kShortBands);
            for (int b = 0; b < kShortBands; ++b)
                a.thrShort[b][j] = std::max(bands[b], plain_.AthShort()[b]) * offsetGain;
        }
    } else {
        plain_.Short(a, offsetGain);
    }
    a.pe = PerceptualEntropy(sfb_, a);
}

void PsychoModel::CapByLeftRight(GranuleAnalysis &out) const {
    const ChannelAnalysis &l = out.lr[0], &r = out.lr[1];
    for (auto &a : out.ms) {
        // For example, M 4 and S 9 with L 6 and R 5 become M 4 and S 5.
        for (int b = 0; b < kLongBands; ++b) a.thrLong[b] = std::min({a.thrLong[b], l.thrLong[b], r.thrLong[b]});
        for (int b = 0; b < kShortBands; ++b)
            for (int j = 0; j < 3; ++j)
                a.thrShort[b][j] = std::min({a.thrShort[b][j], l.thrShort[b][j], r.thrShort[b][j]});
    }
}

float PerceptualEntropy(const tables::SfbTable &sfb, const ChannelAnalysis &a) {
    // About half a bit per line for every doubling of the signal-to-mask ratio (energy ratio).
    float pe = 0.0f;
    const auto term = [](float width, float en, float thr) {
        // A band at or below its threshold costs nothing, and the test for a zero threshold avoids
        // the division. Four lines at 8 times the threshold give 0.5 * 4 * 3 = 6 bits.
        return en > thr && thr > 0.0f ? 0.5f * width * std::log2(en / thr) : 0.0f;
    };
    if (a.blockType != SHORT_TYPE) {
        for (int b = 0; b < kLongBands; ++b)
            pe += term(static_cast<float>(sfb.longBounds[b + 1] - sfb.longBounds[b]), a.enLong[b], a.thrLong[b]);
    } else {
        for (int b = 0; b < kShortBands; ++b)
            for (int j = 0; j < 3; ++j)
                pe += term(static_cast<float>(sfb.shortBounds[b + 1] - sfb.shortBounds[b]), a.enShort[b][j],
                           a.thrShort[b][j]);
    }
    return pe;
}

}  // namespace lame_enc::frontend
