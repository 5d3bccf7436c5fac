// ReplayGain 2.0: EBU R128 loudness of the values a file is encoded from, at the MP3's rate
// (at the source's when the MP3's is higher), and the gain to -18 LUFS with the true peak. An
// album's loudness is gated over the blocks of all its files, so each file keeps its blocks as
// a histogram that can travel from a worker process to the parent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Loudness of the 400 ms gating blocks above the absolute gate (-70 LUFS), in hundredths of
// an LU, and how many blocks had it.
using BlockHistogram = std::map<int, std::uint64_t>;

struct Loudness {
    double Integrated = 0;  // LUFS; -infinity when every block is below the absolute gate
    double Peak = 0;        // true peak, linear (1.0 = full scale)
    BlockHistogram Blocks;

    bool Silent() const;
};

// Measures in the encoding's own thread: a thread beside it cost more processor time than the
// measuring (hand-overs, caches), and with a job on every processor that is what counts.
class LoudnessMeter {
public:
    // Channels: 1 or 2; values come at SourceRate; for a lower Mp3Rate they are resampled to
    // it, as the encoder library does, before they are measured.
    LoudnessMeter(int Channels, std::uint32_t SourceRate, std::uint32_t Mp3Rate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    void Add(const std::int16_t *Values, std::size_t Count);
    Loudness Finish();

private:
    struct State;
    std::unique_ptr<State> FState;
};

constexpr double ReferenceLoudness = -18.0;  // LUFS, ReplayGain 2.0

// "-6.52 dB" and "0.988153", as players read REPLAYGAIN_* values.
std::string GainText(double Lufs);
std::string PeakText(double Peak);

// The loudness of the files together, gated as one programme (-infinity when silent).
double AlbumLoudness(const std::vector<const BlockHistogram *> &Files);

// One line of text and back, for a worker's report to its parent.
std::string LoudnessText(const Loudness &L);
Loudness ParseLoudness(const std::string &Text);
