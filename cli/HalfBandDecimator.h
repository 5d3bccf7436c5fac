// The values at a half or a quarter of their rate, for the loudness meter when the MP3 is made
// at such a part of the source's rate (96 kHz music into a 48 kHz MP3, 176.4 kHz into 44.1):
// one linear-phase half-band FIR for each halving, flat (within 0.001 dB) to 0.45 of the lower
// rate and more than 80 dB down from 0.55 of it, so that what folds back lands above 0.45 and
// what the meter reads is what the MP3 holds. It costs a fraction of a general resampler; any
// other ratio is left to one. Frame n out is the value at frame Factor * n in: no delay, so a
// band-limited signal's true peak reads as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class HalfBandDecimator {
public:
    // Channels: 1 or more; Factor: 2 or 4.
    HalfBandDecimator(int Channels, int Factor);
    ~HalfBandDecimator();
    HalfBandDecimator(const HalfBandDecimator &) = delete;
    HalfBandDecimator &operator=(const HalfBandDecimator &) = delete;

    // 2 or 4 when To is that part of From, else 0.
    static int FactorOf(std::uint32_t From, std::uint32_t To);

    // The most frames one Add of Frames can give: the room to make for them.
    std::size_t Most(std::size_t Frames) const;
    // Frames interleaved frames in; the frames ready written to Out (interleaved, 1.0 = full
    // scale); how many.
    std::size_t Add(const std::int16_t *Values, std::size_t Frames, float *Out);
    // The rest, as if silence followed: ceil(frames in / Factor) frames in all.
    std::vector<float> Finish();

    // One halving of one channel's values.
    class Stage;

private:
    std::size_t Channels() const { return static_cast<std::size_t>(FChannels); }
    std::size_t Filter(float *Out, bool Last);

    int FChannels, FFactor;
    std::vector<std::unique_ptr<Stage>> FFirst, FSecond;  // a channel's each; the second when 4
    std::vector<std::int16_t> FHeld;                      // a frame without its partner yet, and room
    bool FHolding = false;
    std::vector<float *> FEvenRooms, FOddRooms;  // where each channel's values go
    std::vector<float> FHalf, FOut, FLeft;       // a channel's values between the steps
};
