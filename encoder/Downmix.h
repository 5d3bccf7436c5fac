// Sources of 3 to 8 channels mixed down to the MP3's stereo or mono. Each channel is known by
// its speaker position, named by the bits of WAVE_FORMAT_EXTENSIBLE's channel mask; every
// reader gives the positions of its channels in the order they come in its frames. The gains
// are ITU-R BS.775's: front left and right whole, centre and surrounds at -3 dB, the LFE left
// out; nothing is normalised, so a mix that passes full scale is clipped there (which keeps
// a film's dialogue and a concert's balance as loud as on the speakers).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Speaker {
constexpr std::uint32_t None = 0;  // a channel with no position: left out of the mix
constexpr std::uint32_t FrontLeft = 0x1, FrontRight = 0x2, FrontCentre = 0x4, Lfe = 0x8, BackLeft = 0x10,
                        BackRight = 0x20, FrontLeftOfCentre = 0x40, FrontRightOfCentre = 0x80,
                        BackCentre = 0x100, SideLeft = 0x200, SideRight = 0x400, TopCentre = 0x800,
                        TopFrontLeft = 0x1000, TopFrontCentre = 0x2000, TopFrontRight = 0x4000,
                        TopBackLeft = 0x8000, TopBackCentre = 0x10000, TopBackRight = 0x20000;
}  // namespace Speaker

constexpr unsigned MaxSourceChannels = 8;

// The positions a channel mask gives, one per set bit from the lowest, for Channels channels;
// channels beyond the mask's bits get none, and so do reserved bits.
std::vector<std::uint32_t> SpeakersOfMask(std::uint32_t Mask, unsigned Channels);
// The usual layouts of 3 to 8 channels in WAVE order, which a WAVE file without a mask and
// FLAC use: 3.0, quad, 5.0, 5.1, 6.1 and 7.1.
std::vector<std::uint32_t> WaveOrderSpeakers(unsigned Channels);
// Vorbis's order (also Opus's mapping family 1): the centre between left and right, the LFE last.
std::vector<std::uint32_t> VorbisOrderSpeakers(unsigned Channels);
// AIFF's order: 3 (left, right, centre), 4 (quad) and 6 channels (left, left centre, centre,
// right, right centre, surround); empty for the counts AIFF gives no order for.
std::vector<std::uint32_t> AiffOrderSpeakers(unsigned Channels);

// What the layout is called: "5.1", "7.1", "3.0"; the LFE channels after the point.
std::string LayoutName(std::span<const std::uint32_t> Speakers);

// Each channel's gain into each output channel, channel by channel: Gains[c * Outputs + o].
// Mono takes half of left and right, which is BS.775's mono mix at -3 dB.
std::vector<float> DownmixGains(std::span<const std::uint32_t> Speakers, int Outputs);
