#include "backend/quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "backend/quant_loops.h"
#include "backend/scalefactors.h"

namespace {

TEST(Quantizer, TablesAgreeWithTheFormulaAtEveryStep) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> amp(-1.0f, 1.0f);
    float xr[576], xr34[576], root[576];
    int ix[576];
    double energy = 0;
    for (float &v : xr) v = amp(rng) * amp(rng) * amp(rng), energy += double(v) * v;
    lame_enc::ComputeXr34(xr, xr34, root, 576);
    int mismatches = 0;
    const int finest = lame_enc::MinExponentFor(*std::max_element(xr34, xr34 + 576));
    for (int q = finest; q <= finest + 160; q += 3) {
        lame_enc::QuantizeBand(xr, xr34, 0, 576, q, ix);
        double noise = 0;
        for (int i = 0; i < 576; ++i) {
            const double exact = std::floor(std::pow(std::fabs(double(xr[i])), 0.75) * std::pow(2.0, -3.0 * q / 16.0) + 0.4054);
            ASSERT_LE(std::fabs(std::abs(ix[i]) - exact), 1.0) << "q " << q << " line " << i;
            mismatches += std::abs(ix[i]) != static_cast<int>(exact);
            ASSERT_TRUE(ix[i] == 0 || (ix[i] < 0) == (xr[i] < 0));
            const double back = std::pow(std::abs(ix[i]), 4.0 / 3.0) * std::pow(2.0, q / 4.0);
            noise += (std::fabs(xr[i]) - back) * (std::fabs(xr[i]) - back);
        }
        // Float arithmetic: near the finest steps the error is a tiny difference of large values.
        EXPECT_NEAR(lame_enc::BandNoise(xr, ix, 0, 576, q), noise, 1e-3 * noise + 1e-7 * energy) << "q " << q;
    }
    EXPECT_LT(mismatches, 20) << "rounding differs from the formula too often";
}

TEST(Quantizer, MinimumExponentIsTheFinestStepThatStillCodes) {
    for (float m : {1e-6f, 0.01f, 0.5f, 1.0f, 7.0f}) {
        const int q = lame_enc::MinExponentFor(m);
        EXPECT_LE(static_cast<int>(m * lame_enc::QuantGain(q) + 0.4054f), lame_enc::kMaxQuantized) << m;
        EXPECT_GT(static_cast<int>(m * lame_enc::QuantGain(q - 1) + 0.4054f), lame_enc::kMaxQuantized) << m;
    }
}

struct LoopCase {
    const char *name;
    int rate;
    lame_enc::BlockType block;
    float snrDb;  // allowed noise = band energy less this
};

const LoopCase kLoopCases[] = {
    {"Mpeg1Long", 44100, lame_enc::NORM_TYPE, 20.0f},   {"Mpeg1Short", 48000, lame_enc::SHORT_TYPE, 15.0f},
    {"Mpeg2Long", 22050, lame_enc::NORM_TYPE, 25.0f},   {"Mpeg2Start", 16000, lame_enc::START_TYPE, 10.0f},
    {"Mpeg1DeepBands", 32000, lame_enc::NORM_TYPE, 40.0f},
};

class Loops : public testing::TestWithParam<LoopCase> {
protected:
    void SetUp() override {
        const LoopCase &c = GetParam();
        ASSERT_TRUE(lame_enc::MakeStreamFormat(c.rate, lame_enc::kMono, format_));
        std::mt19937 rng(11);
        std::normal_distribution<float> n(0.0f, 1.0f);
        a_.blockType = c.block;
        for (int i = 0; i < 576; ++i) a_.xr[i] = 0.2f * n(rng) * std::exp(-static_cast<float>(i % 192) / 60.0f);
        const auto layout = lame_enc::MakeBandLayout(*format_.sfb, c.block == lame_enc::SHORT_TYPE);
        for (int i = 0; i < layout.count; ++i) {
            const auto &b = layout.bands[i];
            float e = 0;
            for (int k = b.start; k < b.end; ++k) e += a_.xr[k] * a_.xr[k];
            const float thr = e * std::pow(10.0f, -c.snrDb / 10.0f);
            if (b.window < 0) a_.thrLong[b.sfb] = thr;
            else a_.thrShort[b.sfb][b.window] = thr;
        }
    }
    lame_enc::StreamFormat format_;
    lame_enc::ChannelAnalysis a_;
};

