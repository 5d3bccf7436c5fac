// Music-like PCM made on the fly, chunk by chunk, for encodes longer than memory should hold:
// harmonic chords that change every half second, decaying noise hits, stereo panning.
// No allocation after construction.
#pragma once

#include <cstdint>
#include <span>

namespace bench {

class StreamingMusic {
public:
    StreamingMusic(int rate, int channels);
    // fills `out` (interleaved, whole sample frames)
    void Fill(std::span<std::int16_t> out);

private:
    struct Osc {
        double re = 1, im = 0, cr = 1, ci = 0, gain = 0;
    };
    void NextBeat();
    double Noise();

    int rate_, channels_;
    long long frame_ = 0;
    long long beatLength_;
    int beat_ = 0;
    Osc osc_[8];
    double env_ = 0, hit_ = 0, hitDecay_ = 0, prevNoise_ = 0;
    std::uint32_t seed_ = 12345;
};

}  // namespace bench
