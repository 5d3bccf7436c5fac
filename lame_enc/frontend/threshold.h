// The plain threshold: per scalefactor band, the larger of the absolute threshold of hearing and
// the band's energy lowered by a fixed signal-to-mask ratio. Energies are in xr scale (sums of
// squared lines); no delay. It also holds each band's absolute threshold, the floor of the
// model's thresholds; the plain form stands in where a preset runs no model (LOW's short blocks
// and mid/side).
#pragma once

#include <array>

#include "analysis.h"
#include "tables/tables.h"

namespace lame_enc::frontend {

// A full-scale sine carries an xr energy of about 1 per granule of long lines and 1 per short
// window (the transforms are orthogonal up to these factors); thresholds use that as 0 dBFS.

class PlainThreshold {
public:
    // fullScaleDb: the level of a full-scale sine in dB SPL; lower means more noise allowed.
    PlainThreshold(const tables::SfbTable &sfb, int sampleRate, double smrDb, double fullScaleDb);
    void Long(ChannelAnalysis &ch, float offsetGain) const;
    void Short(ChannelAnalysis &ch, float offsetGain) const;

    const std::array<float, kLongBands> &AthLong() const { return athLong_; }
    const std::array<float, kShortBands> &AthShort() const { return athShort_; }

private:
    const tables::SfbTable &sfb_;
    float smrGain_;
    std::array<float, kLongBands> athLong_{};
    std::array<float, kShortBands> athShort_{};
};

// Band energies of xr: long bands 0..21, or short bands by window from transmission order.
void BandEnergies(const tables::SfbTable &sfb, ChannelAnalysis &ch);

}  // namespace lame_enc::frontend
