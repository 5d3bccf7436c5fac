// The allowed noise the front end gives known signals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis.h"
#include "ath.h"
#include "partitions.h"
#include "psymodel.h"
#include "run_analysis.h"
#include "signals.h"
#include "tables/tables.h"

using namespace lame_enc;
using testing_frontend::Analyse;
using testing_frontend::Config;

namespace {

double Db(double energy) { return 10.0 * std::log10(energy); }

int BandOf(double hz, int rate) {
    const auto &sfb = tables::SfbForRate(rate);
    const int line = static_cast<int>(hz / (rate / 1152.0));
    for (int b = 0; b < kLongBands; ++b)
        if (line < sfb.longBounds[b + 1]) return b;
    return kLongBands - 1;
}

// The absolute threshold of a band: the tone at its most sensitive line, full scale = 96 dB.
double AthBand(int b, int rate) {
    const auto &sfb = tables::SfbForRate(rate);
    double db = 1e9;
    for (int i = sfb.longBounds[b]; i < sfb.longBounds[b + 1]; ++i)
        db = std::min(db, frontend::AthDb((i + 0.5) * rate / 1152.0));
    return std::pow(10.0, (db - 96.0) / 10.0);
}

}  // namespace

TEST(Thresholds, SilenceGivesTheAbsoluteThresholdInEveryBand) {
    for (int rate : {44100, 32000, 24000}) {
        SCOPED_TRACE(rate);
        const auto out = Analyse(Config(rate, 1), std::vector<float>(576 * 6, 0.0f));
        for (const auto &g : out)
            for (int b = 0; b < kLongBands; ++b) {
                EXPECT_NEAR(g.lr[0].thrLong[b] / AthBand(b, rate), 1.0, 1e-3) << "band " << b;
                EXPECT_EQ(g.lr[0].pe, 0.0f);
            }
    }
}

TEST(Thresholds, ALoudToneRaisesItsNeighboursMoreAboveThanBelow) {
    const int rate = 44100;
    // 2180 Hz is the middle of band 10 (lines 52..61).
    const auto out = Analyse(Config(rate, 1), signals::Sine(576 * 16, 2180.0, rate, 16000.0));
    const int tone = BandOf(2180.0, rate);
    ASSERT_EQ(tone, 10);
    for (std::size_t n = 6; n < out.size(); ++n) {
        const auto &a = out[n].lr[0];
        ASSERT_EQ(a.blockType, NORM_TYPE);
        for (int b : {tone - 2, tone - 1, tone + 1, tone + 2})
            EXPECT_GT(Db(a.thrLong[b] / AthBand(b, rate)), 20.0) << "granule " << n << ", band " << b;
        EXPECT_GT(Db(a.thrLong[tone + 2] / a.thrLong[tone - 2]), 10.0) << "granule " << n;
        // Far below the tone nothing is masked.
        EXPECT_NEAR(Db(a.thrLong[1] / AthBand(1, rate)), 0.0, 1.0) << "granule " << n;
        // The tone's own band keeps a healthy signal-to-mask ratio.
        EXPECT_GT(Db(a.enLong[tone] / a.thrLong[tone]), 12.0) << "granule " << n;
    }
}

