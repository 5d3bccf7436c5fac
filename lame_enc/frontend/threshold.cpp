/*
 * Sums squared lines into band energies and turns these into allowed noise, using a fixed ratio
 * and an absolute floor that the constructor precomputes. Long and Short read the energies stored
 * in the ChannelAnalysis, so BandEnergies, or whatever else fills them, has to come first.
 */
#include "threshold.h"

#include <algorithm>
#include <cmath>

#include "ath.h"
#include "sums.h"

namespace lame_enc::frontend {

namespace {

// Energy of an absolute-threshold tone relative to a full-scale sine, at the band's most
// sensitive frequency: noise anywhere in the band below it is inaudible.
float BandAth(int lo, int hi, double lineHz, double fullScaleDb) {
    double db = 1e9;
    for (int i = lo; i < hi; ++i) db = std::min(db, AthDb((i + 0.5) * lineHz));
    return static_cast<float>(std::pow(10.0, (db - fullScaleDb) / 10.0));
}

}  // namespace

PlainThreshold::PlainThreshold(const tables::SfbTable &sfb, int sampleRate, double smrDb, double fullScaleDb)
    : sfb_(sfb), smrGain_(static_cast<float>(std::pow(10.0, -smrDb / 10.0))) {
    // The 576 long lines span half the sample rate, 38.28 Hz each at 44100 Hz; the 192 lines of a
    // short window are three times as wide.
    for (int b = 0; b < kLongBands; ++b)
        athLong_[b] = BandAth(sfb.longBounds[b], sfb.longBounds[b + 1], sampleRate / 1152.0, fullScaleDb);
    for (int b = 0; b < kShortBands; ++b)
        athShort_[b] = BandAth(sfb.shortBounds[b], sfb.shortBounds[b + 1], sampleRate / 384.0, fullScaleDb);
}

void PlainThreshold::Long(ChannelAnalysis &ch, float offsetGain) const {
    // offsetGain scales the floor too, so a silent band gets athLong_[b] * offsetGain.
    for (int b = 0; b < kLongBands; ++b)
        ch.thrLong[b] = std::max(ch.enLong[b] * smrGain_, athLong_[b]) * offsetGain;
}

void PlainThreshold::Short(ChannelAnalysis &ch, float offsetGain) const {
    for (int b = 0; b < kShortBands; ++b)
        for (int w = 0; w < 3; ++w)
            ch.thrShort[b][w] = std::max(ch.enShort[b][w] * smrGain_, athShort_[b]) * offsetGain;
}

void BandEnergies(const tables::SfbTable &sfb, ChannelAnalysis &ch) {
    const auto sum = [&ch](int lo, int hi) { return SumOfSquares(ch.xr + lo, hi - lo); };
    // Only the set of energies that fits the block type is written; the other keeps its earlier
    // values.
    if (ch.blockType != SHORT_TYPE) {
        for (int b = 0; b < kLongBands; ++b) ch.enLong[b] = sum(sfb.longBounds[b], sfb.longBounds[b + 1]);
        return;
    }
    for (int b = 0; b < kShortBands; ++b) {
        const int lo = sfb.shortBounds[b], width = sfb.shortBounds[b + 1] - lo;
        // Lower bands take up 3 * lo lines: with lo 4 and width 4, window 1 covers xr[16] to
        // xr[19].
        for (int w = 0; w < 3; ++w) ch.enShort[b][w] = sum(3 * lo + w * width, 3 * lo + (w + 1) * width);
    }
}

}  // namespace lame_enc::frontend
