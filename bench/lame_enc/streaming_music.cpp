/*
 * Synthesises an endless signal one frame at a time from eight rotating oscillators, a decaying
 * envelope and a noise generator. NextBeat retunes the oscillators and restarts both decays; Fill
 * calls it at beat boundaries and advances everything else. All state lives in the object, so
 * consecutive Fill calls continue the signal without a seam.
 */
#include "streaming_music.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bench {

StreamingMusic::StreamingMusic(int rate, int channels)
    : rate_(rate), channels_(channels), beatLength_(rate / 2) {
    NextBeat();
}

// A linear congruential generator that relies on unsigned wraparound. The low 8 bits are dropped,
// and the remaining 24, divided by 2^23, give values from -1 up to just below 1. The fixed seed
// makes each instance produce the same sequence.
double StreamingMusic::Noise() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return static_cast<double>(seed_ >> 8) / 8388608.0 - 1.0;
}

void StreamingMusic::NextBeat() {
    const double roots[] = {220.0, 174.61, 261.63, 196.0};
    const double ratios[] = {1.0, 1.2599, 1.4983, 0.5};
    // The root holds for two beats: beats 0 and 1 use 220 Hz, beats 2 and 3 use 174.61 Hz, and the
    // cycle repeats after eight.
    const double root = roots[(beat_ / 2) % 4];
    for (int n = 0; n < 4; ++n) {
        for (int h = 0; h < 2; ++h) {  // fundamental and second harmonic
            Osc &o = osc_[n * 2 + h];
            const double w = 2 * std::numbers::pi * root * ratios[n] * (h + 1) / rate_;
            o.cr = std::cos(w);
            o.ci = std::sin(w);
            o.re = 1;
            o.im = 0;
            o.gain = (n == 3 ? 0.35 : 0.2) / (h + 1);
        }
    }
    env_ = 1.0;
    hit_ = 0.3;
    hitDecay_ = std::exp(-40.0 / rate_);
    ++beat_;
}

void StreamingMusic::Fill(std::span<std::int16_t> out) {
    const double decay = std::exp(-2.0 / rate_);
    for (std::size_t i = 0; i + static_cast<std::size_t>(channels_) <= out.size(); i += channels_, ++frame_) {
        // The constructor has already started the first beat, so frame 0 must not start another.
        if (frame_ % beatLength_ == 0 && frame_ > 0) NextBeat();
        double left = 0, right = 0;
        for (int k = 0; k < 8; ++k) {
            Osc &o = osc_[k];
            // Rotating (re, im) by a fixed angle yields the next sine sample without calling sin.
            // The new real part waits in a local because the imaginary part still needs the old
            // one.
            const double re = o.re * o.cr - o.im * o.ci;
            o.im = o.re * o.ci + o.im * o.cr;
            o.re = re;
            const double pan = (k % 4) / 3.0;
            left += o.gain * o.im * (1 - pan);
            right += o.gain * o.im * pan;
        }
        env_ *= decay;
        hit_ *= hitDecay_;
        const double n = Noise(), bright = n - prevNoise_;
        prevNoise_ = n;
        // The hit is common to both sides, while the bright noise has opposite signs, so it widens
        // the stereo image and cancels in the mono mix.
        left = left * env_ + hit_ * n + 0.02 * bright;
        right = right * env_ + hit_ * n - 0.02 * bright;
        auto clip = [](double v) {
            return static_cast<std::int16_t>(std::clamp(v * 20000.0, -32768.0, 32767.0));
        };
        if (channels_ == 1) {
            out[i] = clip(0.5 * (left + right));
        } else {
            out[i] = clip(left);
            out[i + 1] = clip(right);
        }
    }
}

}  // namespace bench
