/*
 * Builds deterministic 16-bit PCM in memory. The plain signals fill a zeroed buffer directly,
 * sample by sample, while the layered ones add voices into a floating-point accumulator that is
 * scaled and rounded once at the end. In those mixed signals the gains matter only relative to
 * each other, because the finished mix is brought to a fixed peak. Each random signal owns a
 * generator seeded from its argument, so the order in which numbers are drawn is part of the
 * result: moving or adding a draw changes what follows it.
 */
#include "signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace stream_test {
namespace {

constexpr double kFull = 32767.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Rounds to whole frames before multiplying by the channel count, so the interleaved buffer never
// ends in a partial frame. Half a second at 11025 Hz is 5512.5, giving 5513 frames and 11026
// stereo values.
Pcm Blank(int rate, int channels, double seconds) {
    Pcm p;
    p.rate = rate;
    p.channels = channels;
    p.values.assign(static_cast<std::size_t>(std::llround(seconds * rate)) * channels, 0);
    return p;
}

// Saturates instead of wrapping: 40000.0 becomes 32767, where a bare cast could flip the sign.
std::int16_t Clip(double v) { return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

// Mixes a float signal per channel into the PCM, converting once at the end.
class Mixer {
public:
    Mixer(int rate, int channels, double seconds)
        : pcm_(Blank(rate, channels, seconds)), acc_(pcm_.values.size(), 0.0) {}
    std::size_t Frames() const { return pcm_.Frames(); }
    int Rate() const { return pcm_.rate; }
    int Channels() const { return pcm_.channels; }
    // pan 0 = left only, 1 = right only; mono ignores it
    void Add(std::size_t frame, double v, double pan) {
        // Voices may run past the end of the signal; their tails are dropped here, so callers need
        // not trim lengths.
        if (frame >= Frames()) return;
        if (pcm_.channels == 1) {
            acc_[frame] += v;
            return;
        }
        // Constant-power panning: the squares of the two gains sum to 1, and pan 0.5 gives each
        // side about 0.707. The indexing assumes exactly two channels.
        acc_[2 * frame] += v * std::cos(pan * std::numbers::pi / 2);
        acc_[2 * frame + 1] += v * std::sin(pan * std::numbers::pi / 2);
    }
    // Scales the loudest accumulated sample to `peak`; with a top of 2.0 and a peak of 0.5 the
    // scale is 8191.75. The tiny starting value of `top` avoids dividing by zero when nothing was
    // added. The buffer is moved out, so call this once, last.
    Pcm Finish(double peak) {
        double top = 1e-9;
        for (double v : acc_) top = std::max(top, std::abs(v));
        const double scale = peak * kFull / top;
        for (std::size_t i = 0; i < acc_.size(); ++i) pcm_.values[i] = Clip(acc_[i] * scale);
        return std::move(pcm_);
    }

private:
    // Must stay declared before acc_, whose initial size is read from it.
    Pcm pcm_;
    std::vector<double> acc_;
};

// A plucked harmonic note: harmonics falling off with order, exponential decay.
void AddNote(Mixer &m, std::size_t start, std::size_t length, double hz, double gain, double pan) {
    const double nyquist = m.Rate() / 2.0;
    for (std::size_t t = 0; t < length; ++t) {
        const double time = static_cast<double>(t) / m.Rate();
        // A 5 ms linear attack (time * 200 reaches 1 at 0.005 s) starts the note from zero, since
        // the harmonics' phase offsets make their sum nonzero at time 0.
        const double env = std::exp(-2.5 * time) * std::min(1.0, time * 200.0);
        double v = 0;
        // Stops below 90% of Nyquist so that no harmonic aliases; at 44100 Hz the limit is 19845
        // Hz.
        for (int h = 1; h <= 12 && h * hz < nyquist * 0.9; ++h)
            v += std::sin(kTwoPi * hz * h * time + h) / (h * h * 0.5 + 0.5);
        m.Add(start + t, gain * env * v, pan);
    }
}

// A decaying noise burst, optionally high-passed (a crude cymbal or castanet).
void AddBurst(Mixer &m, std::mt19937 &rng, std::size_t start, double decayPerSecond, double gain, double pan,
              bool highPass) {
    std::normal_distribution<double> n(0.0, 1.0);
    // Ends after five time constants, when the envelope is down to about 0.7%. A decay of 400
    // lasts 12.5 ms, one of 8 lasts 0.625 s.
    const auto length = static_cast<std::size_t>(m.Rate() * 5.0 / decayPerSecond);
    double prev = 0;
    for (std::size_t t = 0; t < length; ++t) {
        const double x = n(rng);
        // The difference of neighbouring samples cancels slow changes and keeps fast ones, a
        // one-tap high-pass.
        const double v = highPass ? x - prev : x;
        prev = x;
        m.Add(start + t, gain * std::exp(-decayPerSecond * t / m.Rate()) * v, pan);
    }
}

// A kick drum: a sine falling from 110 to 45 Hz under a fast decay.
void AddKick(Mixer &m, std::size_t start, double gain) {
    const auto length = static_cast<std::size_t>(m.Rate() * 0.25);
    double phase = 0;
    for (std::size_t t = 0; t < length; ++t) {
        const double time = static_cast<double>(t) / m.Rate();
        // Phase is summed step by step because the frequency changes; it is 110 Hz at the start
        // and about 48 Hz after 0.1 s.
        phase += kTwoPi * (45.0 + 65.0 * std::exp(-30.0 * time)) / m.Rate();
        m.Add(start + t, gain * std::exp(-14.0 * time) * std::sin(phase), 0.5);
    }
}

}  // namespace

Pcm Silence(int rate, int channels, double seconds) { return Blank(rate, channels, seconds); }

Pcm Dc(int rate, int channels, double seconds, std::int16_t value) {
    Pcm p = Blank(rate, channels, seconds);
    std::fill(p.values.begin(), p.values.end(), value);
    return p;
}

Pcm Sine(int rate, int channels, double seconds, double hz, double amplitude) {
    return Chord(rate, channels, seconds, {hz}, amplitude);
}

Pcm Chord(int rate, int channels, double seconds, std::vector<double> hz, double amplitude) {
    Pcm p = Blank(rate, channels, seconds);
    // Each tone gets an equal share, so even when all crests coincide the sum stays within
    // `amplitude`. `hz` must hold at least one frequency.
    const double each = amplitude * kFull / static_cast<double>(hz.size());
    for (std::size_t t = 0; t < p.Frames(); ++t) {
        double v = 0;
        for (double f : hz) v += std::sin(kTwoPi * f * static_cast<double>(t) / rate);
        for (int c = 0; c < channels; ++c) p.values[t * channels + c] = Clip(each * v);
    }
    return p;
}

Pcm WhiteNoise(int rate, int channels, double seconds, double amplitude, unsigned seed) {
    Pcm p = Blank(rate, channels, seconds);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Draws run in interleaved order, so channels differ, and the left channel of a stereo signal
    // is not the mono signal of the same seed.
    for (auto &v : p.values) v = Clip(amplitude * kFull * u(rng));
    return p;
}

Pcm PinkNoise(int rate, int channels, double seconds, double amplitude, unsigned seed) {
    Mixer m(rate, channels, seconds);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    // white noise through first-order sections spread over the band: -3 dB per octave
    constexpr double kPoles[] = {0.99886, 0.99332, 0.96900, 0.86650, 0.55000, -0.7616};
    constexpr double kGains[] = {0.0555179, 0.0750759, 0.1538520, 0.3104856, 0.5329522, -0.0168980};
    for (int ch = 0; ch < channels; ++ch) {
        double state[std::size(kPoles)] = {};
        for (std::size_t t = 0; t < m.Frames(); ++t) {
            const double w = n(rng);
            double v = 0.5362 * w;
            // Updates each section's state and adds the new value in one expression. A pole nearer
            // 1 remembers longer and so shapes lower frequencies: 0.99886 spans roughly 877
            // samples, 0.55 about two.
            for (std::size_t k = 0; k < std::size(kPoles); ++k) v += state[k] = kPoles[k] * state[k] + kGains[k] * w;
            m.Add(t, v, channels == 1 ? 0.0 : static_cast<double>(ch));
        }
    }
    return m.Finish(amplitude);
}

Pcm ClippedNoise(int rate, int channels, double seconds, double gain, unsigned seed) {
    Pcm p = Blank(rate, channels, seconds);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    // At a gain of 1 the standard deviation equals full scale, so about a third of the values
    // clip.
    for (auto &v : p.values) v = Clip(gain * kFull * n(rng));
    return p;
}

Pcm RandomValues(int rate, int channels, double seconds, unsigned seed) {
    Pcm p = Blank(rate, channels, seconds);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(-32768, 32767);
    for (auto &v : p.values) v = static_cast<std::int16_t>(u(rng));
    return p;
}

Pcm Square(int rate, int channels, double seconds, double hz, double amplitude) {
    Pcm p = Blank(rate, channels, seconds);
    // Below full scale the levels are symmetric: 0.5 gives 16384 and -16384.
    const std::int16_t high = amplitude >= 1.0 ? std::int16_t{32767} : Clip(amplitude * kFull);
    const std::int16_t low = amplitude >= 1.0 ? std::int16_t{-32768} : static_cast<std::int16_t>(-high);
    for (std::size_t t = 0; t < p.Frames(); ++t) {
        // Computed from t afresh, so no error builds up. 1000 Hz at 48000 Hz gives 24 high
        // samples, then 24 low.
        const double phase = std::fmod(hz * static_cast<double>(t) / rate, 1.0);
        const std::int16_t v = phase < 0.5 ? high : low;
        for (int c = 0; c < channels; ++c) p.values[t * channels + c] = v;
    }
    return p;
}

Pcm Click(int rate, int channels, double seconds, std::size_t atSample) {
    Pcm p = Blank(rate, channels, seconds);
    // at() throws std::out_of_range when atSample lies past the end.
    for (int c = 0; c < channels; ++c) p.values.at(atSample * channels + c) = 32767;
    return p;
}

std::vector<std::size_t> CastanetOnsets(int rate, double seconds, double period) {
    std::vector<std::size_t> onsets;
    // Starting half a period in leaves silence before the first attack, and stopping 0.05 s early
    // leaves room for the last burst. One second with a period of 0.25 gives onsets at 0.125,
    // 0.375, 0.625 and 0.875 s. `period` must be positive or the loop does not end.
    for (double t = period / 2; t < seconds - 0.05; t += period)
        onsets.push_back(static_cast<std::size_t>(t * rate));
    return onsets;
}

Pcm Castanets(int rate, int channels, double seconds, double period, unsigned seed) {
    Mixer m(rate, channels, seconds);
    std::mt19937 rng(seed);
    for (std::size_t onset : CastanetOnsets(rate, seconds, period))
        AddBurst(m, rng, onset, 400.0, 1.0, 0.5, true);
    return m.Finish(0.7);
}

Pcm MusicLike(int rate, int channels, double seconds, unsigned seed) {
    Mixer m(rate, channels, seconds);
    std::mt19937 rng(seed);
    // chord roots walk through a small progression; three notes plus a bass per chord
    const double roots[] = {220.0, 174.61, 261.63, 196.0};
    const double ratios[] = {1.0, 1.2599, 1.4983};
    const auto beat = static_cast<std::size_t>(rate / 2);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t start = 0, k = 0; start < m.Frames(); start += beat, ++k) {
        // Each root holds for two beats, so the progression repeats every eight.
        const double root = roots[(k / 2) % 4];
        // Notes last two beats but are struck on every beat, so each overlaps the next.
        for (int n = 0; n < 3; ++n) AddNote(m, start, beat * 2, root * ratios[n], 0.3, 0.2 + 0.3 * n);
        AddNote(m, start, beat, root / 2, 0.5, 0.5);
        AddKick(m, start, 0.5);
        AddBurst(m, rng, start, 200.0, 0.15, 0.5, true);                               // the kick's click
        AddBurst(m, rng, start + beat / 2, 60.0, 0.05, u(rng), true);                  // hi-hat
        if (k % 4 == 3) AddBurst(m, rng, start + beat / 4, 8.0, 0.02, u(rng), false);  // noise swell
    }
    return m.Finish(0.8);
}