TEST_P(Loops, NoiseTargetKeepsEveryBandWithinItsAllowedNoise) {
    lame_enc::LoopSettings settings;
    lame_enc::GranuleQuantizer quant(format_, settings);
    lame_enc::ChannelWork w;
    lame_enc::GranuleChannel g;
    quant.Prepare(a_, w);
    ASSERT_LT(quant.ToNoiseTarget(w, g), lame_enc::kUncodable);
    for (int i = 0; i < w.layout.count; ++i) {
        const auto &b = w.layout.bands[i];
        const float noise = lame_enc::BandNoise(a_.xr, g.ix, b.start, b.end, lame_enc::BandExponent(g, b));
        EXPECT_LE(noise, w.allowed[i] * 1.0001f) << "band " << i;
    }
}

// Long bands below the bass limit are asked for the ceiling's SNR whatever the model allows;
// the others keep the model's threshold within floor and ceiling.
TEST_P(Loops, BassBandsKeepTheCeilingWhateverTheModelAllows) {
    const LoopCase &c = GetParam();
    lame_enc::LoopSettings settings;
    settings.minBandSnrDb = 5.0f;
    settings.maxBandSnrDb = 45.0f;
    settings.bassTopHz = 500.0f;
    lame_enc::GranuleQuantizer quant(format_, settings);
    lame_enc::ChannelWork w;
    quant.Prepare(a_, w);
    int bass = 0;
    for (int i = 0; i < w.layout.count; ++i) {
        const auto &b = w.layout.bands[i];
        if (w.energy[i] <= 0.0f) continue;
        const bool below = b.window < 0 && format_.sfb->longBounds[b.sfb + 1] * (c.rate / 1152.0f) <= 500.0f;
        bass += below ? 1 : 0;
        const float snrDb = 10.0f * std::log10(w.energy[i] / w.allowed[i]);
        EXPECT_NEAR(snrDb, below ? 45.0f : std::clamp(c.snrDb, 5.0f, 45.0f), 0.01f) << "band " << i;
    }
    EXPECT_EQ(bass > 0, c.block != lame_enc::SHORT_TYPE) << "long blocks have bands below 500 Hz";
}

// With a treble tilt the model's allowed noise rises by the tilt per octave of the band's centre
// above its start, short bands by their own frequencies; floor and ceiling still bound it.
TEST_P(Loops, TheTrebleTiltRaisesTheAllowedNoisePerOctave) {
    const LoopCase &c = GetParam();
    lame_enc::LoopSettings settings;
    settings.minBandSnrDb = 0.0f;
    settings.maxBandSnrDb = 60.0f;
    settings.trebleTiltDb = 3.0f;
    settings.trebleFromHz = 0.125f * c.rate;
    lame_enc::GranuleQuantizer quant(format_, settings);
    lame_enc::ChannelWork w;
    quant.Prepare(a_, w);
    int tilted = 0;
    for (int i = 0; i < w.layout.count; ++i) {
        const auto &b = w.layout.bands[i];
        if (w.energy[i] <= 0.0f) continue;
        const auto *bounds = b.window < 0 ? format_.sfb->longBounds : format_.sfb->shortBounds;
        const float linesPerHz = (b.window < 0 ? 1152.0f : 384.0f) / c.rate;
        const float centreHz = 0.5f * (bounds[b.sfb] + bounds[b.sfb + 1]) / linesPerHz;
        const float octaves = std::max(0.0f, std::log2(centreHz / settings.trebleFromHz));
        tilted += octaves > 0.0f ? 1 : 0;
        const float snrDb = 10.0f * std::log10(w.energy[i] / w.allowed[i]);
        EXPECT_NEAR(snrDb, std::clamp(c.snrDb - 3.0f * octaves, 0.0f, 60.0f), 0.01f) << "band " << i;
    }
    EXPECT_GT(tilted, 0);
}

