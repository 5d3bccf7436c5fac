// The filter bank's fast stages against their direct forms, and the whole hybrid filter bank
// through a reference decoder.
#include <gtest/gtest.h>

#include <random>

#include "fft.h"
#include "mdct.h"
#include "polyphase.h"
#include "spectrum.h"
#include "reference.h"
#include "signals.h"
#include "tables/tables.h"
#include "transform.h"

using namespace lame_enc;
using namespace lame_enc::frontend;

TEST(PolyphaseAnalysis, MatchesTheDirectFormOnRandomInput) {
    // Each run draws a new seed; the trace prints it on failure, and putting that value here
    // repeats the run.
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> sample(-32768.0f, 32767.0f);
    PolyphaseAnalysis fast;
    std::array<double, 512> x{};  // newest first
    std::vector<double> ref, got;
    // Four granules check more than one call: the 512-sample history has to carry over from each
    // granule to the next.
    for (int g = 0; g < 4; ++g) {
        std::vector<float> pcm(576);
        for (auto &s : pcm) s = sample(rng);
        SubbandGranule out;
        fast.Granule(pcm.data(), out);
        for (int t = 0; t < 18; ++t) {
            // Moves the history 32 places towards the old end. Going from the top down reads each
            // sample before it is overwritten.
            for (int i = 511; i >= 32; --i) x[i] = x[i - 32];
            // The newest sample must land at x[0]: j = 31 goes there, j = 0 to x[31].
            for (int j = 0; j < 32; ++j) x[31 - j] = pcm[32 * t + j] / 32768.0;
            const auto s = reference::AnalysisStep(x);
            for (int k = 0; k < 32; ++k) {
                ref.push_back(s[k]);
                got.push_back(out[t][k]);
            }
        }
    }
    // 110 dB allows an error of about 3 millionths of the amplitude, room for float rounding but
    // not for a wrong coefficient of any size that matters.
    EXPECT_GT(signals::SnrDb(ref, got), 110.0);
}

TEST(PolyphaseAnalysis, PutsASineInItsSubband) {
    struct Case {
        double hz;
        int subband;
    };
    // Subband k covers k * 689 Hz .. (k + 1) * 689 Hz at 44.1 kHz.
    for (const Case c : {Case{1000.0, 1}, Case{5000.0, 7}, Case{15000.0, 21}, Case{300.0, 0}}) {
        SCOPED_TRACE(c.hz);
        const auto pcm = signals::Sine(576 * 4, c.hz, 44100, 20000.0);
        PolyphaseAnalysis bank;
        std::array<double, 32> energy{};
        SubbandGranule out;
        for (int g = 0; g < 4; ++g) {
            bank.Granule(pcm.data() + 576 * g, out);
            // The first granule is left out because the filter is still filling from silence, and
            // that onset spreads energy over other subbands.
            if (g > 0)
                for (int t = 0; t < 18; ++t)
                    for (int k = 0; k < 32; ++k) energy[k] += out[t][k] * out[t][k];
        }
        double total = 0.0;
        for (double e : energy) total += e;
        // Neighbouring subbands overlap, so a little of the tone's energy may fall outside its own
        // band.
        EXPECT_GT(energy[c.subband] / total, 0.95);
    }
}

TEST(Mdct, MatchesTheDirectCosineSumForEveryBlockType) {
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Mdct fast;
    for (BlockType type : {NORM_TYPE, START_TYPE, SHORT_TYPE, STOP_TYPE}) {
        SCOPED_TRACE(static_cast<int>(type));
        // The lists start afresh for each block type, so a poor result for one cannot hide in the
        // average of the others.
        std::vector<double> ref, got;
        for (int trial = 0; trial < 4; ++trial) {
            MdctInput z;
            for (auto &row : z)
                for (auto &v : row) v = value(rng);
            float longOut[576], shortOut[3][192];
            if (type == SHORT_TYPE)
                fast.Short(z, shortOut);
            else
                fast.Long(z, type, longOut);
            for (int k = 0; k < 32; ++k) {
                double column[36];
                // The input is stored by time first, while the direct form wants the 36 time
                // samples of one subband in a row.
                for (int n = 0; n < 36; ++n) column[n] = z[n][k];
                if (type == SHORT_TYPE) {
                    const auto r = reference::ShortMdct(column);
                    for (int j = 0; j < 3; ++j)
                        for (int i = 0; i < 6; ++i) {
                            ref.push_back(r[j][i]);
                            got.push_back(shortOut[j][6 * k + i]);
                        }
                } else {
                    const auto r = reference::LongMdct(column, type);
                    for (int i = 0; i < 18; ++i) {
                        ref.push_back(r[i]);
                        got.push_back(longOut[18 * k + i]);
                    }
                }
            }
        }
        EXPECT_GT(signals::SnrDb(ref, got), 110.0);
    }
}

