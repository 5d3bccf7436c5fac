// The front end as the back end sees it: alignment, block sequences, spectra and layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "analysis.h"
#include "reference.h"
#include "run_analysis.h"
#include "signals.h"
#include "tables/tables.h"

using namespace lame_enc;
using testing_frontend::Analyse;
using testing_frontend::Config;

namespace {

bool LegalSuccessor(BlockType a, BlockType b) {
    const bool shortRight = a == START_TYPE || a == SHORT_TYPE;
    const bool shortLeft = b == SHORT_TYPE || b == STOP_TYPE;
    return shortRight == shortLeft;
}

std::vector<double> Decode(const std::vector<GranuleAnalysis> &granules, int rate, int ch = 0) {
    const auto &sfb = tables::SfbForRate(rate);
    int bounds[14];
    for (int i = 0; i < 14; ++i) bounds[i] = sfb.shortBounds[i];
    reference::Decoder decoder;
    std::vector<double> out;
    for (const auto &g : granules) decoder.Granule(g.lr[ch].xr, g.lr[ch].blockType, bounds, out);
    return out;
}

}  // namespace

// Clicks force start/short/stop sequences; the decoded output is still the input, shifted by
// the delay the interface announces plus the decoder's own 529 samples.
TEST(Analysis, RoundTripsThroughAReferenceDecoderWithTheAnnouncedDelay) {
    for (int rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        const int granules = 40;
        auto pcm = signals::Music(576 * granules, rate, 11);
        const auto clicks = signals::Clicks(576 * granules, 3000, 4100, 12000.0f);
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.5f * pcm[i] + clicks[i];
        const auto out = Analyse(Config(rate, 1), pcm);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(granules - Analysis(Config(rate, 1)).LatencyGranules()));
        int shorts = 0;
        for (std::size_t g = 0; g < out.size(); ++g) {
            shorts += out[g].lr[0].blockType == SHORT_TYPE;
            if (g > 0) {
                EXPECT_TRUE(LegalSuccessor(out[g - 1].lr[0].blockType, out[g].lr[0].blockType)) << "granule " << g;
            }
        }
        EXPECT_GE(shorts, 5);  // one or more per click
        const auto decoded = Decode(out, rate);
        const int delay = Analysis(Config(rate, 1)).EncoderDelay() + 529;
        std::vector<double> ref, got;
        for (std::size_t n = delay; n < decoded.size(); ++n) {
            ref.push_back(pcm[n - delay] / 32768.0);
            got.push_back(decoded[n]);
        }
        EXPECT_GT(signals::SnrDb(ref, got), 80.0);
    }
}

TEST(Analysis, PutsASineOnItsLine) {
    struct Case {
        int rate;
        double hz;
    };
    for (const Case c : {Case{44100, 1000.0}, Case{48000, 7000.0}, Case{32000, 200.0}, Case{24000, 5000.0},
                         Case{16000, 3100.0}, Case{22050, 10000.0}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.hz);
        const auto out = Analyse(Config(c.rate, 1), signals::Sine(576 * 12, c.hz, c.rate, 16000.0));
        const double expected = c.hz / (c.rate / 1152.0) - 0.5;  // line i is centred on (i + 1/2) fs / 1152
        for (std::size_t g = 4; g < out.size(); ++g) {
            ASSERT_NE(out[g].lr[0].blockType, SHORT_TYPE);
            const float *xr = out[g].lr[0].xr;
            const int peak = static_cast<int>(std::max_element(xr, xr + 576, [](float a, float b) {
                                                  return std::fabs(a) < std::fabs(b);
                                              }) - xr);
            EXPECT_NEAR(peak, expected, 1.0) << "granule " << g;
        }
    }
}

// A full-scale sine carries an xr energy of about 1 per granule: the scale of the thresholds.
TEST(Analysis, GivesAFullScaleSineAnEnergyOfOne) {
    // One granule's MDCT energy depends on the phase; the mean does not.
    const auto out = Analyse(Config(44100, 1), signals::Sine(576 * 40, 2000.0, 44100, 32767.0));
    double sum = 0.0;
    for (std::size_t g = 4; g < out.size(); ++g) {
        double e = 0.0;
        for (float v : out[g].lr[0].xr) e += v * v;
        EXPECT_NEAR(10.0 * std::log10(e), 0.0, 3.0) << "granule " << g;
        sum += e;
    }
    EXPECT_NEAR(10.0 * std::log10(sum / (out.size() - 4)), 0.0, 0.3);
}

