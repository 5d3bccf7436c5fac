/*
 * Computes masking thresholds per partition from FFT spectra: bin energies are summed into
 * partitions, spread over their neighbours and scaled down by a masking gain. LongPsy picks that
 * gain from how predictable the spectrum is and limits sudden rises, using the two previous
 * blocks, so its Run must see each block once and in order. Short windows go through
 * StatelessThresholds, with LimitShortWindows supplying the link in time. ApplyMld then adjusts a
 * mid/side pair, and MapToBands carries the partition values onto scalefactor bands.
 */
#include "psymodel.h"

#include <algorithm>
#include <cmath>

#include "kernels.h"
#include "sums.h"

namespace lame_enc::frontend {

namespace {

LAME_ENC_KERNEL void BinEnergies(int bins, const float *__restrict re, const float *__restrict im, float *__restrict e) {
    for (int k = 0; k < bins; ++k) e[k] = re[k] * re[k] + im[k] * im[k];
}

LAME_ENC_KERNEL void PartitionSums(const PartitionLayout &layout, const float *values, std::vector<float> &out) {
    const int n = layout.Count();
    out.resize(n);
    for (int j = 0; j < n; ++j) out[j] = Sum(values + layout.first[j], layout.last[j] - layout.first[j]);
}

void PartitionEnergies(const PartitionLayout &layout, const float *re, const float *im, std::vector<float> &e) {
    // Bounds the layout: usedBins must not exceed 512, here and in LongPsy.
    float bins[512];
    BinEnergies(layout.usedBins, re, im, bins);
    PartitionSums(layout, bins, e);
}

// Spreading as a sum of scaled columns (one per masker), which vectorises.
LAME_ENC_KERNEL void Spread(const PartitionLayout &layout, const std::vector<float> &in, std::vector<float> &out) {
    // The output is cleared before the input is read, so the two must be different vectors.
    const int n = layout.Count();
    out.assign(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        const float *__restrict col = layout.spread[i].data();
        float *__restrict o = out.data() + layout.spreadFirst[i];
        const int len = static_cast<int>(layout.spread[i].size());
        for (int t = 0; t < len; ++t) o[t] += col[t] * x;
    }
}

// Both inputs pass through the same weights, which lets LongPsy::Run divide one result by the
// other and get a weighted mean.
LAME_ENC_KERNEL void SpreadPair(const PartitionLayout &layout, const std::vector<float> &inA, const std::vector<float> &inB,
                std::vector<float> &outA, std::vector<float> &outB) {
    const int n = layout.Count();
    outA.assign(n, 0.0f);
    outB.assign(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        const float a = inA[i], b = inB[i];
        const float *__restrict col = layout.spread[i].data();
        float *__restrict oa = outA.data() + layout.spreadFirst[i];
        float *__restrict ob = outB.data() + layout.spreadFirst[i];
        const int len = static_cast<int>(layout.spread[i].size());
        for (int t = 0; t < len; ++t) {
            oa[t] += col[t] * a;
            ob[t] += col[t] * b;
        }
    }
}

// Energy ratio, not amplitude: 10 dB is a factor of 10, and -6 dB about 0.25.
float DbToGain(double db) { return static_cast<float>(std::pow(10.0, db / 10.0)); }

}  // namespace

// The smaller gain wins, so the stricter rule holds. An 8 dB offset gives 0.158, but a partition
// whose maxMaskGain is 0.004 uses 0.004.
void StatelessThresholds(const PartitionLayout &layout, const float *re, const float *im, double snrDb,
                         SpectrumThresholds &out) {
    PartitionEnergies(layout, re, im, out.energy);
    Spread(layout, out.energy, out.spreadEnergy);
    const float gain = DbToGain(-snrDb);
    out.threshold.resize(layout.Count());
    for (int j = 0; j < layout.Count(); ++j) out.threshold[j] = out.spreadEnergy[j] * std::min(gain, layout.maxMaskGain[j]);
}

// Lets a threshold rise at most tenfold over the window before. The unlimited value is what gets
// remembered, so a limit does not carry on to later windows: 1, 50, 50 unchained becomes 1, 10,
// 50. Without chaining, the first window ignores what previous holds and only overwrites it.
void LimitShortWindows(std::array<SpectrumThresholds, 3> &windows, std::vector<float> &previous,
                       bool chained) {
    constexpr float kRise = 10.0f;
    for (int j = 0; j < 3; ++j) {
        std::vector<float> &t = windows[j].threshold;
        const bool limited = j > 0 || chained;
        for (std::size_t p = 0; p < t.size(); ++p) {
            const float own = t[p];
            if (limited) t[p] = std::min(own, kRise * previous[p]);
            previous[p] = own;
        }
    }
}

LongPsy::LongPsy(const PartitionLayout &layout, const PresetParams &params, int sampleRate)
    : layout_(layout), params_(params) {
    // The 1024 must match the long layout's FFT size. At 44100 Hz a bin is 43.07 Hz wide, so a
    // 16000 Hz limit gives 371 tonal bins.
    const double binHz = sampleRate / 1024.0;
    tonalBins_ = params.tonality ? std::min(layout.usedBins, static_cast<int>(params.tonalityMaxHz / binHz)) : 0;
    for (int h = 0; h < 2; ++h) {
        prevRe_[h].assign(tonalBins_, 0.0f);
        prevIm_[h].assign(tonalBins_, 0.0f);
        prevMag_[h].assign(tonalBins_, 0.0f);
        // With preEcho on, this zero history holds the thresholds of the first two blocks at 0,
        // and PsychoModel::ToBands lifts them to the absolute threshold.
        prevNb_[h].assign(layout.Count(), 0.0f);
    }
    // Bins above the tonality range count as fairly noise-like.
    unpredictability_.assign(layout.usedBins, 0.4f);
    const int n = layout.Count();
    weighted_.resize(n);
    spreadWeighted_.resize(n);
    snrGain_.resize(n);
    // Masking offset by unpredictability: tonality tb = -0.299 - 0.43 ln(cb), clamped to 0..1,
    // blends the tonal and the noise offsets.
    for (int i = 0; i < kGainSteps; ++i) {
        // The lower bound keeps the logarithm finite at step 0. For cb = 0.1, tb is 0.691, so
        // offsets of 18 and 6 dB blend to about 14.3 dB; from cb = 0.5 up the noise offset applies
        // alone.
        const double cb = std::max(static_cast<double>(i) / (kGainSteps - 1), 1e-6);
        const double tb = std::clamp(-0.299 - 0.43 * std::log(cb), 0.0, 1.0);
        snrByUnpredictability_[i] = DbToGain(-(tb * params.tonalSnrDb + (1.0 - tb) * params.noiseSnrDb));
    }
}

namespace {

// The prediction is (2 r1 - r2) u1^2 conj(u2), with u1, u2 the last two unit phasors; the
// history moves on by one spectrum. Branch-free, so it vectorises; a silent bin gets 0 and
// weighs nothing anyway.
LAME_ENC_KERNEL void Unpredictability(int bins, const float *__restrict re, const float *__restrict im, float *__restrict u1r,
                      float *__restrict u1i, float *__restrict r1, float *__restrict u2r, float *__restrict u2i,
                      float *__restrict r2, float *__restrict c) {
    for (int k = 0; k < bins; ++k) {
        const float mag = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        // Squaring doubles the last phase and the conjugate subtracts the one before: phases of 10
        // and then 40 degrees predict 70.
        const float sr = u1r[k] * u1r[k] - u1i[k] * u1i[k], si = 2.0f * u1r[k] * u1i[k];
        const float pr = 2.0f * r1[k] - r2[k];
        const float predRe = pr * (sr * u2r[k] + si * u2i[k]), predIm = pr * (si * u2r[k] - sr * u2i[k]);
        const float dr = re[k] - predRe, di = im[k] - predIm;
        // The distance between two vectors cannot exceed the sum of their lengths, so the result
        // stays within 0 to 1 up to rounding. The extrapolated magnitude can be negative (1 after
        // 3 gives -1), hence fabs.
        c[k] = std::sqrt(dr * dr + di * di) / (mag + std::fabs(pr) + 1e-30f);
        const float inv = 1.0f / (mag + 1e-30f);
        // The older slot takes the newer values before these are overwritten; the other order
        // would lose a spectrum.
        u2r[k] = u1r[k];
        u2i[k] = u1i[k];
        r2[k] = r1[k];
        u1r[k] = re[k] * inv;
        u1i[k] = im[k] * inv;
        r1[k] = mag;
    }
}

}  // namespace

// Energy weighted by unpredictability: each bin is predicted from the last two spectra (linear in
// magnitude and phase); a steady tone is predictable (0), noise is not (about 1).
void LongPsy::Tonality(const float *re, const float *im, const float *binEnergy, std::vector<float> &weighted) {
    // Slot 0 is the last spectrum, slot 1 the one before. Bins from tonalBins_ up are not touched
    // and keep the constructor's value.
    Unpredictability(tonalBins_, re, im, prevRe_[0].data(), prevIm_[0].data(), prevMag_[0].data(), prevRe_[1].data(),
                     prevIm_[1].data(), prevMag_[1].data(), unpredictability_.data());
    float product[512];
    const float *c = unpredictability_.data();
    for (int k = 0; k < layout_.usedBins; ++k) product[k] = binEnergy[k] * c[k];
    PartitionSums(layout_, product, weighted);
}

void LongPsy::Run(const float *re, const float *im, SpectrumThresholds &out) {
    const int n = layout_.Count();
    float binEnergy[512];
    BinEnergies(layout_.usedBins, re, im, binEnergy);
    PartitionSums(layout_, binEnergy, out.energy);
    // The gain for every partition when tonality is off; otherwise each entry is replaced below.
    snrGain_.assign(n, DbToGain(-params_.noiseSnrDb));
    if (params_.tonality) {
        Tonality(re, im, binEnergy, weighted_);
        SpreadPair(layout_, out.energy, weighted_, out.spreadEnergy, spreadWeighted_);
        for (int j = 0; j < n; ++j) {
            // Mean unpredictability of the energy reaching this partition, so strong bins decide
            // it. A partition without energy counts as noise, which avoids 0 / 0.
            const float cb = out.spreadEnergy[j] > 0.0f ? spreadWeighted_[j] / out.spreadEnergy[j] : 1.0f;
            // Clamping keeps the index inside the table, and adding 0.5 rounds to the nearest
            // step.
            snrGain_[j] = snrByUnpredictability_[static_cast<int>(std::clamp(cb, 0.0f, 1.0f) * (kGainSteps - 1) + 0.5f)];
        }
    } else {
        Spread(layout_, out.energy, out.spreadEnergy);
    }
    out.threshold.resize(n);
    for (int j = 0; j < n; ++j) {
        const float nb = out.spreadEnergy[j] * std::min(snrGain_[j], layout_.maxMaskGain[j]);
        float limited = nb;
        // A threshold may at most double over the last block and grow 16-fold over the one before.
        // After 1 and 3, a jump to 100 is held to 6; a second 100 gets 48, because the history
        // stores unlimited values.
        if (params_.preEcho) limited = std::min({nb, 2.0f * prevNb_[0][j], 16.0f * prevNb_[1][j]});
        prevNb_[1][j] = prevNb_[0][j];
        prevNb_[0][j] = nb;
        out.threshold[j] = limited;
    }
}

// Raises the lower threshold of a mid/side pair towards the other one, up to the other's spread
// energy times mld, and never lowers either. With mid 1, side 5, mld 0.1 and side energy 30, mid
// becomes 3.
void ApplyMld(const PartitionLayout &layout, SpectrumThresholds &mid, SpectrumThresholds &side) {
    for (int j = 0; j < layout.Count(); ++j) {
        const float mldMid = layout.mld[j] * mid.spreadEnergy[j], mldSide = layout.mld[j] * side.spreadEnergy[j];
        // Both originals are copied first, so side is not computed from the raised mid.
        const float m = mid.threshold[j], s = side.threshold[j];
        mid.threshold[j] = std::max(m, std::min(s, mldSide));
        side.threshold[j] = std::max(s, std::min(m, mldMid));
    }
}

// Count must not exceed the bands the layout was built for. A band without weights gets 0.
void MapToBands(const PartitionLayout &layout, const std::vector<float> &values, float *bands, int count) {
    for (int b = 0; b < count; ++b) {
        const auto &w = layout.bandWeight[b];
        const float *v = values.data() + layout.bandFirst[b];
        float acc = 0.0f;
        for (std::size_t k = 0; k < w.size(); ++k) acc += w[k] * v[k];
        bands[b] = acc;
    }
}

}  // namespace lame_enc::frontend