// Polyphase analysis, MDCT and alias reduction, then the reference decoder: the input returns,
// 1057 samples later, through every window transition.
TEST(HybridFilterBank, RoundTripsThroughAReferenceDecoderAcrossBlockTransitions) {
    const auto &sfb = tables::SfbForRate(44100);
    const Lowpass none(44100, 0.0f);
    const GranuleTransform transform(sfb, none);
    // Holds all four block types, two short blocks in a row and a stop followed directly by a
    // start. The order must stay legal, since the overlapping halves of neighbouring windows only
    // cancel their aliasing when their shapes match.
    const BlockType sequence[] = {NORM_TYPE, NORM_TYPE, START_TYPE, SHORT_TYPE, SHORT_TYPE, STOP_TYPE,
                                  START_TYPE, SHORT_TYPE, STOP_TYPE, NORM_TYPE, NORM_TYPE, NORM_TYPE};
    const int granules = std::size(sequence);
    const auto pcm = signals::Music(576 * granules, 44100, 7);
    int bounds[14];
    for (int i = 0; i < 14; ++i) bounds[i] = sfb.shortBounds[i];

    PolyphaseAnalysis bank;
    // Zeroed, so the first block overlaps with silence.
    SubbandGranule previous{}, current{};
    reference::Decoder decoder;
    std::vector<double> decoded;
    for (int g = 0; g < granules; ++g) {
        bank.Granule(pcm.data() + 576 * g, current);
        float xr[576];
        // Each block spans 36 samples per subband, 18 from the previous granule and 18 from the
        // current one. The decoder must be given the same block type to choose the matching
        // window.
        transform.Run(previous, current, sequence[g], xr);
        decoder.Granule(xr, sequence[g], bounds, decoded);
        // Must follow the transform, which still needs the older granule.
        previous = current;
    }
    constexpr int kDelay = 1057;
    std::vector<double> ref, got;
    // Compares decoded[1057] with pcm[0] and so on; what the decoder puts out before that has no
    // input sample to match.
    for (int n = kDelay; n < 576 * granules; ++n) {
        ref.push_back(pcm[n - kDelay] / 32768.0);
        got.push_back(decoded[n]);
    }
    // The standard window itself limits the reconstruction to about 85-95 dB, by signal.
    EXPECT_GT(signals::SnrDb(ref, got), 80.0);
}

TEST(RealFft, MatchesTheDirectTransform) {
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // These lengths give 128 and 512 bins, the sizes of the short and long spectra in the test
    // below.
    for (int n : {256, 1024}) {
        SCOPED_TRACE(n);
        RealFft fft(n);
        std::vector<float> x(n), re(n / 2), im(n / 2);
        for (auto &v : x) v = value(rng);
        fft.Forward(x.data(), re.data(), im.data());
        std::vector<double> ref, got;
        // Real input makes the upper half of the spectrum a mirror of the lower, so only bins 0 to
        // n / 2 - 1 are compared.
        for (int k = 0; k < n / 2; ++k) {
            double r = 0.0, i = 0.0;
            for (int t = 0; t < n; ++t) {
                // Subtracting the sine terms sets the sign convention, a negative exponent; a
                // transform with the opposite sign would fail on the imaginary parts.
                r += x[t] * std::cos(2.0 * std::numbers::pi * t * k / n);
                i -= x[t] * std::sin(2.0 * std::numbers::pi * t * k / n);
            }
            ref.insert(ref.end(), {r, i});
            got.insert(got.end(), {re[k], im[k]});
        }
        EXPECT_GT(signals::SnrDb(ref, got), 110.0);
    }
}

// The model's spectra share the scale of xr: a full-scale sine has energy 1 over the bins.
TEST(SpectrumAnalyser, GivesAFullScaleSineAnEnergyOfOne) {
    const Lowpass none(44100, 0.0f);
    SpectrumAnalyser analyser(44100, none);
    // The tones need not sit on a bin: 440 Hz is at bin 10.2 of the long transform. Summing over
    // all bins collects the energy however the window spreads it.
    for (double hz : {440.0, 1234.5, 9000.0, 17000.0}) {
        SCOPED_TRACE(hz);
        const auto sine = signals::Sine(1024, hz, 44100, 1.0, 0.3);
        LongSpectrum l;
        analyser.Long(sine.data(), l);
        double e = 0.0;
        for (int k = 0; k < 512; ++k) e += l.re[k] * l.re[k] + l.im[k] * l.im[k];
        EXPECT_NEAR(10.0 * std::log10(e), 0.0, 0.05);
        ShortSpectra s;
        analyser.Short(sine.data(), s);
        for (int j = 0; j < 3; ++j) {
            double es = 0.0;
            for (int k = 0; k < 128; ++k) es += s.re[j][k] * s.re[j][k] + s.im[j][k] * s.im[j][k];
            // The tolerance is wider than for the long window because 256 samples hold only about
            // 2.6 periods of 440 Hz, so the energy depends more on the phase.
            EXPECT_NEAR(10.0 * std::log10(es), 0.0, 0.2) << "short window " << j;
        }
    }
}
