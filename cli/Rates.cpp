/*
 * Answers questions about sample rates and bit rates from small constant tables. Mp3RateFor moves
 * a source's rate to one an MP3 can have, and CarriedBitrate moves a wanted bit rate to one the
 * stream's sample rate can carry. The spans handed out view the tables themselves and stay valid
 * for the whole run.
 */
#include "Rates.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {
// Must stay ascending: lower_bound, front and back depend on it.
constexpr std::array<std::uint32_t, 6> Rates = {16000, 22050, 24000, 32000, 44100, 48000};
constexpr std::array<std::uint32_t, 14> Mpeg1 = {32,  40,  48,  56,  64,  80,  96,
                                                 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<std::uint32_t, 14> Mpeg2 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<std::uint32_t, 18> Either = {8,  16,  24,  32,  40,  48,  56,  64,  80,
                                                  96, 112, 128, 144, 160, 192, 224, 256, 320};
}  // namespace

std::span<const std::uint32_t> SampleRates() { return Rates; }
bool IsSampleRate(std::uint32_t Hz) { return std::ranges::find(Rates, Hz) != Rates.end(); }

std::uint32_t Mp3RateFor(std::uint32_t SourceRate) {
    // The first rate not below the source's: 11025 gives 16000, 37800 gives 44100; 96000 finds
    // none and gets 48000.
    const auto It = std::ranges::lower_bound(Rates, SourceRate);
    return It == Rates.end() ? Rates.back() : *It;
}

std::uint32_t DefaultBitrate(std::uint32_t SourceRate, int Channels, bool Voice) {
    // 0 stands for no per-channel rule: 192 then holds whatever the channel count.
    const std::uint32_t PerChannel = Voice && SourceRate < Rates.front()    ? 16
                                     : Voice && SourceRate == Rates.front() ? 32
                                     : SourceRate < Rates.front()           ? 32
                                                                            : 0;
    if (PerChannel == 0) return 192;
    return Channels == 1 ? PerChannel : 2 * PerChannel;
}

std::span<const std::uint32_t> AnyBitrates() { return Either; }
bool IsAnyBitrate(std::uint32_t Kbps) { return std::ranges::find(Either, Kbps) != Either.end(); }

std::uint32_t CarriedBitrate(std::uint32_t SampleRate, std::uint32_t Kbps) {
    const auto &Table = SampleRate >= 32000 ? Mpeg1 : Mpeg2;
    std::uint32_t Best = Table.front();
    auto Distance = [&](std::uint32_t V) { return V > Kbps ? V - Kbps : Kbps - V; };
    // The strict comparison over ascending values keeps the lower at a tie: 144 at 44100 Hz is 16
    // from both 128 and 160 and gives 128.
    for (const std::uint32_t V : Table)
        if (Distance(V) < Distance(Best)) Best = V;
    return Best;
}

std::string ListOf(std::span<const std::uint32_t> Values) {
    std::string Text;
    for (std::size_t i = 0; i < Values.size(); ++i) {
        if (i > 0) Text += i + 1 == Values.size() ? " and " : ", ";
        Text += std::to_string(Values[i]);
    }
    return Text;
}
