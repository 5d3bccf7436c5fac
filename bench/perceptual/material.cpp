/*
 * Builds a repeatable set of test signals at 44.1 kHz stereo and finds attacks in a mono signal.
 * The generators here work in floating point, one vector per channel, and end in FromChannels,
 * which interleaves and quantises. Onsets works apart from them, on block energies.
 */
#include "material.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace perceptual {
namespace {

using stream_test::Pcm;
constexpr int kRate = 44100;

// The length comes from the left channel, so the right one must be at least as long. Overshoot
// saturates: 1.2 becomes 39320 and is clamped to 32767.
Pcm FromChannels(const std::vector<double> &left, const std::vector<double> &right) {
    Pcm p;
    p.rate = kRate;
    p.channels = 2;
    p.values.resize(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        p.values[2 * i] = static_cast<std::int16_t>(std::clamp(std::lround(left[i] * 32767.0), -32768L, 32767L));
        p.values[2 * i + 1] = static_cast<std::int16_t>(std::clamp(std::lround(right[i] * 32767.0), -32768L, 32767L));
    }
    return p;
}

// Notes of `partials` harmonics (amplitude 1/k^tilt) with a soft attack and a slow decay, a new
// note every half second, alternating between the channels' sides.
Pcm Tones(double seconds, int partials, double tilt) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> l(n, 0.0), r(n, 0.0);
    const double notes[] = {440.0, 659.3, 523.3, 880.0, 392.0, 1318.5, 587.3, 2093.0};
    const auto noteLength = static_cast<std::size_t>(0.5 * kRate);
    for (std::size_t start = 0, k = 0; start < n; start += noteLength, ++k) {
        const double f0 = notes[k % std::size(notes)];
        const double pan = (k % 2) ? 0.7 : 0.3;
        // A note sounds for two note lengths, one second, while the next begins after half a
        // second. From the second note on, two therefore overlap, which is why the samples are
        // added and not assigned.
        for (std::size_t i = start; i < std::min(n, start + 2 * noteLength); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            // The 20 ms ramp avoids a click at the start of the note.
            const double env = std::min(1.0, t / 0.02) * std::exp(-t * 2.0);
            double v = 0;
            // Partials stop below 19845 Hz, short of the Nyquist limit, so none alias. The 2093 Hz
            // note gets 9 of 24 requested partials, as the tenth would lie at 20930 Hz.
            for (int h = 1; h <= partials && f0 * h < 0.45 * kRate; ++h)
                v += std::sin(2 * std::numbers::pi * f0 * h * t) / std::pow(h, tilt);
            v *= 0.2 * env;
            l[i] += v * (1 - pan);
            r[i] += v * pan;
        }
    }
    return FromChannels(l, r);
}

// Pink noise (a sum of first-order filters over white noise), about -18 dBFS RMS, the channels
// partly correlated.
Pcm PinkNoise(double seconds, unsigned seed) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    // Both channels draw from one generator in turn, the first completely before the second, so
    // they are independent until the mix below.
    std::vector<double> ch[2];
    for (auto &c : ch) {
        c.resize(n);
        double b0 = 0, b1 = 0, b2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = white(rng);
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            c[i] = (b0 + b1 + b2 + w * 0.1848) * 0.035;
        }
    }
    std::vector<double> l(n), r(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The symmetric mix gives both sides equal power and a correlation of about 0.47, from
        // 0.32 / 0.68.
        l[i] = 0.8 * ch[0][i] + 0.2 * ch[1][i];
        r[i] = 0.2 * ch[0][i] + 0.8 * ch[1][i];
    }
    return FromChannels(l, r);
}

}  // namespace

// The fixed seeds give the same items on each call with the same length.
std::vector<Item> Material(double seconds) {
    using namespace stream_test;
    return {
        {"music A", MusicLike(kRate, 2, seconds, 11)},
        {"music B", MusicLike(kRate, 2, seconds, 29)},
        {"castanets", Castanets(kRate, 2, seconds, 0.37, 5)},
        {"pure tones", Tones(seconds, 1, 1.0)},
        {"harmonic tones", Tones(seconds, 24, 1.0)},
        {"speech", SpeechLike(kRate, 2, seconds, 3)},
        {"pink noise", PinkNoise(seconds, 17)},
    };
}

// Compares each block of 256 samples with the mean energy of the eight before it. A reported onset
// is the start of its block, so an attack at sample 10000 may be reported as 9984. The first 2048
// samples serve only as history, and an incomplete last block is ignored.
std::vector<std::size_t> Onsets(const std::vector<double> &mono) {
    constexpr std::size_t kBlock = 256, kHistory = 8;
    const double refractory = 0.1 * kRate;
    std::vector<double> e(mono.size() / kBlock, 0.0);
    for (std::size_t b = 0; b < e.size(); ++b)
        for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) e[b] += mono[i] * mono[i];
    std::vector<std::size_t> out;
    // The threshold is a mean square of -45 dB times the block length, about 0.0081, because e
    // holds sums and not means.
    const double loud = kBlock * std::pow(10.0, -45.0 / 10.0);
    for (std::size_t b = kHistory; b < e.size(); ++b) {
        double before = 0;
        for (std::size_t k = b - kHistory; k < b; ++k) before += e[k];
        before /= kHistory;
        const std::size_t at = b * kBlock;
        // A block must be loud, exceed its history by 10 dB, and lie more than 0.1 s, 4410
        // samples, after the last onset, so one attack is not reported repeatedly. The empty test
        // must precede the call to back.
        if (e[b] > loud && e[b] > 10.0 * before &&
            (out.empty() || static_cast<double>(at - out.back()) > refractory))
            out.push_back(at);
    }
    return out;
}

}  // namespace perceptual
