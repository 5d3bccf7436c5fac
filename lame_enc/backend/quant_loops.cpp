#include "quant_loops.h"

#include <algorithm>
#include <cmath>

#include "quantizer.h"
#include "scalefactors.h"

namespace lame_enc {
namespace {

bool HasScalefactor(const Band &b) { return b.window < 0 ? b.sfb < 21 : b.sfb < 12; }

int &Sf(GranuleChannel &g, const Band &b) { return b.window < 0 ? g.sfL[b.sfb] : g.sfS[b.sfb][b.window]; }

int Pretab(const GranuleChannel &g, const Band &b) {
    return (b.window < 0 && g.preflag) ? tables::kPretab[b.sfb] : 0;
}

int CeilDiv(int a, int b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// Quarter steps a short window's subblock_gain adds to its bands.
int WindowGain(const GranuleChannel &g, const Band &b) { return b.window < 0 ? 0 : 8 * g.subblock_gain[b.window]; }

}  // namespace

GranuleQuantizer::GranuleQuantizer(const StreamFormat &format, const LoopSettings &settings)
    : format_(format), settings_(settings) {
    rules_.sfb = format_.sfb;
    rules_.mpeg1 = format_.mpeg1;
    layouts_[0] = MakeBandLayout(*format_.sfb, false);
    layouts_[1] = MakeBandLayout(*format_.sfb, true);
    floorFactor_ = std::pow(10.0f, -0.1f * settings_.minBandSnrDb);
    ceilingFactor_ = std::pow(10.0f, -0.1f * std::max(settings_.maxBandSnrDb, settings_.minBandSnrDb));
    keepFactor_ = settings_.keepBandSnrDb > 0.0f ? std::pow(10.0f, -0.1f * settings_.keepBandSnrDb) : 0.0f;
    const float hzPerLine = static_cast<float>(format_.sampleRate) / 1152.0f;
    while (bassBands_ < 21 && format_.sfb->longBounds[bassBands_ + 1] * hzPerLine <= settings_.bassTopHz) ++bassBands_;
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 39; ++i) {
            raiseScale_[l][i] = tiltFactor_[l][i] = 1.0f;
            if (i >= layouts_[l].count) continue;
            const Band &b = layouts_[l].bands[i];
            const std::int16_t *bounds = b.window < 0 ? format_.sfb->longBounds : format_.sfb->shortBounds;
            const float centreHz =
                0.5f * (bounds[b.sfb] + bounds[b.sfb + 1]) * hzPerLine * (b.window < 0 ? 1.0f : 3.0f);
            if (centreHz <= settings_.trebleFromHz) continue;
            const float octaves = std::log2(centreHz / settings_.trebleFromHz);
            raiseScale_[l][i] += settings_.trebleRaise * octaves;
            tiltFactor_[l][i] = std::pow(10.0f, 0.1f * settings_.trebleTiltDb * octaves);
        }
}

void GranuleQuantizer::Prepare(const ChannelAnalysis &a, ChannelWork &w, float thresholdScale) const {
    w.a = &a;
    w.layout = layouts_[a.blockType == SHORT_TYPE ? 1 : 0];
    int scratch[kLines];
    float root[kLines];
    ComputeXr34(a.xr, w.xr34, root, kLines);
    for (int i = 0; i < w.layout.count; ++i) {
        const Band &b = w.layout.bands[i];
        float m = 0.0f, e = 0.0f, r = 0.0f;
        for (int k = b.start; k < b.end; ++k) {
            m = std::max(m, w.xr34[k]);
            e += a.xr[k] * a.xr[k];
            r += root[k];
        }
        w.bandMax34[i] = m;
        w.minExponent[i] = MinExponentFor(m);
        w.energy[i] = e;
        w.sqrtSum[i] = r;
        const float thr = thresholdScale * (b.window < 0 ? a.thrLong[b.sfb] : a.thrShort[b.sfb][b.window]);
        const bool bass = b.window < 0 && b.sfb < bassBands_;
        const float model = thr * settings_.noiseMargin * tiltFactor_[b.window < 0 ? 0 : 1][i];
        float allowed = bass ? e * ceilingFactor_ : std::clamp(model, e * ceilingFactor_, e * floorFactor_);
        if (settings_.keepMargin > 0.0f && keepFactor_ > 0.0f)
            allowed = std::min(allowed, std::max(thr * settings_.keepMargin, e * keepFactor_));
        w.allowed[i] = std::max(allowed, 1e-20f);
        w.targetQ[i] = BandTarget(w, i, w.allowed[i], scratch, settings_.exactTargets);
    }
}

int GranuleQuantizer::BandTarget(const ChannelWork &w, int i, float allowed, int *scratch, bool exact, int hint) const {
    if (w.energy[i] <= allowed) return kNoTarget;
    const Band &b = w.layout.bands[i];
    const float *xr = w.a->xr;
    int lo = w.minExponent[i];
    // Coarsest q at which some line is still nonzero: above it the noise is the whole energy.
    int hi = static_cast<int>(std::floor(16.0 / 3.0 * std::log2(w.bandMax34[i] / 0.5946))) + 1;
    hi = std::min(hi, kMaxExponent);
    if (hi <= lo) return lo;
    auto ok = [&](int q) {
        QuantizeBand(xr, w.xr34, b.start, b.end, q, scratch);
        return BandNoise(xr, scratch, b.start, b.end, q) <= allowed;
    };
    // First guess from the step-size noise model: each coded line adds about step^2/12, with the
    // step in xr at |xr| being (4/3) |xr|^(1/4) 2^(3q/16); then walk out from it (or from `hint`).
    const double guess = 8.0 / 3.0 * std::log2(27.0 * allowed / (4.0 * std::max(w.sqrtSum[i], 1e-20f)));
    const int q0 = std::clamp(hint != kNoTarget ? hint : static_cast<int>(std::floor(guess)), lo, hi - 1);
    if (ok(q0)) {
        if (!exact) return q0;  // at most a step finer than needed
        lo = q0;
        for (int step = 1; lo + step < hi; step *= 2) {
            if (!ok(lo + step)) {
                hi = lo + step;
                break;
            }
            lo += step;
        }
    } else {
        hi = q0;
        for (int step = 1;; step *= 2) {
            const int c = hi - step;
            if (c <= lo) break;
            if (ok(c)) {
                lo = c;
                break;
            }
            hi = c;
        }
        if (hi - lo <= 1 && !ok(lo)) return lo;
    }
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (ok(mid) ? lo : hi) = mid;
    }
    return lo;
}

