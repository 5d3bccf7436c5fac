// Quantisation loops of one granule and channel. First the noise target: for every scalefactor
// band the coarsest step whose noise stays within the front end's allowed noise, found band by
// band; the coarsest of them becomes global_gain and the others are reached with scalefactors
// (scalefac_scale when the range needs it). Then, when the bits do not fit, the rate loop raises
// global_gain with the scalefactors kept, so every band's noise rises alike; refinement passes
// (more for better presets) re-balance bands whose noise ended far above the rest.
// Scaling: xr in the decoder's scale, noise as a sum of squared errors over a band.
#pragma once

#include "analysis.h"
#include "granule.h"
#include "huffman.h"
#include "stream_format.h"

namespace lame_enc {

struct LoopSettings {
    int refinePasses = 1;             // re-balancing passes after a squeeze
    bool exactTargets = true;         // search each band's target to the step (else: first fit)
    RegionSearch finalSearch = RegionSearch::Full;
    float noiseMargin = 1.0f;         // allowed noise is multiplied by this
    float minBandSnrDb = 0.0f;        // allowed noise never above the band's energy less this
    float maxBandSnrDb = 200.0f;      // ... and never below the energy less this
    float bassTopHz = 0.0f;           // long bands ending at or below this keep the ceiling SNR
    int maxTopBandPull = 1 << 20;     // steps a band without scalefactor may lower global_gain by
    float topBandPullCost = 0.0f;     // ... or further, while the bands made finer cost <= this (line-steps)
    bool noiseSearch = false;         // squeezed: raise every band's allowed noise alike, exact targets
    float keepBandSnrDb = 0.0f;       // the squeeze's raise stops at the band's energy less this (0: none)
    float trebleRaise = 0.0f;         // the squeeze's raise grows by this share per octave above trebleFromHz
    float trebleFromHz = 6000.0f;
    float trebleTiltDb = 0.0f;        // the model's allowed noise rises by this per octave above trebleFromHz
    float keepMargin = 0.0f;          // a band coded at this multiple of its threshold keeps keepBandSnrDb (0: none)
    float maxEnergyGain = 0.0f;       // no band decodes with more than this times its energy (0: no bound)
    float loudEnergy = 0.0f;          // ... in a granule whose energy (xr squared, summed) reaches this
};

// Everything the loops derive from a channel's analysis once per granule.
struct ChannelWork {
    const ChannelAnalysis *a = nullptr;
    BandLayout layout;
    float xr34[kLines];
    float bandMax34[39];
    int minExponent[39];  // lowest q at which the band still codes
    float allowed[39];  // allowed noise per band in layout order
    float energy[39];
    float sqrtSum[39];  // sum of |xr|^(1/2), for a first guess of the noise target
    int targetQ[39];    // noise target per band; kNoTarget when the band may be all zero
};

constexpr int kNoTarget = 1 << 20;

class GranuleQuantizer {
public:
    GranuleQuantizer(const StreamFormat &format, const LoopSettings &settings);

    // `thresholdScale` multiplies the model's allowed noise (VBR: the granule's need against the rest).
    void Prepare(const ChannelAnalysis &a, ChannelWork &work, float thresholdScale = 1.0f) const;
    // Quantises to the noise target; returns the bits (part2 + part3).
    int ToNoiseTarget(ChannelWork &work, GranuleChannel &g) const;
    // Requantises (keeping the scalefactor shape of g) to at most maxBits; returns the bits.
    // `currentBits`: what g costs as it stands, when known (saves counting it again).
    int ToBudget(ChannelWork &work, GranuleChannel &g, int maxBits, int currentBits = -1) const;
    // Lowers the lines whose rounding overshoots most where a band would decode louder than
    // the settings allow (after the loops, before Finish).
    void BoundReconstruction(const ChannelWork &work, GranuleChannel &g) const;
    // Final Huffman layout and preflag; sets part2_3_length. `scfsi` for MPEG-1 granule 1.
    void Finish(GranuleChannel &g, const int *scfsi) const;

    const RegionRules &Rules() const { return rules_; }

private:
    int BandTarget(const ChannelWork &w, int band, float allowed, int *scratch, bool exact, int hint = kNoTarget) const;
    int TargetsAt(ChannelWork &w, GranuleChannel &g, double db, double lastDb) const;
    int NoiseSearch(ChannelWork &w, GranuleChannel &g, int maxBits, int currentBits, double seed) const;
    // Returns the largest magnitude; *lines: every line from there on is zero.
    int Quantize(const ChannelWork &w, GranuleChannel &g, int *lines) const;
    int CountBits(const ChannelWork &w, GranuleChannel &g) const;  // part2 + part3, default split
    int MinGlobalGain(const ChannelWork &w, const GranuleChannel &g) const;
    int RateSearch(const ChannelWork &w, GranuleChannel &g, int maxBits, int fromGain, int fromBits = -1) const;
    void ShapeFromTargets(const ChannelWork &w, GranuleChannel &g) const;
    int TopBandFloor(const ChannelWork &w, const GranuleChannel &g, int top) const;
    void SubblockGains(const ChannelWork &w, int top, GranuleChannel &g) const;
    int ChooseRange(const ChannelWork &w, int top, GranuleChannel &g) const;
    bool Rebalance(const ChannelWork &w, GranuleChannel &g) const;
    float OverNoise(const ChannelWork &w, const GranuleChannel &g) const;
    void Sharpen(const ChannelWork &w, GranuleChannel &g, int maxBits, int &bits) const;

    StreamFormat format_;
    LoopSettings settings_;
    RegionRules rules_;
    BandLayout layouts_[2];    // long, short
    float floorFactor_ = 1.0f;    // energy share the floor allows
    float ceilingFactor_ = 0.0f;  // energy share below which no band is asked to go
    float keepFactor_ = 0.0f;     // energy share the squeeze leaves a band (0: the squeeze may empty it)
    int bassBands_ = 0;           // long bands held at the ceiling
    // The squeeze's raise per band (long, short layout), in shares of the common one.
    float raiseScale_[2][39];
    float tiltFactor_[2][39];  // the model's allowed noise per band is multiplied by this
};

}  // namespace lame_enc
