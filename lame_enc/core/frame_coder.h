// Codes one frame: chooses L/R or M/S, quantises every granule and channel to its noise target,
// then fits the result to the bits the frame and the reservoir offer (squeezing when the target
// costs too much, spending when the reservoir would overflow), picks the VBR bit rate, and
// decides scalefactor reuse between granules. Bits are counted; nothing is written here.
#pragma once

#include <optional>

#include "analysis.h"
#include "backend/granule.h"
#include "backend/quant_loops.h"
#include "encoder_settings.h"

namespace lame_enc {

struct CodedFrame {
    int kbps = 0;
    int padding = 0;
    bool midSide = false;
    int scfsi[2][4] = {};
    GranuleChannel gr[2][2];
    int mainBits = 0;  // sum of part2_3_length
    int reservoirBytes = 0;  // bytes of earlier frames its main data may begin in (the rest is stuffed)
};

// Main-data bytes of a frame, and the largest reservoir the buffer rule allows at a rate.
int MainDataBytes(const StreamFormat &f, int kbps, int padding);
int MaxReservoirBytes(const StreamFormat &f, int kbps);

// VBR: the bit rate in [minKbps, maxKbps] for a frame whose granules need `needBits` (with the
// margin at the frame's end) when earlier frames left `reservoirBits` open: the smallest that
// holds them, or the one below it when the targets exceed what it offers by at most `squeeze`
// (a share) and the rate above would leave bits that no reservoir keeps.
int ChooseVbrRate(const StreamFormat &f, int minKbps, int maxKbps, int needBits, int reservoirBits,
                  double squeeze);

class FrameCoder {
public:
    explicit FrameCoder(const EncoderSettings &settings);
    // `granules` holds Granules() analyses; reservoirBytes is what earlier frames left open.
    void Code(const GranuleAnalysis *const granules[], int reservoirBytes, long long frameIndex, CodedFrame &out);

private:
    // The frame's perceptual entropy coded L/R and M/S; false where it cannot be M/S.
    bool StereoEntropy(const GranuleAnalysis *const granules[], float &lr, float &ms) const;
    // How much more M/S's entropy estimate may be than L/R's with M/S still taken.
    double MidSideBias() const;
    // Prepares and quantises every granule-channel to its noise target; returns the bits needed.
    int ToTargets(const GranuleAnalysis *const granules[], bool midSide, const float (&scale)[2],
                  ChannelWork (&work)[2][2], GranuleChannel (&coded)[2][2], int (&bits)[2][2]);
    // VBR: how much finer (< 1) or coarser each granule's allowed noise is than the quality's.
    void NeedScales(const GranuleAnalysis *const granules[], bool midSide, float (&scale)[2]);
    int TailBits() const;
    void FitGranule(int gr, int maxBits, int minBits, CodedFrame &out);
    // VBR HIGH: the granule-channel coded again in the bits its noise target came to, with CBR
    // HIGH's shape of the noise; kept when it fits.
    void Reshape(const ChannelWork &work, GranuleChannel &g);
    struct FrameBits {
        int reservoir = 0;     // bits earlier frames left open
        int main = 0;          // this frame's main-data bits
        int meanGr = 0;        // a granule's share of them
        int maxReservoir = 0;  // what may stay open after the frame
        int tail = 0;          // bits left after the frame's main data (see kTailBytes)
    };
    struct Budget {
        int minBits, maxBits;
    };
    Budget GranuleBudget(int gr, const FrameBits &fb, int used, int kbps);
    void ReuseScalefactors(CodedFrame &out) const;

    EncoderSettings settings_;
    GranuleQuantizer quantizer_;
    std::optional<GranuleQuantizer> shapeQuantizer_;  // VBR HIGH: CBR HIGH's loops at 64 kbit/s per channel
    ChannelWork shapeWork_;
    float withoutOffset_ = 1.0f;  // undoes the quality's threshold offset for shapeQuantizer_
    ChannelWork work_[2][2];
    ChannelWork otherWork_[2][2];  // HIGH: M/S beside L/R, when both are tried
    GranuleChannel otherGr_[2][2];
    int otherBits_[2][2] = {};
    int targetBits_[2][2] = {};
    double averageNeed_ = 0.0;  // running mean of a granule's noise-target bits
    double averageEntropy_ = 0.0;  // VBR: running mean of a granule's perceptual entropy
    // VBR q3..q7: a granule's allowed noise falls 3 dB per doubling of its perceptual entropy
    // over the running mean (and rises as far below it), within 4 dB either way.
    static constexpr double kNeedDbPerDoubling = 3.0, kNeedMostDb = 4.0, kEntropyMemory = 0.02;
    static constexpr int kNeedLowestQuality = 3, kNeedHighestQuality = 7;
    // VBR from q3 on: a frame may be squeezed by up to this share of what the rate below offers
    // instead of taking the rate above, when that one would leave bits unkept (at 32 kHz no
    // reservoir from 224 kbit/s on: a pair of granules a little over 256's frame took 320's and
    // spent the rest by a finer global_gain, at a poor price in bits). q0..q2 put the grade first.
    static constexpr double kVbrSqueeze = 0.06;
    static constexpr int kSqueezeLowestQuality = 3;
    static constexpr double kSaveRatio = 0.85, kDrawRatio = 1.9, kAttackDrawRatio = 3.0;
    static constexpr double kAttackLeastRatio = 1.5;  // an attack's draw on the reservoir, at least
    static constexpr int kAttackShareBits = 1000;  // per channel and granule
    // HIGH quantises M/S beside L/R where M/S's entropy estimate exceeds L/R's times the bias by
    // less than this share of L/R's (wider costs more time: trying both ways within 1.3 took the
    // speed bench's joint HIGH to 1.23x the comparison encoder).
    static constexpr double kMidSideTrialSpan = 0.2;
    // Main-data bytes kept free at the end of a frame of more than one granule-channel: some
    // decoders (libmpg123 1.31) read a granule's Huffman data ahead by up to 3 bytes and, when
    // that runs past the frame, start the next granule early. The bytes stay in the reservoir.
    static constexpr int kTailBytes = 3;
};

}  // namespace lame_enc