// Short blocks: the amplification every band of a window needs goes into its subblock_gain, so
// a quiet window before an attack is reached without running out of scalefactor range.
void GranuleQuantizer::SubblockGains(const ChannelWork &w, int top, GranuleChannel &g) const {
    int windowMin[3] = {kNoTarget, kNoTarget, kNoTarget};
    for (int i = 0; i < w.layout.count; ++i)
        if (w.targetQ[i] != kNoTarget) {
            int &m = windowMin[w.layout.bands[i].window];
            m = std::min(m, top - 210 - w.targetQ[i]);
        }
    for (int k = 0; k < 3; ++k) g.subblock_gain[k] = windowMin[k] == kNoTarget ? 0 : std::clamp(windowMin[k] / 8, 0, 7);
}

// The cheapest scalefactor range (scalefac_scale 0/1, with and without pre-emphasis) that lets
// every band reach its target at global_gain `top`; else the one that comes closest. Returns
// the global_gain it allows.
int GranuleQuantizer::ChooseRange(const ChannelWork &w, int top, GranuleChannel &g) const {
    const bool shortBlocks = w.a->blockType == SHORT_TYPE;
    struct Option {
        int scale, pre;
    };
    const Option options[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    int bestCap = -kNoTarget;
    Option best = options[0];
    for (const Option &o : options) {
        if (o.pre && shortBlocks) continue;
        const int mult = o.scale ? 4 : 2;
        int cap = kNoTarget;
        for (int i = 0; i < w.layout.count; ++i) {
            const Band &b = w.layout.bands[i];
            if (w.targetQ[i] == kNoTarget || !HasScalefactor(b)) continue;
            const int pre = (o.pre && b.window < 0) ? tables::kPretab[b.sfb] : 0;
            const int limit = ScalefactorLimit(format_.mpeg1, shortBlocks, b.sfb, o.pre != 0);
            cap = std::min(cap, w.targetQ[i] + 210 + WindowGain(g, b) + mult * (limit + pre));
        }
        if (cap >= top) {
            best = o;
            bestCap = cap;
            break;
        }
        if (cap > bestCap) bestCap = cap, best = o;
    }
    g.scalefac_scale = best.scale;
    g.preflag = best.pre;
    return bestCap;
}

// The lowest global_gain the bands without scalefactor may ask for: `maxTopBandPull` steps below
// `top`, and further while the bands that global_gain makes finer than their own targets (every
// band coded at a step it did not need) cost at most `topBandPullCost` line-steps.
int GranuleQuantizer::TopBandFloor(const ChannelWork &w, const GranuleChannel &g, int top) const {
    int floorGain = top - settings_.maxTopBandPull;
    if (settings_.topBandPullCost <= 0.0f) return floorGain;
    int want = floorGain;
    for (int i = 0; i < w.layout.count; ++i)
        if (w.targetQ[i] != kNoTarget && !HasScalefactor(w.layout.bands[i]))
            want = std::min(want, w.targetQ[i] + 210 + WindowGain(g, w.layout.bands[i]));
    for (; floorGain > want; --floorGain) {
        float cost = 0.0f;
        for (int i = 0; i < w.layout.count; ++i) {
            const Band &b = w.layout.bands[i];
            if (w.targetQ[i] == kNoTarget || !HasScalefactor(b)) continue;
            cost += (b.end - b.start) * std::max(0, w.targetQ[i] + 210 + WindowGain(g, b) - (floorGain - 1));
        }
        if (cost > settings_.topBandPullCost) break;
    }
    return floorGain;
}

void GranuleQuantizer::ShapeFromTargets(const ChannelWork &w, GranuleChannel &g) const {
    const bool shortBlocks = w.a->blockType == SHORT_TYPE;
    int top = -kNoTarget;
    for (int i = 0; i < w.layout.count; ++i)
        if (w.targetQ[i] != kNoTarget) top = std::max(top, w.targetQ[i] + 210);
    std::fill(std::begin(g.sfL), std::end(g.sfL), 0);
    for (auto &row : g.sfS) std::fill(std::begin(row), std::end(row), 0);
    g.subblock_gain[0] = g.subblock_gain[1] = g.subblock_gain[2] = 0;
    g.scalefac_scale = 0;
    g.preflag = 0;
    if (top == -kNoTarget) {  // everything may be zero
        g.global_gain = 255;
        return;
    }
    if (shortBlocks) SubblockGains(w, top, g);
    // Bands without a scalefactor reach their target only through global_gain (and subblock_gain),
    // but only so far: the band above 16 kHz is quiet, and letting it set global_gain would code
    // every band below far finer than its own target.
    const int floorGain = TopBandFloor(w, g, top);
    for (int i = 0; i < w.layout.count; ++i)
        if (w.targetQ[i] != kNoTarget && !HasScalefactor(w.layout.bands[i]))
            top = std::min(top, std::max(w.targetQ[i] + 210 + WindowGain(g, w.layout.bands[i]), floorGain));
    g.global_gain = std::clamp(std::min(top, ChooseRange(w, top, g)), 0, 255);
    const int mult = g.scalefac_scale ? 4 : 2;
    for (int i = 0; i < w.layout.count; ++i) {
        const Band &b = w.layout.bands[i];
        if (!HasScalefactor(b)) continue;
        const int limit = ScalefactorLimit(format_.mpeg1, shortBlocks, b.sfb, g.preflag != 0);
        int sf = 0;
        if (w.targetQ[i] != kNoTarget) sf = CeilDiv(g.global_gain - 210 - WindowGain(g, b) - w.targetQ[i], mult) - Pretab(g, b);
        Sf(g, b) = std::clamp(sf, 0, limit);
    }
}

int GranuleQuantizer::MinGlobalGain(const ChannelWork &w, const GranuleChannel &g) const {
    int gg = 0;
    GranuleChannel probe;
    probe.scalefac_scale = g.scalefac_scale;
    probe.preflag = g.preflag;
    std::copy(std::begin(g.sfL), std::end(g.sfL), probe.sfL);
    for (int b = 0; b < 13; ++b)
        for (int k = 0; k < 3; ++k) probe.sfS[b][k] = g.sfS[b][k];
    std::copy(std::begin(g.subblock_gain), std::end(g.subblock_gain), probe.subblock_gain);
    probe.global_gain = 210;
    for (int i = 0; i < w.layout.count; ++i) {
        if (w.bandMax34[i] <= 0.0f) continue;
        const int shift = 210 - BandExponent(probe, w.layout.bands[i]);  // amplification of the band
        gg = std::max(gg, w.minExponent[i] + shift);
    }
    return std::min(gg, 255);
}

int GranuleQuantizer::Quantize(const ChannelWork &w, GranuleChannel &g, int *lines) const {
    int maxMag = 0;
    *lines = 0;
    for (int i = 0; i < w.layout.count; ++i) {
        const Band &b = w.layout.bands[i];
        const int q = BandExponent(g, b);
        if (w.bandMax34[i] * QuantGain(q) + 0.4054f < 1.0f) {
            std::fill(g.ix + b.start, g.ix + b.end, 0);
            continue;
        }
        const int m = QuantizeBand(w.a->xr, w.xr34, b.start, b.end, q, g.ix);
        maxMag = std::max(maxMag, m);
        if (m > 0) *lines = std::max<int>(*lines, b.end);
    }
    return maxMag;
}

int GranuleQuantizer::CountBits(const ChannelWork &w, GranuleChannel &g) const {
    int lines = 0;
    if (Quantize(w, g, &lines) > kMaxQuantized) return kUncodable;
    const int part2 = ChooseScalefacCompress(g, format_.mpeg1, nullptr);
    if (part2 < 0) return kUncodable;
    return part2 + ChooseHuffman(g, rules_, RegionSearch::Default, lines);
}

// The smallest global_gain whose bits fit, found by interpolating along the bits-per-step curve
// (bits fall as the gain rises): usually three or four countings instead of a bisection's eight.
int GranuleQuantizer::RateSearch(const ChannelWork &w, GranuleChannel &g, int maxBits, int from, int fromBits) const {
    const int lowest = MinGlobalGain(w, g);
    int okG = -1, okB = 0, badG = -1, badB = 0, last = -1, lastBits = 0, nonzero = 0;
    GranuleChannel best;
    auto eval = [&](int gg, int known) {
        g.global_gain = last = gg;
        lastBits = known >= 0 ? known : CountBits(w, g);
        nonzero = g.nonzero;
        if (lastBits <= maxBits) {
            okG = gg, okB = lastBits;
            best = g;  // a copy costs less than counting again
        } else {
            badG = gg, badB = lastBits;
        }
    };
    const int start = std::clamp(from, lowest, 255);
    eval(start, start == from ? fromBits : -1);
    for (int guard = 0; guard < 24; ++guard) {
        if (okG >= 0 && (okG == lowest || (badG >= 0 && okG - badG == 1))) break;
        if (okG < 0 && badG == 255) return -1;
        const double slope = 0.3 * nonzero + 1.0;  // bits per step, roughly
        // So little room left that one finer step cannot fit: no need to count it.
        if (okG >= 0 && last == okG && maxBits - okB < 0.4 * slope) break;
        int next;
        if (okG >= 0 && badG >= 0) {
            const double t = static_cast<double>(badB - maxBits) / std::max(1, badB - okB);
            next = badG + static_cast<int>(std::lround(t * (okG - badG)));
            next = std::clamp(next, badG + 1, okG - 1);
        } else if (badG >= 0) {
            next = std::min(255, badG + std::max(1, static_cast<int>(std::ceil((badB - maxBits) / slope))));
        } else {
            next = std::max(lowest, okG - std::max(1, static_cast<int>((maxBits - okB) / slope)));
        }
        eval(next, -1);
    }
    if (okG < 0) return -1;
    if (last != okG) g = best;
    return okB;
}

int GranuleQuantizer::ToNoiseTarget(ChannelWork &w, GranuleChannel &g) const {
    g.block_type = w.a->blockType;
    ShapeFromTargets(w, g);
    g.global_gain = std::max(g.global_gain, MinGlobalGain(w, g));
    return CountBits(w, g);
}

// When global_gain cannot go finer (a band would overflow the tables) and bits are left, the
// bands that still can are amplified one step at a time, as long as global_gain holds.
void GranuleQuantizer::Sharpen(const ChannelWork &w, GranuleChannel &g, int maxBits, int &bits) const {
    const bool shortBlocks = w.a->blockType == SHORT_TYPE;
    const int mult = g.scalefac_scale ? 4 : 2;
    for (int round = 0; round < 16 && bits >= 0 && maxBits - bits > maxBits / 16; ++round) {
        if (g.global_gain > MinGlobalGain(w, g)) return;  // not held at the floor
        GranuleChannel trial = g;
        bool any = false;
        for (int i = 0; i < w.layout.count; ++i) {
            const Band &b = w.layout.bands[i];
            if (!HasScalefactor(b) || w.bandMax34[i] <= 0.0f) continue;
            int &sf = Sf(trial, b);
            const int limit = ScalefactorLimit(format_.mpeg1, shortBlocks, b.sfb, trial.preflag != 0);
            if (sf < limit && BandExponent(trial, b) - mult >= w.minExponent[i]) ++sf, any = true;
        }
        if (!any) return;
        const int b = RateSearch(w, trial, maxBits, trial.global_gain);
        if (b < 0 || b <= bits || trial.global_gain > g.global_gain) return;
        g = trial;
        bits = b;
    }
}

// How far the noise lies above the allowed noise, summed over bands, in octaves of power.
float GranuleQuantizer::OverNoise(const ChannelWork &w, const GranuleChannel &g) const {
    float over = 0.0f;
    for (int i = 0; i < w.layout.count; ++i) {
        if (w.targetQ[i] == kNoTarget) continue;
        const Band &b = w.layout.bands[i];
        const float noise = BandNoise(w.a->xr, g.ix, b.start, b.end, BandExponent(g, b));
        if (noise > w.allowed[i]) over += std::log2(noise / w.allowed[i]);
    }
    return over;
}

bool GranuleQuantizer::Rebalance(const ChannelWork &w, GranuleChannel &g) const {
    float nmr[39];
    double sum = 0;
    int n = 0;
    for (int i = 0; i < w.layout.count; ++i) {
        nmr[i] = 0.0f;
        if (w.targetQ[i] == kNoTarget || !HasScalefactor(w.layout.bands[i])) continue;
        const Band &b = w.layout.bands[i];
        const float noise = BandNoise(w.a->xr, g.ix, b.start, b.end, BandExponent(g, b));
        nmr[i] = std::log2(std::max(noise, 1e-30f) / w.allowed[i]);
        sum += nmr[i];
        ++n;
    }
    if (n == 0) return false;
    const float mean = static_cast<float>(sum / n);
    bool changed = false;
    const bool shortBlocks = w.a->blockType == SHORT_TYPE;
    for (int i = 0; i < w.layout.count; ++i) {
        const Band &b = w.layout.bands[i];
        if (w.targetQ[i] == kNoTarget || !HasScalefactor(b) || nmr[i] < mean + 1.0f || nmr[i] <= 0.0f) continue;
        int &sf = Sf(g, b);
        if (sf < ScalefactorLimit(format_.mpeg1, shortBlocks, b.sfb, g.preflag != 0)) ++sf, changed = true;
    }
    return changed;
}

// Exact noise targets with every band's allowed noise raised by `db`; returns the bits. The
// targets of the last call (raised by `lastDb`) are the starting points.
int GranuleQuantizer::TargetsAt(ChannelWork &w, GranuleChannel &g, double db, double lastDb) const {
    int scratch[kLines];
    const float common = static_cast<float>(std::pow(10.0, 0.1 * db));
    const float *scale = raiseScale_[w.a->blockType == SHORT_TYPE ? 1 : 0];
    for (int i = 0; i < w.layout.count; ++i) {
        // A band's target moves by about 8/3 steps per doubling of its allowed noise.
        const double raise = db * scale[i];
        const int shift = static_cast<int>(std::lround(0.886 * (raise - lastDb * scale[i])));
        const int hint = w.targetQ[i] != kNoTarget ? w.targetQ[i] + shift : kNoTarget;
        float allowed =
            w.allowed[i] * (scale[i] == 1.0f ? common : static_cast<float>(std::pow(10.0, 0.1 * raise)));
        if (keepFactor_ > 0.0f) allowed = std::min(allowed, std::max(w.allowed[i], w.energy[i] * keepFactor_));
        w.targetQ[i] = BandTarget(w, i, allowed, scratch, true, hint);
    }
    return ToNoiseTarget(w, g);
}

// Fits maxBits by raising every band's allowed noise by one common amount, so that each band's
// noise lands on its own target instead of rising with one global_gain (sparse bands are not
// zeroed early, dense ones not left finer than the rest). Two tries: `seed` dB first, then
// interpolated (or stepped on) from what fitted and what did not. g comes at its noise target;
// returns -1 (g unchanged) when neither try fits.
int GranuleQuantizer::NoiseSearch(ChannelWork &w, GranuleChannel &g, int maxBits, int currentBits, double seed) const {
    int saved[39];
    std::copy(w.targetQ, w.targetQ + w.layout.count, saved);
    double okDb = -1.0, badDb = 0.0, lastDb = 0.0;
    int okBits = -1, badBits = currentBits;
    GranuleChannel trial = g;
    for (int attempt = 0; attempt < 2; ++attempt) {
        double d;
        if (okBits >= 0) {
            if (okDb - badDb < 0.5) break;
            const double t = static_cast<double>(badBits - maxBits) / std::max(1, badBits - okBits);
            d = std::clamp(badDb + t * (okDb - badDb), badDb + 0.25, okDb - 0.25);
        } else if (attempt == 0 && seed > 0.0) {
            d = seed;
        } else {
            // about 1.1 dB of noise and 0.3 bits per nonzero value per quantiser step
            d = badDb + std::max(1.0, 1.1 * (badBits - maxBits) / (0.3 * std::max(trial.nonzero, 1) + 1.0));
        }
        const int bits = TargetsAt(w, trial, d, lastDb);
        lastDb = d;
        if (bits <= maxBits) {
            okDb = d, okBits = bits;
            g = trial;
        } else {
            badDb = d, badBits = bits;
        }
    }
    std::copy(saved, saved + w.layout.count, w.targetQ);
    return okBits;
}

int GranuleQuantizer::ToBudget(ChannelWork &w, GranuleChannel &g, int maxBits, int currentBits) const {
    maxBits = std::min(maxBits, 4095);
    const bool search = settings_.noiseSearch && currentBits > maxBits;
    GranuleChannel atTarget;
    if (search) atTarget = g;
    int bits = RateSearch(w, g, maxBits, g.global_gain, currentBits);
    if (bits < 0) {  // even silence does not fit beside these scalefactors: drop them
        std::fill(std::begin(g.sfL), std::end(g.sfL), 0);
        for (auto &row : g.sfS) std::fill(std::begin(row), std::end(row), 0);
        g.scalefac_scale = g.preflag = 0;
        bits = RateSearch(w, g, maxBits, 255);
        return bits;
    }
    if (search) {
        // The even raise's steps (about 1.13 dB of noise each) are the first guess.
        const double seed = 1.13 * (g.global_gain - atTarget.global_gain);
        int b = NoiseSearch(w, atTarget, maxBits, currentBits, seed);
        if (b >= 0) b = RateSearch(w, atTarget, maxBits, atTarget.global_gain, b);
        if (b >= 0) {
            g = atTarget;
            bits = b;
        }
    }
    Sharpen(w, g, maxBits, bits);
    float over = settings_.refinePasses > 0 ? OverNoise(w, g) : 0.0f;
    for (int pass = 0; pass < settings_.refinePasses && over > 0.0f; ++pass) {
        GranuleChannel trial = g;
        if (!Rebalance(w, trial)) break;
        const int b = RateSearch(w, trial, maxBits, trial.global_gain);
        if (b < 0) break;
        const float trialOver = OverNoise(w, trial);
        if (trialOver >= over) break;  // the re-balanced noise is no better heard
        g = trial;
        bits = b;
        over = trialOver;
    }
    return bits;
}

// At coarse steps the rounding lifts lines of half a step to a whole step, so a band may come
// back with several times its energy and a loud signal decode far beyond full scale (where
// fixed-point decoders wrap). The lines that overshoot most are lowered a step until no band
// carries more than `maxEnergyGain` times its own energy.
void GranuleQuantizer::BoundReconstruction(const ChannelWork &w, GranuleChannel &g) const {
    if (settings_.maxEnergyGain <= 0.0f) return;
    float total = 0.0f;
    for (int i = 0; i < w.layout.count; ++i) total += w.energy[i];
    if (total < settings_.loudEnergy) return;
    const float *xr = w.a->xr;
    struct Line {
        float over;  // reconstruction / |xr|
        int k;
    };
    Line lines[kLines];
    for (int i = 0; i < w.layout.count; ++i) {
        const Band &b = w.layout.bands[i];
        const float step = StepGain(BandExponent(g, b));
        const float step2 = step * step;
        float coded = 0.0f;
        int n = 0;
        for (int k = b.start; k < b.end; ++k) {
            const int m = std::abs(g.ix[k]);
            if (m == 0) continue;
            const float r = Pow43(std::min(m, kMaxQuantized));
            coded += r * r;
            if (r * step > std::fabs(xr[k])) lines[n++] = {r * step / std::max(std::fabs(xr[k]), 1e-30f), k};
        }
        coded *= step2;
        const float bound = settings_.maxEnergyGain * w.energy[i];
        if (coded <= bound) continue;
        std::sort(lines, lines + n, [](const Line &a, const Line &c) { return a.over > c.over; });
        for (int j = 0; j < n && coded > bound; ++j) {
            int &v = g.ix[lines[j].k];
            const int m = std::abs(v);
            const float r = Pow43(m), lower = Pow43(m - 1);
            coded -= (r * r - lower * lower) * step2;
            v += v > 0 ? -1 : 1;
        }
    }
}

void GranuleQuantizer::Finish(GranuleChannel &g, const int *scfsi) const {
    if (!g.preflag && g.block_type != SHORT_TYPE) {
        GranuleChannel trial = g;
        const int before = ChooseScalefacCompress(trial, format_.mpeg1, nullptr);
        if (ApplyPreflag(trial, format_.mpeg1) && ChooseScalefacCompress(trial, format_.mpeg1, nullptr) <= before) {
            std::copy(std::begin(trial.sfL), std::end(trial.sfL), g.sfL);
            g.preflag = 1;
        }
    }
    g.part2_length = ChooseScalefacCompress(g, format_.mpeg1, scfsi);
    g.part3_length = ChooseHuffman(g, rules_, settings_.finalSearch);
    g.part2_3_length = g.part2_length + g.part3_length;
}

}  // namespace lame_enc
