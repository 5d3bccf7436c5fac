// What each position of the window's combo boxes stands for in the encoder's settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "LameCoder.h"

inline constexpr std::array<std::uint32_t, 4> SampleRateValues{48000, 44100, 32000, 22050};
inline constexpr std::array<std::uint32_t, 4> MaxBitrateValues{320, 256, 192, 160};
inline constexpr std::array<std::uint32_t, 7> BitrateValues{320, 256, 192, 160, 128, 96, 48};
// The list reads best first, which is not the order of MPEG_QUALITY.
inline constexpr std::array<MPEG_QUALITY, 4> QualityValues{HIGH_QUALITY, NORMAL_QUALITY, LOW_QUALITY,
                                                           VOICE_QUALITY};
inline constexpr std::array<TLameMode, 4> ModeValues{STEREO, JSTEREO, DUALCHANNEL, MONO};

// The value at a list position; none for -1 (no selection) or any position the list lacks.
template <typename T, std::size_t N>
constexpr std::optional<T> ValueAt(const std::array<T, N> &Values, int Position) {
    if (Position < 0 || static_cast<std::size_t>(Position) >= N) return std::nullopt;
    return Values[static_cast<std::size_t>(Position)];
}