TEST(Thresholds, ATonalBandMasksLessThanANoiseBandOfTheSameEnergy) {
    const int rate = 44100, n = 576 * 16;
    const auto tone = signals::Sine(n, 3000.0, rate, 8000.0);
    // Noise in the same band: the sum of many random-phase partials 2.7 .. 3.3 kHz.
    std::vector<float> noise(n, 0.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> phase(0.0, 6.283);
    for (int p = 0; p < 60; ++p) {
        const auto partial = signals::Sine(n, 2700.0 + 10.0 * p, rate, 8000.0 / std::sqrt(60.0), phase(rng));
        for (int i = 0; i < n; ++i) noise[i] += partial[i];
    }
    const int band = BandOf(3000.0, rate);
    const auto t = Analyse(Config(rate, 1), tone), z = Analyse(Config(rate, 1), noise);
    for (std::size_t g = 6; g < t.size(); ++g) {
        const double smrTone = Db(t[g].lr[0].enLong[band] / t[g].lr[0].thrLong[band]);
        const double smrNoise = Db(z[g].lr[0].enLong[band] / z[g].lr[0].thrLong[band]);
        EXPECT_GT(smrTone, smrNoise + 6.0) << "granule " << g;
    }
}

// A quiet bass note that does not trip the attack detector: its first long granules may not
// take the masking level at once, or the noise would spread ahead of the onset. Once steady, a
// bass tone keeps a large signal-to-mask ratio.
TEST(Thresholds, AnOnsetAfterSilenceKeepsTheThresholdsOfTheSilence) {
    const int rate = 44100;
    std::vector<float> pcm(576 * 5, 0.0f);
    const auto note = signals::Sine(576 * 10, 60.0, rate, 3000.0);
    pcm.insert(pcm.end(), note.begin(), note.end());
    const auto out = Analyse(Config(rate, 1), pcm);
    const int band = BandOf(60.0, rate);
    for (const auto &g : out) ASSERT_EQ(g.lr[0].blockType, NORM_TYPE);
    // The note reaches the long FFT of block 4 first; block 8 is fully inside it.
    const float onset = out[4].lr[0].thrLong[band], steady = out[9].lr[0].thrLong[band];
    EXPECT_GT(out[9].lr[0].enLong[band], 100.0f * steady);
    EXPECT_LT(Db(onset), Db(steady) - 10.0);
}

TEST(Thresholds, FullScaleInputStaysFinite) {
    struct Case {
        const char *name;
        std::vector<float> pcm;
    };
    const int n = 576 * 12;
    std::vector<float> square(n), alternating(n), random(n);
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int i = 0; i < n; ++i) {
        square[i] = (i / 50) % 2 ? 32767.0f : -32768.0f;
        alternating[i] = i % 2 ? 32767.0f : -32768.0f;
        random[i] = static_cast<float>(value(rng));
    }
    const std::vector<Case> cases = {{"square", square}, {"alternating", alternating}, {"random", random},
                                     {"dc", std::vector<float>(n, 32767.0f)}};
    for (const auto &c : cases)
        for (Preset preset : {Preset::Normal, Preset::Low, Preset::High, Preset::Voice}) {
            SCOPED_TRACE(testing::Message() << c.name << ", preset " << static_cast<int>(preset));
            auto reversed = c.pcm;
            std::reverse(reversed.begin(), reversed.end());
            for (const auto &g : Analyse(Config(44100, 2, preset, true), c.pcm, reversed))
                for (const auto *a : {&g.lr[0], &g.lr[1], &g.ms[0], &g.ms[1]}) {
                    ASSERT_TRUE(std::isfinite(a->pe));
                    for (float v : a->xr) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 8.0f);
                    if (a->blockType == SHORT_TYPE) {
                        for (const auto &row : a->thrShort)
                            for (float t : row) ASSERT_TRUE(std::isfinite(t) && t > 0.0f);
                    } else {
                        for (float t : a->thrLong) ASSERT_TRUE(std::isfinite(t) && t > 0.0f);
                    }
                }
        }
}

TEST(Thresholds, TheOffsetScalesEveryThresholdFromTheNextGranuleOn) {
    const int rate = 44100, granules = 12;
    const auto pcm = signals::Music(576 * granules, rate, 4);
    const auto base = Analyse(Config(rate, 1), pcm);
    auto config = Config(rate, 1);
    config.thresholdOffsetDb = 6.0f;
    Analysis analysis(config);
    GranuleAnalysis g;
    std::size_t emitted = 0;
    for (int n = 0; n < granules; ++n) {
        if (n == 8) analysis.SetThresholdOffsetDb(-3.0f);
        const float *p[2] = {pcm.data() + 576 * n, pcm.data() + 576 * n};
        if (!analysis.Push(p, g)) continue;
        const double expected = n < 8 ? 6.0 : -3.0;
        const auto &a = g.lr[0], &b = base[emitted++].lr[0];
        ASSERT_EQ(a.blockType, b.blockType);
        for (int k = 0; k < kLongBands && a.blockType != SHORT_TYPE; ++k)
            EXPECT_NEAR(Db(a.thrLong[k] / b.thrLong[k]), expected, 1e-3) << "granule " << n << ", band " << k;
    }
    EXPECT_EQ(emitted, base.size());
}

