/*
 * Builds the tables that lead from FFT bins to partitions, from masker to maskee, and from
 * partitions to scalefactor bands. The constructor works in that order, since spreading needs the
 * partition centres and the band weights need their bin ranges.
 */
#include "partitions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ath.h"

namespace lame_enc::frontend {

namespace {

// Spreading in dB for a maskee dz Bark above the masker: -25 dB/Bark below, -10 dB/Bark above.
double SpreadDb(double dz) {
    // The constants put the peak at about 0 dB for dz = 0; one Bark above the masker gives about
    // -4.3 dB, one below about -7.9 dB.
    const double t = dz + 0.474;
    return 15.811389 + 7.5 * t - 17.5 * std::sqrt(1.0 + t * t);
}

// Binaural unmasking: side noise under a mid signal is heard better at low frequencies.
double MldFactor(double bark) {
    // Runs from 10^-2.5 at 0 Bark to 1 at 15.5; without the clamp the cosine would make it fall
    // again above that.
    const double z = std::min(bark, 15.5);
    return std::pow(10.0, 1.25 * (1.0 - std::cos(std::numbers::pi * z / 15.5)) - 2.5);
}

}  // namespace

PartitionLayout::PartitionLayout(const PartitionLayoutParams &p) {
    const int bins = p.fftSize / 2;
    const double binHz = static_cast<double>(p.sampleRate) / p.fftSize;
    // Bin k spans [k - 1/2, k + 1/2) in bin units; a band's lines span [lo, hi) * ratio.
    const double ratio = static_cast<double>(bins) / p.linesPerSpectrum;
    // The extra half covers the bin that straddles the end: 418 long lines end at 371.56 bins,
    // inside bin 372, so 373 bins are used.
    usedBins = std::min(bins, static_cast<int>(std::ceil(p.bandBounds[p.bands] * ratio + 0.5)));

    for (int k = 0; k < usedBins;) {
        const double start = Bark(std::max(0.0, (k - 0.5) * binHz));
        int end = k + 1;
        while (end < usedBins && Bark((end + 0.5) * binHz) - start < p.barkWidth) ++end;
        first.push_back(k);
        last.push_back(end);
        const double lo = Bark(std::max(0.0, (k - 0.5) * binHz)), hi = Bark((end - 0.5) * binHz);
        bark.push_back(static_cast<float>(0.5 * (lo + hi)));
        mld.push_back(static_cast<float>(MldFactor(0.5 * (lo + hi))));
        // With bassSnrDb = 24, a centre at 2 Bark keeps 18 dB; from 8 Bark up the limit is 0 dB
        // and the gain 1.
        const double leastSnrDb = std::max(0.0, p.bassSnrDb - 3.0 * 0.5 * (lo + hi));
        maxMaskGain.push_back(static_cast<float>(std::pow(10.0, -leastSnrDb / 10.0)));
        k = end;
    }

    const int n = Count();
    std::vector<std::vector<double>> s(n, std::vector<double>(n));  // s[i][j]: masker i onto j
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double db = SpreadDb(bark[j] - bark[i]);
            // Dropped entries are exactly zero, which the trimming below tests for. The floor must
            // lie below 0 dB so that a partition's spreading onto itself survives; it keeps sum
            // above zero and stops the trimming loops.
            s[i][j] = db < p.spreadFloorDb ? 0.0 : std::pow(10.0, db / 10.0);
            sum += s[i][j];
        }
        for (int i = 0; i < n; ++i) s[i][j] /= sum;
    }
    spreadFirst.resize(n);
    spread.resize(n);
    for (int i = 0; i < n; ++i) {
        int lo = 0, hi = n;
        while (s[i][lo] == 0.0) ++lo;
        while (s[i][hi - 1] == 0.0) --hi;
        spreadFirst[i] = lo;
        for (int j = lo; j < hi; ++j) spread[i].push_back(static_cast<float>(s[i][j]));
    }

    bandFirst.resize(p.bands);
    bandWeight.resize(p.bands);
    for (int b = 0; b < p.bands; ++b) {
        const double lo = p.bandBounds[b] * ratio, hi = p.bandBounds[b + 1] * ratio;
        std::vector<float> w(n, 0.0f);
        for (int j = 0; j < n; ++j)
            for (int k = first[j]; k < last[j]; ++k) {
                const double overlap = std::min(hi, k + 0.5) - std::max(lo, std::max(0.0, k - 0.5));
                // The weight is the share of the partition's bins inside the band: 2 of 4 bins
                // give 0.5. Bin 0 is only half a bin wide, hence its divisor.
                if (overlap > 0.0) w[j] += static_cast<float>(overlap / (k == 0 ? 0.5 : 1.0) / (last[j] - first[j]));
            }
        int a = 0, z = n;
        while (a < n && w[a] == 0.0f) ++a;
        while (z > a && w[z - 1] == 0.0f) --z;
        bandFirst[b] = a;
        bandWeight[b].assign(w.begin() + a, w.begin() + z);
    }
}

}  // namespace lame_enc::frontend
