#include "frame_coder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "backend/scalefactors.h"

namespace lame_enc {

int MainDataBytes(const StreamFormat &f, int kbps, int padding) {
    return FrameBytes(f, kbps, padding) - 4 - (f.crc ? 2 : 0) - f.SideInfoBytes();
}

// The decoder's buffer holds 7680 bits: the reservoir and a mean frame at the rate (a fraction of
// a byte more than an unpadded one where the rate does not divide evenly, as at 44.1 kHz).
int MaxReservoirBytes(const StreamFormat &f, int kbps) {
    const long long perFrame = (f.mpeg1 ? 144000LL : 72000LL) * kbps;  // mean frame bytes times the rate
    const long long room = (7680 / 8 * static_cast<long long>(f.sampleRate) - perFrame) / f.sampleRate;
    return static_cast<int>(std::clamp<long long>(room, 0, f.MaxMainDataBegin()));
}

namespace {

// VBR's targets decide how many bits each granule gets: the model's thresholds, the quality's
// offset and the granule's need. How a granule spends them CBR HIGH does better: its loops were
// tuned on PEAQ (the model's shape 18 dB lower between a floor and a ceiling of SNR, the squeeze
// that raises every band's allowed noise alike and keeps a few dB in each, the limits on the
// band without scalefactor), VBR's first on the ear model's NMR. So VBR HIGH (MPEG-1, q1..q9)
// codes each granule-channel again with CBR HIGH's loops at 64 kbit/s per channel in the bits
// its target came to. PEAQ, VBR - CBR HIGH joint at the same mean rate, the 26 old items / the
// 11 held out: q4 +0.114 -> +0.166 / +0.097 -> +0.168, q7 +0.102 -> +0.231 / +0.105 -> +0.251;
// the ensembles and orchestras at 48 kHz up to +0.3, the percussive and speech items down to
// -0.2; at q0 VBR's own shape did better (-0.02).
bool Reshapes(const EncoderSettings &s) {
    return s.vbr && s.preset == Preset::High && s.format.mpeg1 && s.vbrQuality >= 1;
}

// There the first quantisation mostly only counts the bits, so it takes NORMAL's first fitting
// steps and no refinement, and the second skips CBR HIGH's refinement passes: together about the
// time of one CBR HIGH coding (VBR q4 joint HIGH 1.29 times the comparison encoder; with both
// loops in full 1.08). PEAQ: the lead above within 0.02 of the full loops', the rates 1..3 %
// higher.
LoopSettings TargetLoops(const EncoderSettings &s) {
    LoopSettings l = LoopSettingsFor(s);
    if (Reshapes(s)) {
        l.exactTargets = false;
        l.refinePasses = 0;
    }
    return l;
}

LoopSettings ShapeLoops(const EncoderSettings &s) {
    EncoderSettings cbr = s;
    cbr.vbr = false;
    cbr.kbps = cbr.maxKbps = 64 * s.format.channels;
    LoopSettings l = LoopSettingsFor(cbr);
    l.refinePasses = 0;
    return l;
}

}  // namespace

FrameCoder::FrameCoder(const EncoderSettings &settings)
    : settings_(settings), quantizer_(settings.format, TargetLoops(settings)) {
    if (Reshapes(settings)) {
        shapeQuantizer_.emplace(settings.format, ShapeLoops(settings));
        withoutOffset_ = std::pow(10.0f, -0.1f * ThresholdOffsetFor(settings));
    }
}

int FrameCoder::TailBits() const {
    return settings_.format.Granules() * settings_.format.channels > 1 ? kTailBytes * 8 : 0;
}

bool FrameCoder::StereoEntropy(const GranuleAnalysis *const granules[], float &lr, float &ms) const {
    lr = ms = 0.0f;
    if (settings_.format.mode != kJointStereo) return false;
    for (int gr = 0; gr < settings_.format.Granules(); ++gr) {
        const GranuleAnalysis &g = *granules[gr];
        if (!g.hasMidSide) return false;
        lr += g.lr[0].pe + g.lr[1].pe;
        ms += g.ms[0].pe + g.ms[1].pe;
    }
    return true;
}

double FrameCoder::MidSideBias() const {
    // HIGH, where bits are scarce: M/S where its entropy estimate is below 1.3 (VBR from q4 down)
    // or 1.2 (CBR up to 96 kbit/s per channel) times L/R's. The estimate counts M/S dearly (its
    // thresholds are held to the lower of L's and R's). PEAQ on the recorded items: VBR q4..q9
    // +0.03 .. +0.19 at rates 1..2 % higher, CBR 64..192 joint +0.01 .. +0.06; at q0..q3 and
    // from 224 kbit/s (near transparent) it moved items both ways, up to 0.2 worse.
    if (settings_.preset != Preset::High) return 1.0;
    if (settings_.vbr) return settings_.vbrQuality >= 4 ? 1.3 : 1.0;
    return settings_.kbps <= 96 * settings_.format.channels ? 1.2 : 1.0;
}

int FrameCoder::ToTargets(const GranuleAnalysis *const granules[], bool midSide, const float (&scale)[2],
                          ChannelWork (&work)[2][2], GranuleChannel (&coded)[2][2], int (&bits)[2][2]) {
    int need = 0;
    for (int gr = 0; gr < settings_.format.Granules(); ++gr)
        for (int ch = 0; ch < settings_.format.channels; ++ch) {
            const ChannelAnalysis &a = midSide ? granules[gr]->ms[ch] : granules[gr]->lr[ch];
            quantizer_.Prepare(a, work[gr][ch], scale[gr]);
            bits[gr][ch] = quantizer_.ToNoiseTarget(work[gr][ch], coded[gr][ch]);
            need += std::min(bits[gr][ch], 4095);
        }
    return need;
}

// One offset moves every granule's noise alike, so the model's equal noise-to-mask ratio decides
// alone which granules get the bits. PEAQ prefers finer noise in the dense granules (many bands
// at their mask: attacks, full chords) and coarser in the sparse ones: the granules whose
// perceptual entropy lies above the running mean get finer noise, those below it coarser.
// VBR - CBR HIGH joint at the same mean rate, the 26 old items / the 11 held out: q4 +0.006 /
// +0.014, q5 +0.008 / +0.019, q6 +0.002 / +0.015, q7 +0.009 / +0.024, rates 0.4..0.6 % higher;
// the other way round lost 0.01..0.03; q8 and q9 lost on the old items (-0.012, -0.025), at
// q0..q2 the lead moved by at most 0.003 while the clave at 32 kHz lost 0.08 at q0.
void FrameCoder::NeedScales(const GranuleAnalysis *const granules[], bool midSide, float (&scale)[2]) {
    scale[0] = scale[1] = 1.0f;
    if (!settings_.vbr || settings_.vbrQuality < kNeedLowestQuality ||
        settings_.vbrQuality > kNeedHighestQuality)
        return;
    for (int gr = 0; gr < settings_.format.Granules(); ++gr) {
        double pe = 0.0;
        for (int ch = 0; ch < settings_.format.channels; ++ch)
            pe += midSide ? granules[gr]->ms[ch].pe : granules[gr]->lr[ch].pe;
        pe = std::max(pe, 1.0);
        if (averageEntropy_ <= 0.0) averageEntropy_ = pe;
        const double db =
            std::clamp(-kNeedDbPerDoubling * std::log2(pe / averageEntropy_), -kNeedMostDb, kNeedMostDb);
        scale[gr] = static_cast<float>(std::pow(10.0, 0.1 * db));
        averageEntropy_ += kEntropyMemory * (pe - averageEntropy_);
    }
}

namespace {

// A frame at this rate: the bits it offers with the reservoir it may keep, and what it would
// leave that no reservoir can keep (spent on the granules beyond their targets, or stuffed),
// with the reservoir beyond its buffer rule (stuffed before it).
struct RateFit {
    int offered, wasted;
};

RateFit FitAt(const StreamFormat &f, int kbps, int needBits, int reservoirBits) {
    const int keep = MaxReservoirBytes(f, kbps) * 8;
    const int reservoir = std::min(reservoirBits, keep);
    const int offered = reservoir + MainDataBytes(f, kbps, 0) * 8;
    return {offered, std::max(0, offered - needBits - keep) + reservoirBits - reservoir};
}

}  // namespace

int ChooseVbrRate(const StreamFormat &f, int minKbps, int maxKbps, int needBits, int reservoirBits,
                  double squeeze) {
    const int *rates = Bitrates(f.mpeg1);
    int below = 0;  // the largest rate tried so far, which did not hold the need
    for (int i = 1; i < 15; ++i) {
        if (rates[i] < minKbps || rates[i] > maxKbps) continue;
        const RateFit fit = FitAt(f, rates[i], needBits, reservoirBits);
        if (needBits > fit.offered) {
            below = rates[i];
            continue;
        }
        if (below != 0 && fit.wasted > 0 &&
            needBits <= (1.0 + squeeze) * FitAt(f, below, needBits, reservoirBits).offered)
            return below;
        return rates[i];
    }
    return maxKbps;
}

// Brings granule gr into [minBits, maxBits] (as far as its channels allow), starting from the
// noise-target result, and finishes it.
void FrameCoder::FitGranule(int gr, int maxBits, int minBits, CodedFrame &out) {
    const int nch = settings_.format.channels;
    int need = 0;
    for (int ch = 0; ch < nch; ++ch) need += std::min(targetBits_[gr][ch], 4095);
    for (int ch = 0; ch < nch; ++ch) {
        GranuleChannel &g = out.gr[gr][ch];
        const int own = std::min(targetBits_[gr][ch], 4095);
        const double share = need > 0 ? static_cast<double>(own) / need : 1.0 / nch;
        if (need > maxBits) {
            quantizer_.ToBudget(work_[gr][ch], g, static_cast<int>(maxBits * share), targetBits_[gr][ch]);
        } else if (need < minBits) {
            quantizer_.ToBudget(work_[gr][ch], g, own + static_cast<int>((minBits - need) * share), targetBits_[gr][ch]);
        } else if (targetBits_[gr][ch] > 4095) {
            quantizer_.ToBudget(work_[gr][ch], g, 4095, targetBits_[gr][ch]);
        }
        quantizer_.BoundReconstruction(work_[gr][ch], g);
        quantizer_.Finish(g, nullptr);
        if (shapeQuantizer_) Reshape(work_[gr][ch], g);
    }
}

void FrameCoder::Reshape(const ChannelWork &work, GranuleChannel &g) {
    const int budget = g.part2_3_length;
    shapeQuantizer_->Prepare(*work.a, shapeWork_, withoutOffset_);
    GranuleChannel trial;
    const int bits = shapeQuantizer_->ToNoiseTarget(shapeWork_, trial);
    if (bits != budget) shapeQuantizer_->ToBudget(shapeWork_, trial, budget, bits);
    shapeQuantizer_->BoundReconstruction(shapeWork_, trial);
    shapeQuantizer_->Finish(trial, nullptr);
    if (trial.part2_3_length <= budget) g = trial;
}

// The bits granule gr may use, [min, max], given what the frame and the reservoir offer.
FrameCoder::Budget FrameCoder::GranuleBudget(int gr, const FrameBits &fb, int used, int kbps) {
    const int ngr = settings_.format.Granules();
    const int saved = fb.reservoir + gr * fb.meanGr - used;  // reservoir at this granule
    const bool last = gr == ngr - 1;
    const int pool = std::max(0, fb.reservoir + fb.main - fb.tail - used);
    // Harder granules than usual may draw on the reservoir; easier ones leave some of their
    // share in it for the next hard one.
    int grNeed = 0;
    for (int ch = 0; ch < settings_.format.channels; ++ch) grNeed += std::min(targetBits_[gr][ch], 4095);
    if (averageNeed_ <= 0.0) averageNeed_ = grNeed;
    // At rates where a granule's share is small, an attack (short blocks) may draw more, even
    // all the reservoir holds: its pre-echo is the most audible fault. At higher rates that
    // starves the decay after it.
    bool attack = false;
    if (fb.meanGr < kAttackShareBits * settings_.format.channels)
        for (int ch = 0; ch < settings_.format.channels; ++ch) attack |= work_[gr][ch].a->blockType == SHORT_TYPE;
    double ratio =
        std::clamp(grNeed / std::max(1.0, averageNeed_), kSaveRatio, attack ? kAttackDrawRatio : kDrawRatio);
    // Where every granule is hard (percussion between decays: the running mean as high as the
    // attack's own need), the ratio to the mean gave the attack no more than its share while the
    // reservoir stayed full; it may draw up to 1.5 times its share whatever the mean.
    if (attack)
        ratio = std::max(ratio, std::min(kAttackLeastRatio, grNeed / std::max(1.0, double(fb.meanGr))));
    averageNeed_ += 0.05 * (grNeed - averageNeed_);
    const int wanted = static_cast<int>(fb.meanGr * ratio);
    int maxBits = std::min({pool, wanted, fb.meanGr + (attack ? saved : last ? saved * 3 / 4 : saved / 2)});
    if (settings_.vbr && kbps < settings_.maxKbps) {
        // The rate was chosen to fit, or to hold the targets squeezed a little: then each
        // granule takes its part of what is left.
        int rest = 0;
        for (int g = gr; g < ngr; ++g)
            for (int ch = 0; ch < settings_.format.channels; ++ch) rest += std::min(targetBits_[g][ch], 4095);
        maxBits = rest <= pool ? pool : static_cast<int>(static_cast<long long>(pool) * grNeed / rest);
    }
    // Bits the reservoir could not keep are better spent than stuffed (in VBR too: the rate's
    // frame is often larger than the granules' targets, and at high rates its reservoir small).
    const int minBits = std::clamp((last ? pool + fb.tail : saved + fb.meanGr) - fb.maxReservoir, 0, pool);
    return {minBits, std::max({maxBits, minBits, 0})};
}

// MPEG-1: groups of bands granule 1 shares with granule 0 are not sent again.
void FrameCoder::ReuseScalefactors(CodedFrame &out) const {
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 4; ++k) out.scfsi[ch][k] = 0;
    if (!settings_.format.mpeg1) return;
    for (int ch = 0; ch < settings_.format.channels; ++ch) {
        GranuleChannel &g1 = out.gr[1][ch];
        ChooseScfsi(out.gr[0][ch], g1, out.scfsi[ch]);
        g1.part2_length = ChooseScalefacCompress(g1, true, out.scfsi[ch]);
        g1.part2_3_length = g1.part2_length + g1.part3_length;
    }
}