// The budget is met with the finest global_gain that fits, whether the squeeze raises global_gain
// alone or every band's allowed noise first (HIGH).
TEST_P(Loops, BudgetIsMetWithTheFinestGainThatFits) {
    for (bool noiseSearch : {false, true}) {
        SCOPED_TRACE(noiseSearch ? "squeeze by noise" : "squeeze by global_gain");
        lame_enc::LoopSettings settings;
        settings.noiseSearch = noiseSearch;
        lame_enc::GranuleQuantizer quant(format_, settings);
        lame_enc::ChannelWork w;
        lame_enc::GranuleChannel g;
        quant.Prepare(a_, w);
        const int target = quant.ToNoiseTarget(w, g);
        for (int budget : {target / 2, target / 5, 40, target * 2}) {
            lame_enc::GranuleChannel fitted = g;
            const int bits = quant.ToBudget(w, fitted, budget, target);
            ASSERT_GE(bits, 0);
            EXPECT_LE(bits, budget);
            // One step finer no longer fits, unless finer would overflow the tables.
            lame_enc::GranuleChannel finer = fitted;
            finer.global_gain -= 1;
            int maxMag = 0;
            for (int i = 0; i < w.layout.count; ++i) {
                const auto &b = w.layout.bands[i];
                maxMag = std::max(maxMag, lame_enc::QuantizeBand(a_.xr, w.xr34, b.start, b.end,
                                                                 lame_enc::BandExponent(finer, b), finer.ix));
            }
            if (maxMag <= lame_enc::kMaxQuantized && budget < 4095) {
                const int finerBits = lame_enc::ChooseScalefacCompress(finer, format_.mpeg1, nullptr) +
                                      lame_enc::ChooseHuffman(finer, quant.Rules(), lame_enc::RegionSearch::Default);
                EXPECT_GT(finerBits, budget) << "global_gain " << fitted.global_gain << " is not the finest that fits";
            }
            quant.Finish(fitted, nullptr);
            EXPECT_LE(fitted.part2_3_length, bits) << "the final layout never costs more";
            EXPECT_LE(fitted.part2_3_length, 4095);
        }
    }
}

// The band without scalefactor reaches its target only through global_gain; a quiet one there
// may lower global_gain only as far as the limit allows, not to its own far finer target.
TEST_P(Loops, TheTopBandLowersGlobalGainOnlyToTheLimit) {
    const LoopCase &c = GetParam();
    // The top band nearly silent, so its target lies far below the others' (short lines are in
    // band order, the three windows of a band side by side).
    const int topStart = c.block == lame_enc::SHORT_TYPE ? 3 * format_.sfb->shortBounds[12] : format_.sfb->longBounds[21];
    for (int k = topStart; k < 576; ++k) a_.xr[k] *= 1e-4f;
    for (int limit : {0, 16, 1 << 20}) {
        lame_enc::LoopSettings settings;
        settings.minBandSnrDb = 25.0f;
        settings.maxTopBandPull = limit;
        lame_enc::GranuleQuantizer quant(format_, settings);
        lame_enc::ChannelWork w;
        lame_enc::GranuleChannel g;
        quant.Prepare(a_, w);
        ASSERT_LT(quant.ToNoiseTarget(w, g), lame_enc::kUncodable);
        int top = -lame_enc::kNoTarget, topBand = lame_enc::kNoTarget;
        for (int i = 0; i < w.layout.count; ++i) {
            if (w.targetQ[i] == lame_enc::kNoTarget) continue;
            const bool scaled = w.layout.bands[i].window < 0 ? w.layout.bands[i].sfb < 21 : w.layout.bands[i].sfb < 12;
            (scaled ? top : topBand) = scaled ? std::max(top, w.targetQ[i]) : std::min(topBand, w.targetQ[i]);
        }
        ASSERT_LT(topBand, top - 16) << "the fixture's top band should want a far finer step";
        if (limit == 1 << 20)
            EXPECT_LE(g.global_gain - 210, topBand + 8 * 7) << "without a limit the top band sets global_gain";
        else
            EXPECT_GE(g.global_gain - 210, std::min(top - limit, 255 - 210)) << "limit " << limit;
    }
}

