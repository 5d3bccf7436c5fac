/*
 * Turns the channel order of a source into the gains that mix it to stereo or mono. A reader's
 * mask, or the usual order of its format, gives one speaker position per channel; DownmixGains
 * then looks each position up in Placements and lists its gains in the same channel order.
 * LayoutName counts through the same table, so a position missing there is both silent in the mix
 * and reported as unplaced. The tables are constant and the functions keep no state between calls.
 */
#include "Downmix.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

using namespace Speaker;

// The amplitude factor 1/√2, which halves the power. Applied twice it gives 0.5, the gain of the
// back and top centres below.
constexpr float Minus3dB = 0.70710678f;

struct TPlacement {
    std::uint32_t Position;
    float Left, Right;
    // Sets the LFE apart for LayoutName, which counts it after the point; the mix needs only its
    // zero gains.
    bool LowFrequency;
};

// Where each position goes in the stereo mix. Back and side surrounds alike take -3 dB on
// their own side; a centre one (front, back, top) is split at -3 dB into both, and one behind
// goes there through the surrounds, another -3 dB. Heights count as the plane below them.
constexpr std::array<TPlacement, 18> Placements = {{
    {FrontLeft, 1.0f, 0.0f, false},
    {FrontRight, 0.0f, 1.0f, false},
    {FrontCentre, Minus3dB, Minus3dB, false},
    {Lfe, 0.0f, 0.0f, true},
    {BackLeft, Minus3dB, 0.0f, false},
    {BackRight, 0.0f, Minus3dB, false},
    {FrontLeftOfCentre, 1.0f, 0.0f, false},
    {FrontRightOfCentre, 0.0f, 1.0f, false},
    {BackCentre, 0.5f, 0.5f, false},
    {SideLeft, Minus3dB, 0.0f, false},
    {SideRight, 0.0f, Minus3dB, false},
    {TopCentre, 0.5f, 0.5f, false},
    {TopFrontLeft, Minus3dB, 0.0f, false},
    {TopFrontCentre, 0.5f, 0.5f, false},
    {TopFrontRight, 0.0f, Minus3dB, false},
    {TopBackLeft, Minus3dB, 0.0f, false},
    {TopBackCentre, 0.5f, 0.5f, false},
    {TopBackRight, 0.0f, Minus3dB, false},
}};

// Null for None and for any value that is not exactly one listed bit; callers take that as a
// channel without a place.
const TPlacement *PlacementOf(std::uint32_t Position) {
    const auto P = std::ranges::find(Placements, Position, &TPlacement::Position);
    return P == Placements.end() ? nullptr : &*P;
}

// The masks of the usual layouts by channel count, from 3.
constexpr std::array<std::uint32_t, 6> WaveOrderMasks = {
    FrontLeft | FrontRight | FrontCentre,                                                     // 3.0
    FrontLeft | FrontRight | BackLeft | BackRight,                                            // quad
    FrontLeft | FrontRight | FrontCentre | BackLeft | BackRight,                              // 5.0
    FrontLeft | FrontRight | FrontCentre | Lfe | BackLeft | BackRight,                        // 5.1
    FrontLeft | FrontRight | FrontCentre | Lfe | BackCentre | SideLeft | SideRight,           // 6.1
    FrontLeft | FrontRight | FrontCentre | Lfe | BackLeft | BackRight | SideLeft | SideRight  // 7.1
};

// Indexed by the channel count less 3, like WaveOrderMasks. The vectors are filled at program
// start, so static initialisers of other files must not rely on them.
const std::array<std::vector<std::uint32_t>, 6> VorbisOrders = {{
    {FrontLeft, FrontCentre, FrontRight},
    {FrontLeft, FrontRight, BackLeft, BackRight},
    {FrontLeft, FrontCentre, FrontRight, BackLeft, BackRight},
    {FrontLeft, FrontCentre, FrontRight, BackLeft, BackRight, Lfe},
    {FrontLeft, FrontCentre, FrontRight, SideLeft, SideRight, BackCentre, Lfe},
    {FrontLeft, FrontCentre, FrontRight, SideLeft, SideRight, BackLeft, BackRight, Lfe},
}};

