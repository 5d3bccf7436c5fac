// Test signals made in code, in int16 scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace signals {

inline std::vector<float> Sine(int samples, double hz, int rate, double amplitude, double phase = 0.0) {
    std::vector<float> v(samples);
    for (int n = 0; n < samples; ++n)
        v[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate + phase));
    return v;
}

// A few partials with a slow tremolo plus a little noise: busy in every band, never silent.
inline std::vector<float> Music(int samples, int rate, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<float> v(samples);
    const double partials[] = {110.0, 220.5, 331.0, 523.3, 784.0, 1318.5, 2637.0, 5274.0, 9000.0};
    for (int n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / rate;
        double s = noise(rng);
        for (int p = 0; p < 9; ++p)
            s += 2500.0 / (1 + p / 3) * std::sin(2.0 * std::numbers::pi * partials[p] * t + p) *
                 (1.0 + 0.3 * std::sin(2.0 * std::numbers::pi * (0.7 + 0.1 * p) * t));
        v[n] = static_cast<float>(s);
    }
    return v;
}

// Silence with short full-scale clicks every `spacing` samples, starting at `first`.
inline std::vector<float> Clicks(int samples, int first, int spacing, float amplitude) {
    std::vector<float> v(samples, 0.0f);
    for (int n = first; n < samples; n += spacing)
        for (int i = 0; i < 8 && n + i < samples; ++i) v[n + i] = (i & 1) ? -amplitude : amplitude;
    return v;
}

inline double SnrDb(const std::vector<double> &ref, const std::vector<double> &got) {
    double s = 0.0, e = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        s += ref[i] * ref[i];
        e += (ref[i] - got[i]) * (ref[i] - got[i]);
    }
    return 10.0 * std::log10(s / std::max(e, 1e-300));
}

}  // namespace signals
