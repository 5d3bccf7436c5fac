// Long benchmark sources of every kind, written a minute at a time so that an hour of audio
// never sits in memory: the same stereo music (in 16-bit LSB units) as FLAC, Ogg Vorbis,
// Opus, AIFF, A-law WAVE, MP3 (of our own encoder library) and WavPack, and made into 5.1 FLAC.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Gives the stereo frames from Offset on, interleaved, in units of a 16-bit LSB.
using TMusic = std::function<std::vector<double>(std::size_t Frames, std::size_t Offset)>;

enum class TSourceKind { Flac, Vorbis, Opus, Aiff, ALawWave, Flac51, Mp3, WavPack };
const char *SourceKindName(TSourceKind Kind);

void WriteSource(TSourceKind Kind, const std::string &Name, double Minutes, std::uint32_t Rate,
                 const TMusic &Music);
