// Psychoacoustic model: from one FFT spectrum (long, 1024 points, or one short window, 256
// points) to the noise each partition may carry. Energies are spread across partitions
// (Bark-like domain), a tonality index from the unpredictability of the long spectrum picks
// between the tonal and the noise masking offsets, and long thresholds may only grow a little
// from one granule to the next (pre-echo control). The absolute threshold is applied per band
// later (model.h). Scale: a full-scale sine has energy 1, the same as in xr, so partition
// thresholds map straight onto scalefactor bands. No delay of its own: the caller centres the
// FFT windows on the block.
#pragma once

#include <array>
#include <vector>

#include "partitions.h"
#include "presets.h"

namespace lame_enc::frontend {

struct SpectrumThresholds {
    std::vector<float> energy;        // per partition
    std::vector<float> spreadEnergy;  // energy after spreading (normalised)
    std::vector<float> threshold;     // allowed noise per partition
};

// Thresholds of one spectrum with no history and a fixed masking offset (short windows).
void StatelessThresholds(const PartitionLayout &layout, const float *re, const float *im, double snrDb,
                         SpectrumThresholds &out);

// Pre-echo control across short windows: a window's noise spreads over its whole span, also
// ahead of an attack inside it, so each window may allow at most 10 times (10 dB) what the
// window before it allowed by itself. `previous` holds that window's unlimited thresholds (the
// last window of the block before when `chained`, i.e. that block was short too) and keeps the
// last window's for the next block.
void LimitShortWindows(std::array<SpectrumThresholds, 3> &windows, std::vector<float> &previous,
                       bool chained);

// Long-block model of one signal (a channel, mid or side), with its history.
class LongPsy {
public:
    LongPsy(const PartitionLayout &layout, const PresetParams &params, int sampleRate);
    void Run(const float *re, const float *im, SpectrumThresholds &out);

private:
    void Tonality(const float *re, const float *im, const float *binEnergy, std::vector<float> &weighted);
    const PartitionLayout &layout_;
    const PresetParams &params_;
    int tonalBins_;
    static constexpr int kGainSteps = 256;
    std::array<float, kGainSteps> snrByUnpredictability_{};  // masking gain by cb in 0..1
    std::vector<float> prevRe_[2], prevIm_[2], prevMag_[2];  // unit phasors, magnitudes; [0]: last
    std::vector<float> prevNb_[2];
    std::vector<float> unpredictability_;
    std::vector<float> weighted_, spreadWeighted_, snrGain_;  // scratch, sized once
};

// Mid/side partition thresholds with the masking-level-difference safeguard: side noise under
// the mid signal (and the reverse) is unmasked at low frequencies, so each may rise only to
// the other's threshold as far as the MLD allows.
void ApplyMld(const PartitionLayout &layout, SpectrumThresholds &mid, SpectrumThresholds &side);

// Partition values onto scalefactor bands.
void MapToBands(const PartitionLayout &layout, const std::vector<float> &values, float *bands, int count);

}  // namespace lame_enc::frontend