Pcm SpeechLike(int rate, int channels, double seconds, unsigned seed) {
    Mixer m(rate, channels, seconds);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // vowel formants (F1, F2, F3)
    const double formants[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {300, 870, 2240}};
    const auto syllable = static_cast<std::size_t>(rate * 0.25);
    // Only whole syllables are placed, each followed by a pause a third as long; a signal of 0.25
    // s or less stays silent.
    for (std::size_t start = 0, k = 0; start + syllable < m.Frames(); start += syllable + syllable / 3, ++k) {
        const auto &f = formants[k % 4];
        double y1[3] = {}, y2[3] = {};
        double phase = 0;
        const double pitch0 = 100.0 + 60.0 * u(rng);
        for (std::size_t t = 0; t < syllable; ++t) {
            const double pitch = pitch0 * (1.0 + 0.2 * t / syllable);
            phase += pitch / rate;
            double x = 0;
            // Phase counts cycles; each wrap emits a one-sample pulse. Keeping the remainder
            // instead of resetting to zero holds the average pulse spacing to the pitch.
            if (phase >= 1.0) {
                phase -= 1.0;
                x = 1.0;
            }
            double out = 0;
            for (int r = 0; r < 3; ++r) {  // two-pole resonator per formant
                // The radius sets an 80 Hz bandwidth and stays below 1, which keeps the resonator
                // stable; at 44100 Hz it is about 0.9943.
                const double radius = std::exp(-std::numbers::pi * 80.0 / rate);
                const double a1 = 2 * radius * std::cos(kTwoPi * f[r] / rate), a2 = -radius * radius;
                const double y = x + a1 * y1[r] + a2 * y2[r];
                y2[r] = y1[r];
                y1[r] = y;
                out += y / (r + 1);
            }
            // The half-sine fades each syllable in and out, hiding the cut where the resonators
            // are restarted from zero.
            const double env = std::sin(std::numbers::pi * t / syllable);
            m.Add(start + t, out * env, 0.5);
        }
    }
    return m.Finish(0.7);
}

}  // namespace stream_test