// Left equals right: the side signal is silent, yet its noise is masked by the mid signal, less
// so at low frequencies (binaural masking level difference), where the side threshold stays at
// the mid energy less the MLD, below the mid threshold.
TEST(Thresholds, SideNoiseUnderACentredSignalIsHeldDownAtLowFrequencies) {
    frontend::PartitionLayoutParams p{};
    const auto &sfb = tables::SfbForRate(44100);
    p.fftSize = 1024;
    p.sampleRate = 44100;
    p.barkWidth = 1.0 / 3.0;
    p.spreadFloorDb = -60.0;
    p.bassSnrDb = 24.0;
    p.bandBounds = sfb.longBounds;
    p.bands = kLongBands;
    p.linesPerSpectrum = 576;
    const frontend::PartitionLayout layout(p);
    const int n = layout.Count();
    frontend::SpectrumThresholds mid{std::vector<float>(n, 1.0f), std::vector<float>(n, 1.0f), std::vector<float>(n, 0.1f)};
    frontend::SpectrumThresholds side{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f), std::vector<float>(n, 1e-9f)};
    frontend::ApplyMld(layout, mid, side);
    for (int j = 0; j < n; ++j) {
        SCOPED_TRACE(testing::Message() << "partition " << j << " at " << layout.bark[j] << " Bark");
        EXPECT_FLOAT_EQ(mid.threshold[j], 0.1f);  // the silent side masks nothing
        if (layout.bark[j] < 5.0f) {
            EXPECT_LT(side.threshold[j], 0.02f);
        }
        if (layout.bark[j] > 15.5f) {
            EXPECT_FLOAT_EQ(side.threshold[j], 0.1f);
        }
        if (j > 0) {
            EXPECT_GE(side.threshold[j], side.threshold[j - 1]);
        }
    }

    const auto pcm = signals::Music(576 * 16, 44100, 8);
    const auto out = Analyse(Config(44100, 2, Preset::Normal, true), pcm, pcm);
    const int low = BandOf(300.0, 44100);
    for (std::size_t g = 4; g < out.size(); ++g) {
        const auto &m = out[g].ms[0], &s = out[g].ms[1];
        ASSERT_EQ(m.blockType, NORM_TYPE);
        EXPECT_LT(s.thrLong[low], m.thrLong[low]) << "granule " << g;
        EXPECT_GT(s.thrLong[low], 10.0f * s.enLong[low]) << "granule " << g;
    }
}

// A click inside block 6, in the span of its last short window only: that window's energy
// rises, but its allowed noise at most 10 dB above the quiet window before (the window's noise
// would spread ahead of the click).
TEST(Thresholds, AShortBlockFollowsTheAttackWindowByWindow) {
    const int rate = 44100, block = 6;
    const auto out = Analyse(Config(rate, 1), signals::Clicks(576 * 12, 576 * block + 51, 576 * 12, 20000.0f));
    const auto &a = out[block].lr[0];
    ASSERT_EQ(a.blockType, SHORT_TYPE);
    EXPECT_EQ(out[block - 1].lr[0].blockType, START_TYPE);
    // Band 12 (above 16 kHz) sits under its absolute threshold either way.
    for (int b = 4; b < kShortBands - 1; ++b) {
        SCOPED_TRACE(testing::Message() << "short band " << b);
        EXPECT_GT(Db(a.enShort[b][2] / (a.enShort[b][0] + 1e-30f)), 30.0);
        EXPECT_LE(Db(a.thrShort[b][2] / a.thrShort[b][1]), 10.01);
        EXPECT_GT(a.enShort[b][2], 100.0f * a.thrShort[b][2]);
    }
}