TEST(Analysis, ZeroesTheLinesAboveTheLowpass) {
    struct Case {
        Preset preset;
        float lowpassHz;
        double expectedHz;
    };
    for (const Case c : {Case{Preset::Normal, 16000.0f, 16000.0}, Case{Preset::High, 0.0f, 22050.0},
                         Case{Preset::Voice, 0.0f, 11000.0}, Case{Preset::Voice, 8000.0f, 8000.0}}) {
        SCOPED_TRACE(c.lowpassHz);
        auto config = Config(44100, 1, c.preset);
        config.lowpassHz = c.lowpassHz;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-8000.0f, 8000.0f);
        std::vector<float> pcm(576 * 10);
        for (auto &v : pcm) v = noise(rng);
        const auto out = Analyse(config, pcm);
        const int firstZero = static_cast<int>(std::ceil(c.expectedHz / (44100.0 / 1152.0) - 0.5));
        for (std::size_t n = 1; n < out.size(); ++n) {  // block 0 is the onset, short
            const auto &g = out[n];
            ASSERT_NE(g.lr[0].blockType, SHORT_TYPE);
            for (int i = firstZero; i < 576; ++i) ASSERT_EQ(g.lr[0].xr[i], 0.0f) << "line " << i;
            // Well below the cut the lines keep their energy.
            double low = 0.0;
            for (int i = 0; i < firstZero * 3 / 4; ++i) low += g.lr[0].xr[i] * g.lr[0].xr[i];
            EXPECT_GT(low, 0.0);
        }
    }
}

TEST(Analysis, GivesBothChannelsTheBlockTypeInJointStereo) {
    const int granules = 30;
    const auto clicks = signals::Clicks(576 * granules, 4000, 5000, 20000.0f);
    const auto tone = signals::Sine(576 * granules, 440.0, 44100, 8000.0);
    const auto joint = Analyse(Config(44100, 2, Preset::Normal, true), clicks, tone);
    const auto separate = Analyse(Config(44100, 2, Preset::Normal, false), clicks, tone);
    int shortsLeft = 0, shortsRight = 0;
    for (const auto &g : joint) {
        ASSERT_TRUE(g.hasMidSide);
        EXPECT_EQ(g.lr[0].blockType, g.lr[1].blockType);
        EXPECT_EQ(g.ms[0].blockType, g.lr[0].blockType);
        EXPECT_EQ(g.ms[1].blockType, g.lr[0].blockType);
        shortsLeft += g.lr[0].blockType == SHORT_TYPE;
    }
    for (std::size_t n = 1; n < separate.size(); ++n) {  // block 0 holds the tone's onset
        EXPECT_FALSE(separate[n].hasMidSide);
        shortsRight += separate[n].lr[1].blockType == SHORT_TYPE;
    }
    EXPECT_GT(shortsLeft, 0);
    EXPECT_EQ(shortsRight, 0);  // a steady tone alone never switches
}

TEST(Analysis, FormsMidAndSideFromLeftAndRight) {
    const int granules = 8;
    const auto left = signals::Music(576 * granules, 44100, 1);
    const auto right = signals::Sine(576 * granules, 3000.0, 44100, 5000.0);
    const auto out = Analyse(Config(44100, 2, Preset::Normal, true), left, right);
    for (std::size_t n = 2; n < out.size(); ++n) {  // block 0 is the onset, short; 1 stops it
        const auto &g = out[n];
        ASSERT_EQ(g.lr[0].blockType, NORM_TYPE);
        for (int i = 0; i < 576; ++i) {
            EXPECT_NEAR(g.ms[0].xr[i], (g.lr[0].xr[i] + g.lr[1].xr[i]) / std::sqrt(2.0f), 1e-6f);
            EXPECT_NEAR(g.ms[1].xr[i], (g.lr[0].xr[i] - g.lr[1].xr[i]) / std::sqrt(2.0f), 1e-6f);
        }
        for (int b = 0; b < kLongBands; ++b)
            for (const auto &m : g.ms) {
                // Noise in M and S lands half in each of L and R.
                EXPECT_LE(m.thrLong[b], std::min(g.lr[0].thrLong[b], g.lr[1].thrLong[b]) * 1.0001f);
                EXPECT_GT(m.thrLong[b], 0.0f);
            }
    }
}

TEST(Analysis, RefusesWhatItCannotAnalyse) {
    EXPECT_THROW(Analysis(Config(11025, 1)), std::invalid_argument);
    EXPECT_THROW(Analysis(Config(44100, 3)), std::invalid_argument);
    EXPECT_THROW(Analysis(Config(44100, 1, Preset::Normal, true)), std::invalid_argument);
}

// Block b's attack region is input 576 b - 433 .. 576 b + 142: the part of the time axis only
// its short windows cover. A click just inside either edge shortens block b, just outside the
// neighbour; the block before a short one starts the sequence.
TEST(Analysis, ShortensTheBlockWhoseRegionHoldsTheClick) {
    struct Case {
        int offset;  // click position relative to 576 * 8
        int block;   // the block that must be short
    };
    for (const Case c : {Case{-425, 8}, Case{130, 8}, Case{150, 9}, Case{-445, 7}}) {
        SCOPED_TRACE(testing::Message() << "click at 576 * 8 + " << c.offset);
        const auto out = Analyse(Config(44100, 1), signals::Clicks(576 * 14, 576 * 8 + c.offset, 576 * 14, 20000.0f));
        for (int b = 0; b < static_cast<int>(out.size()); ++b) {
            const BlockType expected = b == c.block ? SHORT_TYPE : b == c.block - 1 ? START_TYPE
                                       : b == c.block + 1                          ? STOP_TYPE
                                                                                   : NORM_TYPE;
            EXPECT_EQ(out[b].lr[0].blockType, expected) << "block " << b;
        }
    }
}