// Past the limit the top band may lower global_gain further as long as the bands that then
// code finer than their own targets cost little: no allowance keeps the limit, a huge one
// reaches the unlimited gain, and a middling one stops where the allowance runs out.
TEST_P(Loops, TheTopBandPullsFurtherOnlyWhileTheBandsItRefinesCostLittle) {
    const LoopCase &c = GetParam();
    const int topStart =
        c.block == lame_enc::SHORT_TYPE ? 3 * format_.sfb->shortBounds[12] : format_.sfb->longBounds[21];
    for (int k = topStart; k < 576; ++k) a_.xr[k] *= 1e-4f;
    auto gainWith = [&](int limit, float cost, lame_enc::ChannelWork &w, lame_enc::GranuleChannel &g) {
        lame_enc::LoopSettings settings;
        settings.minBandSnrDb = 25.0f;
        settings.maxTopBandPull = limit;
        settings.topBandPullCost = cost;
        lame_enc::GranuleQuantizer quant(format_, settings);
        quant.Prepare(a_, w);
        EXPECT_LT(quant.ToNoiseTarget(w, g), lame_enc::kUncodable);
        return g.global_gain;
    };
    lame_enc::ChannelWork w;
    lame_enc::GranuleChannel g;
    const int unlimited = gainWith(1 << 20, 0.0f, w, g);
    const int limited = gainWith(16, 0.0f, w, g);
    ASSERT_LT(unlimited, limited) << "the fixture's top band should be held by the limit";
    EXPECT_EQ(gainWith(16, 1e9f, w, g), unlimited);
    int previous = limited;
    for (const float cost : {50.0f, 600.0f, 3000.0f}) {
        const int gain = gainWith(16, cost, w, g);
        EXPECT_LE(gain, previous) << "a larger allowance never raises global_gain (" << cost << ")";
        EXPECT_GE(gain, unlimited) << cost;
        previous = gain;
        if (gain == limited) continue;
        float refined = 0.0f;  // line-steps the bands with scalefactor are coded finer than their targets
        for (int i = 0; i < w.layout.count; ++i) {
            const auto &b = w.layout.bands[i];
            const bool scaled = b.window < 0 ? b.sfb < 21 : b.sfb < 12;
            if (!scaled || w.targetQ[i] == lame_enc::kNoTarget) continue;
            const int window = b.window < 0 ? 0 : 8 * g.subblock_gain[b.window];
            refined += (b.end - b.start) * std::max(0, w.targetQ[i] + 210 + window - gain);
        }
        EXPECT_LE(refined, cost) << "allowance " << cost;
    }
}

// Squeezed to a few hundred bits, the rounding lifts lines to whole steps: in a granule at or
// above the loudness bound no band may then decode with more than the bound times its energy;
// a quieter granule keeps its rounding untouched.
TEST_P(Loops, LoudGranulesDecodeNoLouderThanTheBound) {
    float total = 0.0f;
    for (float v : a_.xr) total += v * v;
    auto squeezed = [&](float loudEnergy, lame_enc::ChannelWork &w, lame_enc::GranuleChannel &g) {
        lame_enc::LoopSettings settings;
        settings.maxEnergyGain = 1.1f;
        settings.loudEnergy = loudEnergy;
        lame_enc::GranuleQuantizer quant(format_, settings);
        quant.Prepare(a_, w);
        const int bits = quant.ToNoiseTarget(w, g);
        ASSERT_GT(quant.ToBudget(w, g, 250, bits), 0);
        quant.BoundReconstruction(w, g);
    };
    auto decodedEnergy = [](const lame_enc::ChannelWork &w, const lame_enc::GranuleChannel &g, int i) {
        const auto &b = w.layout.bands[i];
        const float step = lame_enc::StepGain(lame_enc::BandExponent(g, b));
        float e = 0.0f;
        for (int k = b.start; k < b.end; ++k) {
            const float r = lame_enc::Pow43(std::abs(g.ix[k])) * step;
            e += r * r;
        }
        return e;
    };
    lame_enc::ChannelWork quiet, loud;
    lame_enc::GranuleChannel asIs, bounded;
    squeezed(2.0f * total, quiet, asIs);
    squeezed(total, loud, bounded);
    int over = 0;
    for (int i = 0; i < quiet.layout.count; ++i) {
        over += decodedEnergy(quiet, asIs, i) > 1.1f * quiet.energy[i] ? 1 : 0;
        EXPECT_LE(decodedEnergy(loud, bounded, i), 1.1f * loud.energy[i] * 1.0001f) << "band " << i;
    }
    EXPECT_GT(over, 0) << "the squeeze lifted no band above the bound: the case proves nothing";
    EXPECT_EQ(asIs.global_gain, bounded.global_gain);
}