// The limit runs on from window to window and, when the block before was short too, from its
// last window on; each window is held to 10 times the unlimited value of the one before.
TEST(Thresholds, ShortWindowsRiseAtMostTenfoldOnTheWindowBefore) {
    struct Case {
        bool chained;
        std::array<float, 3> own, limited;
    };
    const Case cases[] = {
        {false, {1000.0f, 1.0f, 1000.0f}, {1000.0f, 1.0f, 10.0f}},
        {true, {1000.0f, 1.0f, 1000.0f}, {20.0f, 1.0f, 10.0f}},
        {true, {1.0f, 5.0f, 100.0f}, {1.0f, 5.0f, 50.0f}},
    };
    for (const Case &c : cases) {
        std::array<frontend::SpectrumThresholds, 3> windows;
        for (int j = 0; j < 3; ++j) windows[j].threshold = {c.own[j], 0.5f * c.own[j]};
        std::vector<float> previous = {2.0f, 1.0f};  // the last window of the block before
        frontend::LimitShortWindows(windows, previous, c.chained);
        for (int j = 0; j < 3; ++j) {
            EXPECT_FLOAT_EQ(windows[j].threshold[0], c.limited[j]) << "window " << j;
            EXPECT_FLOAT_EQ(windows[j].threshold[1], 0.5f * c.limited[j]) << "window " << j;
        }
        EXPECT_EQ(previous, (std::vector<float>{c.own[2], 0.5f * c.own[2]}));
    }
}

// The model's FFT window sits on the block: a tone switched on in silence raises no block's
// allowed noise before it reaches that block's lines (noise allowed ahead of the signal would be
// pre-echo). LOW has no pre-echo control, so thresholds follow the spectra at once.
TEST(Thresholds, RiseNoEarlierThanTheBlockItself) {
    const int rate = 44100;
    for (int onset : {576 * 6 + 400, 576 * 6 + 100, 576 * 7 - 10}) {
        SCOPED_TRACE(testing::Message() << "tone from sample " << onset);
        std::vector<float> pcm(576 * 14, 0.0f);
        const auto tone = signals::Sine(576 * 14 - onset, 200.0, rate, 1000.0);
        std::copy(tone.begin(), tone.end(), pcm.begin() + onset);
        const auto out = Analyse(Config(rate, 1, Preset::Low), pcm);
        const int band = BandOf(200.0, rate);
        const float steady = out[12].lr[0].enLong[band];
        int firstEnergy = -1, firstThreshold = -1;
        for (int b = 0; b < static_cast<int>(out.size()); ++b) {
            ASSERT_EQ(out[b].lr[0].blockType, NORM_TYPE);
            if (firstEnergy < 0 && out[b].lr[0].enLong[band] > 0.01f * steady) firstEnergy = b;
            if (firstThreshold < 0 && Db(out[b].lr[0].thrLong[band] / AthBand(band, rate)) > 3.0) firstThreshold = b;
        }
        ASSERT_GE(firstEnergy, 0);
        EXPECT_GE(firstThreshold, firstEnergy);
        EXPECT_LE(firstThreshold, firstEnergy + 1);
    }
}

// The model sees the coded signal: a tone the lowpass removes masks nothing below the cut.
TEST(Thresholds, AToneAboveTheLowpassMasksNothing) {
    const int rate = 44100;
    const auto tone = signals::Sine(576 * 12, 17500.0, rate, 20000.0);
    auto open = Config(rate, 1), cut = Config(rate, 1);
    cut.lowpassHz = 16000.0f;
    const auto a = Analyse(open, tone), b = Analyse(cut, tone);
    const int band = BandOf(15000.0, rate);
    for (std::size_t g = 4; g < a.size(); ++g) {
        EXPECT_GT(Db(a[g].lr[0].thrLong[band] / AthBand(band, rate)), 10.0) << "granule " << g;
        EXPECT_NEAR(Db(b[g].lr[0].thrLong[band] / AthBand(band, rate)), 0.0, 0.5) << "granule " << g;
    }
}
