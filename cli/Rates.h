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

// "a, b, c and d"
std::string ListOf(std::span<const std::uint32_t> Values);