// TopBackRight is 0x20000, so this is 0x3FFFF: the 18 low bits, one for each entry of Placements.
constexpr std::uint32_t KnownPositions = (TopBackRight << 1) - 1;

// Guards the index Channels - 3 into both six-entry tables: 3 gives 0 and 8 gives 5, while 2 would
// wrap round to a huge unsigned number. Raising MaxSourceChannels needs longer tables.
bool Usual(unsigned Channels) { return Channels >= 3 && Channels <= MaxSourceChannels; }

}  // namespace

std::vector<std::uint32_t> SpeakersOfMask(std::uint32_t Mask, unsigned Channels) {
    // Channels left over when the bits run out stay None; bits left over when the channels run out
    // are dropped, so mask 0x7 for two channels gives front left and right.
    std::vector<std::uint32_t> Speakers(Channels, None);
    Mask &= KnownPositions;  // reserved bits place nothing
    for (std::uint32_t &S : Speakers) {
        if (Mask == 0) break;
        S = Mask & (~Mask + 1);  // the lowest bit left
        // Clears the bit just taken: from 0xC the line above takes 0x4, and 0xC & 0xB leaves 0x8
        // for the next channel.
        Mask &= Mask - 1;
    }
    return Speakers;
}

std::vector<std::uint32_t> WaveOrderSpeakers(unsigned Channels) {
    if (!Usual(Channels)) return {};
    return SpeakersOfMask(WaveOrderMasks[Channels - 3], Channels);
}

std::vector<std::uint32_t> VorbisOrderSpeakers(unsigned Channels) {
    if (!Usual(Channels)) return {};
    return VorbisOrders[Channels - 3];
}

std::vector<std::uint32_t> AiffOrderSpeakers(unsigned Channels) {
    switch (Channels) {
        case 3:
            return {FrontLeft, FrontRight, FrontCentre};
        case 4:
            return {FrontLeft, FrontRight, BackLeft, BackRight};
        case 6:
            return {FrontLeft, FrontLeftOfCentre, FrontCentre, FrontRight, FrontRightOfCentre, BackCentre};
        default:
            return {};
    }
}

std::string LayoutName(std::span<const std::uint32_t> Speakers) {
    unsigned Main = 0, LowFrequency = 0;
    for (const std::uint32_t S : Speakers) {
        const TPlacement *P = PlacementOf(S);
        if (P && P->LowFrequency)
            ++LowFrequency;
        else if (P)
            ++Main;
    }
    std::string Name = std::to_string(Main) + "." + std::to_string(LowFrequency);
    // Cannot go below zero, as each speaker adds to at most one count. Six channels of 5.1 and one
    // None give "5.1 and 1 without a speaker position".
    const auto Unplaced = Speakers.size() - Main - LowFrequency;
    if (Unplaced != 0) Name += " and " + std::to_string(Unplaced) + " without a speaker position";
    return Name;
}

std::vector<float> DownmixGains(std::span<const std::uint32_t> Speakers, int Outputs) {
    std::vector<float> Gains;
    Gains.reserve(Speakers.size() * static_cast<std::size_t>(Outputs));
    for (const std::uint32_t S : Speakers) {
        const TPlacement *P = PlacementOf(S);
        // An unplaced channel still gets its zeros, or the gains of the channels after it would
        // shift.
        const float Left = P ? P->Left : 0.0f, Right = P ? P->Right : 0.0f;
        if (Outputs == 1) {
            // Front left gives (1 + 0) / 2 = 0.5, the centre (0.707 + 0.707) / 2 = 0.707.
            Gains.push_back((Left + Right) / 2);
        } else {
            // Two gains go in for any count but 1, so Outputs must be 1 or 2 for the index c *
            // Outputs + o to hold.
            Gains.push_back(Left);
            Gains.push_back(Right);
        }
    }
    return Gains;
}
