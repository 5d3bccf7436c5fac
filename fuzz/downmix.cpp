// The downmix on any layout and any samples: 3 to 8 channels placed by any channel mask or by a
// format's order, of every sample format, to one or two outputs. Every output value is the
// channels' sum by their gains, clipped to full scale, within the dither's LSB; no gain is
// negative or above 1, the LFE and unplaced channels give nothing, mono is half of left and
// right. The input: channels, order (0 a mask, 1 WAVE's, 2 Vorbis's, 3 AIFF's), four bytes of
// mask, sample format, outputs; the rest is samples.
#include "Downmix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SampleConverter.h"

namespace {

[[noreturn]] void Fail(const char *What, const std::string &Detail = "") {
    std::fprintf(stderr, "downmix: %s %s\n", What, Detail.c_str());
    std::abort();
}

struct TKind {
    TSampleFormat Format;
    std::uint16_t Bits;
};
constexpr TKind Kinds[] = {{TSampleFormat::Integer, 8},  {TSampleFormat::Integer, 16},
                           {TSampleFormat::Integer, 24}, {TSampleFormat::Integer, 32},
                           {TSampleFormat::Float, 32},   {TSampleFormat::Float, 64}};

// Sample value in LSB of 16 bits, as the converter reads it (NaN silent, floats clipped first).
double Value(const std::uint8_t *B, const TKind &K) {
    std::uint64_t U = 0;
    const unsigned Width = K.Bits / 8u;
    for (unsigned b = Width; b-- > 0;) U = U << 8 | B[b];
    if (K.Format == TSampleFormat::Float) {
        const double V =
            K.Bits == 32 ? std::bit_cast<float>(static_cast<std::uint32_t>(U)) : std::bit_cast<double>(U);
        return std::isnan(V) ? 0.0 : std::clamp(V * 32768.0, -32768.0, 32768.0);
    }
    if (Width == 1) return (static_cast<double>(U) - 128) * 256;
    const int Shift = static_cast<int>(64 - 8 * Width);
    return static_cast<double>(static_cast<std::int64_t>(U << Shift) >> Shift) /
           std::ldexp(1.0, static_cast<int>(8 * Width - 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    if (Size < 8) return 0;
    const unsigned Channels = 3 + Data[0] % 6;
    std::uint32_t Mask = 0;
    std::memcpy(&Mask, Data + 2, 4);
    std::vector<std::uint32_t> Speakers;
    switch (Data[1] % 4) {
        case 0:
            Speakers = SpeakersOfMask(Mask, Channels);
            break;
        case 1:
            Speakers = WaveOrderSpeakers(Channels);
            break;
        case 2:
            Speakers = VorbisOrderSpeakers(Channels);
            break;
        default:
            Speakers = AiffOrderSpeakers(Channels);
            if (Speakers.empty()) Speakers = WaveOrderSpeakers(Channels);
            break;
    }
    if (Speakers.size() != Channels) Fail("speakers for the count", std::to_string(Channels));
    const TKind &K = Kinds[Data[6] % 6];
    const int Outputs = 1 + Data[7] % 2;
    TWaveFormat F;
    F.Wave = true;
    F.Format = K.Format;
    F.Channels = static_cast<std::uint16_t>(Channels);
    F.BitsPerSample = K.Bits;
    F.BlockAlign = static_cast<std::uint16_t>(Channels * K.Bits / 8);
    F.SampleRate = 48000;
    F.Speakers = Speakers;

    const std::vector<float> Gains = DownmixGains(Speakers, Outputs);
    const std::vector<float> Stereo = DownmixGains(Speakers, 2);
    for (std::size_t c = 0; c < Channels; ++c) {
        for (int o = 0; o < Outputs; ++o) {
            const float G = Gains[c * static_cast<std::size_t>(Outputs) + static_cast<std::size_t>(o)];
            if (!(G >= 0 && G <= 1)) Fail("gain", std::to_string(G));
            if ((Speakers[c] == Speaker::Lfe || Speakers[c] == Speaker::None) && G != 0)
                Fail("LFE or unplaced heard");
        }
        if (Outputs == 1 && std::abs(Gains[c] - (Stereo[2 * c] + Stereo[2 * c + 1]) / 2) > 1e-6f)
            Fail("mono gain");
    }

    const std::span<const std::uint8_t> Samples(Data + 8, Size - 8);
    TSampleConverter Converter(F, Outputs);
    std::vector<std::int16_t> Out(Converter.ValuesFor(Samples.size()));
    const std::size_t Made = Converter.Convert(Samples, Out);
    const std::size_t Frames = Samples.size() / F.BlockAlign;
    if (Made != Frames * static_cast<std::size_t>(Outputs)) Fail("values", std::to_string(Made));
    for (std::size_t f = 0; f < Frames; ++f)
        for (int o = 0; o < Outputs; ++o) {
            double Sum = 0;
            for (std::size_t c = 0; c < Channels; ++c)
                Sum += Value(Samples.data() + f * F.BlockAlign + c * (K.Bits / 8u), K) *
                       Gains[c * static_cast<std::size_t>(Outputs) + static_cast<std::size_t>(o)];
            const double Want = std::clamp(Sum, -32768.0, 32767.0);
            const std::int16_t Got = Out[f * static_cast<std::size_t>(Outputs) + static_cast<std::size_t>(o)];
            if (std::abs(Got - Want) > 1.5 + 1e-6 * std::abs(Want))
                Fail("value off the mix", std::to_string(Got) + " for " + std::to_string(Sum));
        }
    return 0;
}
