// Test signals made in code: interleaved 16-bit PCM, deterministic for a given seed.
#pragma once

#include <cstdint>
#include <vector>

namespace stream_test {

struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<std::int16_t> values;  // interleaved
    std::size_t Frames() const { return values.size() / static_cast<std::size_t>(channels); }
    double Seconds() const { return static_cast<double>(Frames()) / rate; }
};

Pcm Silence(int rate, int channels, double seconds);
Pcm Dc(int rate, int channels, double seconds, std::int16_t value);
// amplitude as a fraction of full scale (1.0 = 32767)
Pcm Sine(int rate, int channels, double seconds, double hz, double amplitude);
Pcm Chord(int rate, int channels, double seconds, std::vector<double> hz, double amplitude);
Pcm WhiteNoise(int rate, int channels, double seconds, double amplitude, unsigned seed);
// noise with equal energy per octave (independent per channel), peak `amplitude`
Pcm PinkNoise(int rate, int channels, double seconds, double amplitude, unsigned seed);
// noise `gain` times louder than full scale, clipped to the 16-bit range
Pcm ClippedNoise(int rate, int channels, double seconds, double gain, unsigned seed);
// every value uniformly random over the whole 16-bit range
Pcm RandomValues(int rate, int channels, double seconds, unsigned seed);
// amplitude as for Sine; 1.0 and above: the whole 16-bit range (32767 / -32768)
Pcm Square(int rate, int channels, double seconds, double hz, double amplitude = 1.0);
// one full-scale sample at `atSample` in silence
Pcm Click(int rate, int channels, double seconds, std::size_t atSample);
// castanet-like attacks: short decaying noise bursts on silence, every `period` seconds
Pcm Castanets(int rate, int channels, double seconds, double period, unsigned seed);
// onsets (in sample frames) of the attacks of Castanets() with the same arguments
std::vector<std::size_t> CastanetOnsets(int rate, double seconds, double period);
// chords of harmonic notes changing twice a second, a kick drum with its click, hi-hats and
// noise swells; voices panned differently so the two channels differ
Pcm MusicLike(int rate, int channels, double seconds, unsigned seed);
// pulse trains with a gliding pitch through formant resonators, in syllables with pauses
Pcm SpeechLike(int rate, int channels, double seconds, unsigned seed);

}  // namespace stream_test
