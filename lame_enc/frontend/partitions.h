// The psychoacoustic model's frequency layout for one FFT size: FFT bins grouped into partitions
// of about a third of a Bark (never narrower than one bin), the spreading function between
// partitions, and the weights that carry partition values onto the scalefactor bands of the
// MDCT lines. Built once per stream.
#pragma once

#include <cstdint>
#include <vector>

namespace lame_enc::frontend {

struct PartitionLayoutParams {
    int fftSize;          // 1024 (long) or 256 (short)
    int sampleRate;
    double barkWidth;     // target partition width
    double spreadFloorDb; // spreading below this is dropped
    double bassSnrDb;     // least signal-to-mask ratio at 0 Bark, falling by 3 dB per Bark
    const std::int16_t *bandBounds;  // scalefactor band bounds in MDCT lines
    int bands;                       // number of bands to map (bounds has bands + 1 entries)
    int linesPerSpectrum;            // 576 (long) or 192 (short window)
};

struct PartitionLayout {
    explicit PartitionLayout(const PartitionLayoutParams &p);

    int Count() const { return static_cast<int>(first.size()); }

    std::vector<int> first, last;   // bins [first, last) of each partition
    std::vector<float> bark;        // centre of each partition
    std::vector<float> mld;         // masking level difference factor (<= 1), for mid/side
    // Largest masking gain allowed (<= 1). Near DC a tone's mirror image makes it look
    // unpredictable, and noise there is easily heard, so low partitions keep a least SMR.
    std::vector<float> maxMaskGain;
    // Spreading from masker i onto partition j: spread[i][t] for j = spreadFirst[i] + t, divided
    // by the sum over all maskers of j, so a flat spectrum spreads onto itself.
    std::vector<int> spreadFirst;
    std::vector<std::vector<float>> spread;
    // Band b gets sum over k of bandWeight[b][k] * value[bandFirst[b] + k].
    std::vector<int> bandFirst;
    std::vector<std::vector<float>> bandWeight;
    int usedBins = 0;  // bins up to the last band's end
};

}  // namespace lame_enc::frontend