void FrameCoder::Code(const GranuleAnalysis *const granules[], int reservoirBytes, long long frameIndex,
                      CodedFrame &out) {
    const StreamFormat &f = settings_.format;
    const int ngr = f.Granules(), nch = f.channels;
    float lr = 0.0f, ms = 0.0f;
    const bool canMidSide = StereoEntropy(granules, lr, ms);
    const double bias = MidSideBias();
    out.midSide = canMidSide && ms < lr * bias;
    float scale[2];
    NeedScales(granules, out.midSide, scale);
    int need = ToTargets(granules, out.midSide, scale, work_, out.gr, targetBits_);
    // HIGH in CBR: where the entropy estimate turns M/S down narrowly (by less than a fifth of
    // L/R's beyond the bias) and the frame cannot hold its noise targets, M/S is quantised to its
    // targets too and taken when it needs fewer bits: it then ends the squeeze nearer its
    // targets. VBR would only buy a lower rate with it.
    const auto squeezed = [&] {
        const int frameBits = MainDataBytes(f, settings_.kbps, PaddingFor(f, settings_.kbps, frameIndex)) * 8;
        return need + TailBits() > reservoirBytes * 8 + frameBits;
    };
    if (settings_.preset == Preset::High && !settings_.vbr && canMidSide && !out.midSide &&
        ms < lr * (bias + kMidSideTrialSpan) && squeezed()) {
        const int midSide = ToTargets(granules, true, scale, otherWork_, otherGr_, otherBits_);
        if (midSide < need) {
            out.midSide = true;
            need = midSide;
            for (int gr = 0; gr < ngr; ++gr)
                for (int ch = 0; ch < nch; ++ch) {
                    std::swap(work_[gr][ch], otherWork_[gr][ch]);
                    std::swap(out.gr[gr][ch], otherGr_[gr][ch]);
                    targetBits_[gr][ch] = otherBits_[gr][ch];
                }
        }
    }
    const double squeeze = settings_.vbrQuality >= kSqueezeLowestQuality ? kVbrSqueeze : 0.0;
    out.kbps = settings_.vbr ? ChooseVbrRate(f, settings_.kbps, settings_.maxKbps, need + TailBits(),
                                             reservoirBytes * 8, squeeze)
                             : settings_.kbps;
    out.padding = settings_.vbr ? 0 : PaddingFor(f, out.kbps, frameIndex);
    // A VBR frame at a higher rate may hold less reservoir than the frames before it left open.
    out.reservoirBytes = std::min(reservoirBytes, MaxReservoirBytes(f, out.kbps));
    FrameBits fb;
    fb.reservoir = out.reservoirBytes * 8;
    fb.main = MainDataBytes(f, out.kbps, out.padding) * 8;
    fb.meanGr = fb.main / ngr;
    fb.maxReservoir = MaxReservoirBytes(f, out.kbps) * 8;
    fb.tail = TailBits();
    int used = 0;
    for (int gr = 0; gr < ngr; ++gr) {
        const Budget b = GranuleBudget(gr, fb, used, out.kbps);
        FitGranule(gr, b.maxBits, b.minBits, out);
        for (int ch = 0; ch < nch; ++ch) used += out.gr[gr][ch].part2_3_length;
    }
    ReuseScalefactors(out);
    out.mainBits = 0;
    for (int gr = 0; gr < ngr; ++gr)
        for (int ch = 0; ch < nch; ++ch) out.mainBits += out.gr[gr][ch].part2_3_length;
}

}  // namespace lame_enc
