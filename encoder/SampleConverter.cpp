#include "SampleConverter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Each decoder gives one sample in units of a 16-bit LSB.
std::int32_t Unsigned8(const std::uint8_t *B) { return (std::int32_t{B[0]} - 128) * 256; }
std::int32_t Signed16(const std::uint8_t *B) { return static_cast<std::int16_t>(B[0] | (B[1] << 8)); }
double Signed24(const std::uint8_t *B) {
    const auto U =
        static_cast<std::uint32_t>(B[0] << 8 | B[1] << 16 | static_cast<std::uint32_t>(B[2]) << 24);
    return static_cast<std::int32_t>(U) / 65536.0;
}
double Signed32(const std::uint8_t *B) {
    const auto U =
        static_cast<std::uint32_t>(B[0] | B[1] << 8 | B[2] << 16) | static_cast<std::uint32_t>(B[3]) << 24;
    return static_cast<std::int32_t>(U) / 65536.0;
}
double Float32(const std::uint8_t *B) {
    std::uint32_t U;
    std::memcpy(&U, B, 4);
    if constexpr (std::endian::native == std::endian::big) U = __builtin_bswap32(U);
    return std::bit_cast<float>(U) * 32768.0;
}
double Float64(const std::uint8_t *B) {
    std::uint64_t U;
    std::memcpy(&U, B, 8);
    if constexpr (std::endian::native == std::endian::big) U = __builtin_bswap64(U);
    return std::bit_cast<double>(U) * 32768.0;
}

// Full scale clips (+1.0 is one LSB beyond the top and stays at it through the dither); NaN is
// silence.
double Clipped(double V) {
    if (!(V == V)) return 0;
    return std::clamp(V, -32768.0, 32768.0);
}

std::int16_t Quantised(double V) {
    return static_cast<std::int16_t>(std::clamp(std::floor(V + 0.5), -32768.0, 32767.0));
}

}  // namespace

std::size_t TSampleConverter::FramesFor(std::span<const std::uint8_t> Input,
                                        std::span<std::int16_t> Output) const {
    return std::min(Input.size() / FBlockAlign, Output.size() / static_cast<std::size_t>(FOutputChannels));
}

TSampleConverter::TSampleConverter(const TWaveFormat &Format, int OutputChannels)
    : FFormat(Format),
      FBlockAlign(std::max<std::size_t>(Format.BlockAlign, 1)),
      FOutputChannels(OutputChannels),
      FPassThrough(Format.Is16Bit() && Format.Channels == OutputChannels) {}

template <class Decode>
std::size_t TSampleConverter::ConvertExact(std::span<const std::uint8_t> Input,
                                           std::span<std::int16_t> Output, Decode Sample) {
    const std::size_t Frames = FramesFor(Input, Output);
    const std::size_t Step = FBlockAlign / FFormat.Channels;
    const std::uint8_t *In = Input.data();
    std::int16_t *Out = Output.data();
    for (std::size_t f = 0; f < Frames; ++f, In += FBlockAlign) {
        const std::int32_t L = Sample(In);
        const std::int32_t R = FFormat.Channels == 2 ? Sample(In + Step) : L;
        if (FOutputChannels == 1) {
            *Out++ = static_cast<std::int16_t>((L + R) / 2);
        } else {
            *Out++ = static_cast<std::int16_t>(L);
            *Out++ = static_cast<std::int16_t>(R);
        }
    }
    return static_cast<std::size_t>(Out - Output.data());
}

template <class Decode>
std::size_t TSampleConverter::ConvertDithered(std::span<const std::uint8_t> Input,
                                              std::span<std::int16_t> Output, Decode Sample) {
    const std::size_t Frames = FramesFor(Input, Output);
    const std::size_t Step = FBlockAlign / FFormat.Channels;
    const std::uint8_t *In = Input.data();
    std::int16_t *Out = Output.data();
    for (std::size_t f = 0; f < Frames; ++f, In += FBlockAlign) {
        const double L = Clipped(Sample(In));
        if (FFormat.Channels == 1) {
            const std::int16_t V = Quantised(L + FDither.Next());
            *Out++ = V;
            if (FOutputChannels == 2) *Out++ = V;  // the same value: a mono file stays mono
            continue;
        }
        const double R = Clipped(Sample(In + Step));
        if (FOutputChannels == 1) {
            *Out++ = Quantised((L + R) / 2 + FDither.Next());
        } else {
            *Out++ = Quantised(L + FDither.Next());
            *Out++ = Quantised(R + FDither.Next());
        }
    }
    return static_cast<std::size_t>(Out - Output.data());
}

std::size_t TSampleConverter::Convert(std::span<const std::uint8_t> Input, std::span<std::int16_t> Output) {
    if (FFormat.Format == TSampleFormat::Float)
        return FFormat.BitsPerSample == 32 ? ConvertDithered(Input, Output, Float32)
                                           : ConvertDithered(Input, Output, Float64);
    switch (FFormat.BitsPerSample) {
        case 8:
            return ConvertExact(Input, Output, Unsigned8);
        case 16:
            return ConvertExact(Input, Output, Signed16);
        case 24:
            return ConvertDithered(Input, Output, Signed24);
        default:
            return ConvertDithered(Input, Output, Signed32);
    }
}
