// The rates an MP3 stream can have, and where the library moves a bit rate that the stream's
// sample rate cannot carry.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The six sample rates of MPEG-1 (32000, 44100, 48000) and MPEG-2 (16000, 22050, 24000).
std::span<const std::uint32_t> SampleRates();
bool IsSampleRate(std::uint32_t Hz);

// Every Layer III bit rate of either version, ascending.
std::span<const std::uint32_t> AnyBitrates();
bool IsAnyBitrate(std::uint32_t Kbps);

// The bit rate a stream at this sample rate is written with: the nearest its version has,
// the lower of two at the same distance (as the library chooses).
std::uint32_t CarriedBitrate(std::uint32_t SampleRate, std::uint32_t Kbps);

// The MP3 rate for a source whose own rate is none of the six: the lowest above it, and the
// highest (48000) above them all. A rate of the six is its own.
std::uint32_t Mp3RateFor(std::uint32_t SourceRate);

// The default bit rate: 192 kbit/s, but for a source below 16 kHz (speech, telephony), made
// a 16 kHz MP3, 32 kbit/s for one channel and 64 for two. With the voice preset, for speech of
// 8 to 16 kHz, half that: below 16 kHz 16 kbit/s for one channel and 32 for two, which keep
// the band to 4 kHz within 1 dB; at 16 kHz 32 and 64, which keep it to 7.6 kHz.
std::uint32_t DefaultBitrate(std::uint32_t SourceRate, int Channels, bool Voice = false);

// "a, b, c and d"
std::string ListOf(std::span<const std::uint32_t> Values);
