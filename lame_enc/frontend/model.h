// The psychoacoustic model of a stream: the layouts for its rate, one long-block history per
// analysed signal (left, right, and mid and side in joint stereo), and the step from partition
// thresholds to the allowed noise per scalefactor band, in xr scale, with the threshold offset
// applied. Mid/side thresholds are also capped by the left/right ones: noise in M and S lands
// half in each of L and R, so neither may exceed the smaller L/R threshold.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "analysis.h"
#include "partitions.h"
#include "presets.h"
#include "psymodel.h"
#include "spectrum.h"
#include "tables/tables.h"
#include "threshold.h"

namespace lame_enc::frontend {

struct BlockSpectra {
    LongSpectrum longSpectrum;
    ShortSpectra shortSpectra;  // filled for short blocks only
};

class PsychoModel {
public:
    PsychoModel(const AnalysisConfig &config, const PresetParams &params, const tables::SfbTable &sfb);

    // Fills thresholds and perceptual entropy of every analysed channel of `out`, whose xr,
    // block types and band energies are already set. spectra[ch] belongs to lr[ch].
    void Run(const std::array<BlockSpectra, 2> &spectra, float offsetGain, GranuleAnalysis &out);

private:
    struct Signal {
        std::unique_ptr<LongPsy> longPsy;
        SpectrumThresholds longResult;
        std::array<SpectrumThresholds, 3> shortResult;
        std::vector<float> lastWindow;  // the last short window's unlimited thresholds
        bool lastShort = false;         // whether the block before was short
    };
    void Analyse(Signal &s, const BlockSpectra &spectra, bool isShort);
    void MidSideSpectra(const std::array<BlockSpectra, 2> &lr, bool isShort);
    // modelled: from the spectra; otherwise the plain threshold on the band energies.
    void ToBands(const Signal &s, bool modelled, float offsetGain, ChannelAnalysis &a) const;
    void CapByLeftRight(GranuleAnalysis &out) const;

    const PresetParams &params_;
    const tables::SfbTable &sfb_;
    PartitionLayout longLayout_, shortLayout_;
    PlainThreshold plain_;
    std::array<Signal, 4> signals_;  // left, right, mid, side
    std::array<BlockSpectra, 2> midSide_;
};

// Perceptual entropy from the band energies and thresholds of the channel's block type.
float PerceptualEntropy(const tables::SfbTable &sfb, const ChannelAnalysis &a);

}  // namespace lame_enc::frontend