// With the raise tilted towards the treble, a squeeze leaves the bands above the tilt's start
// further above their allowed noise, relative to the bands below, than the even raise does; the
// budget is met either way.
TEST_P(Loops, ATrebleTiltedSqueezeTakesMoreNoiseAboveItsStart) {
    const LoopCase &c = GetParam();
    const float hzPerLine = c.rate / 1152.0f;
    auto trebleExcess = [&](float tilt) {
        lame_enc::LoopSettings settings;
        settings.noiseSearch = true;
        settings.trebleRaise = tilt;
        settings.trebleFromHz = 0.25f * c.rate / 2.0f;
        lame_enc::GranuleQuantizer quant(format_, settings);
        lame_enc::ChannelWork w;
        lame_enc::GranuleChannel g;
        quant.Prepare(a_, w);
        const int target = quant.ToNoiseTarget(w, g);
        const int budget = target / 3;
        EXPECT_LE(quant.ToBudget(w, g, budget, target), budget);
        double sum[2] = {0, 0};
        int n[2] = {0, 0};
        for (int i = 0; i < w.layout.count; ++i) {
            const auto &b = w.layout.bands[i];
            const auto *bounds = b.window < 0 ? format_.sfb->longBounds : format_.sfb->shortBounds;
            const float hz = bounds[b.sfb] * hzPerLine * (b.window < 0 ? 1.0f : 3.0f);
            const float noise =
                lame_enc::BandNoise(a_.xr, g.ix, b.start, b.end, lame_enc::BandExponent(g, b));
            if (w.energy[i] <= 0.0f || noise <= 0.0f) continue;
            const int above = hz >= settings.trebleFromHz ? 1 : 0;
            sum[above] += std::log10(noise / w.allowed[i]);
            ++n[above];
        }
        EXPECT_GT(n[0], 0);
        EXPECT_GT(n[1], 0);
        return 10.0 * (sum[1] / std::max(n[1], 1) - sum[0] / std::max(n[0], 1));
    };
    EXPECT_GT(trebleExcess(0.5f), trebleExcess(0.0f) + 1.0) << "dB more in the treble than below";
}

INSTANTIATE_TEST_SUITE_P(Granules, Loops, testing::ValuesIn(kLoopCases),
                         [](const testing::TestParamInfo<LoopCase> &p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Windows before an attack are far quieter than the attack's own: the common amplification of
// a window belongs in its subblock_gain, or the scalefactors run out of range.
TEST(ShortBlocks, QuietWindowsAreReachedThroughSubblockGain) {
    lame_enc::StreamFormat format;
    ASSERT_TRUE(lame_enc::MakeStreamFormat(44100, lame_enc::kMono, format));
    lame_enc::ChannelAnalysis a;
    a.blockType = lame_enc::SHORT_TYPE;
    std::mt19937 rng(3);
    std::normal_distribution<float> n(0.0f, 1.0f);
    const auto layout = lame_enc::MakeBandLayout(*format.sfb, true);
    for (int i = 0; i < layout.count; ++i) {
        const auto &b = layout.bands[i];
        const float level = b.window == 2 ? 0.2f : 0.2f * 1e-3f;  // 60 dB quieter before the attack
        float e = 0;
        for (int k = b.start; k < b.end; ++k) a.xr[k] = level * n(rng), e += a.xr[k] * a.xr[k];
        a.thrShort[b.sfb][b.window] = e * 0.01f;
    }
    lame_enc::GranuleQuantizer quant(format, lame_enc::LoopSettings{});
    lame_enc::ChannelWork w;
    lame_enc::GranuleChannel g;
    quant.Prepare(a, w);
    ASSERT_LT(quant.ToNoiseTarget(w, g), lame_enc::kUncodable);
    EXPECT_GT(g.subblock_gain[0], 0);
    EXPECT_GT(g.subblock_gain[1], 0);
    EXPECT_EQ(g.subblock_gain[2], 0);
    for (int i = 0; i < w.layout.count; ++i) {
        const auto &b = w.layout.bands[i];
        const float noise = lame_enc::BandNoise(a.xr, g.ix, b.start, b.end, lame_enc::BandExponent(g, b));
        EXPECT_LE(noise, w.allowed[i] * 1.0001f) << "band " << int(b.sfb) << " window " << int(b.window);
    }
}

}  // namespace
