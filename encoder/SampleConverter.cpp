/*
 * Turns sample bytes into 16-bit values through one of three loops, each a template over a small
 * decoder type. The constructor computes gains only for more than two channels, and Convert tests
 * those gains first, then the sample format and width, to pick the loop and decoder. The dithered
 * loops fill a buffer with noise for the whole chunk before converting it. The noise generators
 * carry their state from one call to the next, so the output depends on the order and the sizes of
 * the chunks.
 */
#include "SampleConverter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Downmix.h"

namespace {

// Each decoder gives one sample in units of a 16-bit LSB; as types, so each loop inlines its own.
// Unit: the decoder's value in LSB, for the downmix.
struct Unsigned8 {
    // Bounded says that no decoded value can pass full scale, which lets Clipped return it
    // untouched.
    static constexpr bool Bounded = true;
    static constexpr double Unit = 1.0;
    // Unsigned 8-bit audio has its zero at 128: byte 0 gives -32768, 128 gives 0 and 255 gives
    // 32512.
    std::int32_t operator()(const std::uint8_t *B) const { return (std::int32_t{B[0]} - 128) * 256; }
};
struct Signed16 {
    static constexpr bool Bounded = true;
    static constexpr double Unit = 1.0;
    std::int32_t operator()(const std::uint8_t *B) const {
        // The cast to 16 bits brings the sign: bytes FF FF make 65535, which becomes -1.
        return static_cast<std::int16_t>(B[0] | (B[1] << 8));
    }
};
// Wider integers keep 8 bits below the 16-bit LSB ("fine" units of 1/256 LSB), so that their
// dither and rounding stay in integer arithmetic.
struct Signed24 {
    static constexpr bool Bounded = true;
    static constexpr double Unit = 1.0 / 256;
    std::int32_t operator()(const std::uint8_t *B) const {
        // The three bytes go to the top of a 32-bit word so that their sign bit is the word's, and
        // the shift back down carries it along: 00 00 80 gives -8388608, which is -32768 LSB. The
        // top byte is shifted unsigned, as 128 or more would overflow an int.
        const auto U = static_cast<std::uint32_t>(B[0] << 8 | B[1] << 16) | std::uint32_t{B[2]} << 24;
        return static_cast<std::int32_t>(U) >> 8;
    }
};
struct Signed32 {
    static constexpr bool Bounded = true;
    static constexpr double Unit = 1.0 / 256;
    std::int32_t operator()(const std::uint8_t *B) const {
        // The lowest byte, B[0], is left out: the upper 24 bits already reach 1/256 LSB, and the
        // result has the same range as Signed24.
        const auto U = static_cast<std::uint32_t>(B[1] << 8 | B[2] << 16) | std::uint32_t{B[3]} << 24;
        return static_cast<std::int32_t>(U) >> 8;
    }
};
struct Float32 {
    static constexpr bool Bounded = false;
    static constexpr double Unit = 1.0;
    double operator()(const std::uint8_t *B) const {
        std::uint32_t U;
        // Copied bytewise, as a sample may lie at any address.
        std::memcpy(&U, B, 4);
        if constexpr (std::endian::native == std::endian::big) U = __builtin_bswap32(U);
        return std::bit_cast<float>(U) * 32768.0;
    }
};
struct Float64 {
    static constexpr bool Bounded = false;
    static constexpr double Unit = 1.0;
    double operator()(const std::uint8_t *B) const {
        std::uint64_t U;
        std::memcpy(&U, B, 8);
        if constexpr (std::endian::native == std::endian::big) U = __builtin_bswap64(U);
        return std::bit_cast<double>(U) * 32768.0;
    }
};

// Full scale clips (+1.0 is one LSB beyond the top and stays at it through the dither); NaN is
// silence. Integers never leave full scale.
template <class Decode, class Value>
Value Clipped(Value V) {
    if constexpr (Decode::Bounded) {
        return V;
    } else {
        // Only NaN differs from itself. It has to go before the clamp, which would let it through
        // to a conversion to int that is undefined for it.
        if (!(V == V)) return 0;
        return std::clamp(V, -32768.0, 32768.0);
    }
}

// Rounds to the nearest value and clips; V lies within one LSB beyond full scale. Truncating a
// positive number is its floor, without a call to floor().
std::int16_t Quantised(double V) {
    // The offset makes the sum positive, or at lowest -0.5, which truncates to 0 and so still
    // gives -32768. A V of 2.5 becomes 32771 and gives 3; -1.5 becomes 32767 and gives -1. At the
    // top, 32768 is brought back to 32767.
    const int Rounded = static_cast<int>(V + 32768.5) - 32768;
    return static_cast<std::int16_t>(std::clamp(Rounded, -32768, 32767));
}
// The same for a value in fine units.
std::int16_t Quantised(std::int32_t Fine) {
    // Adding 128 is half an LSB, and the arithmetic shift is a floor: 384 (1.5 LSB) gives 2, -384
    // gives -1.
    return static_cast<std::int16_t>(std::clamp((Fine + 128) >> 8, -32768, 32767));
}

}  // namespace

template <class Value, class Make>
void TTpdfDither::FillWith(std::span<Value> Out, Make Value16) {
    std::array<std::uint32_t, 4> State = FState;  // a local copy: no store can alias it
    // One xorshift step of generator k. A state of zero would stay zero for good, so the seeds
    // must not be zero. The upper half less the lower half lies within -65535 to 65535, with
    // values near zero the most frequent.
    auto Step = [&](std::size_t k) {
        std::uint32_t X = State[k];
        X ^= X << 13;
        X ^= X >> 17;
        X ^= X << 5;
        State[k] = X;
        return Value16(static_cast<std::int32_t>(X >> 16) - static_cast<std::int32_t>(X & 0xFFFF));
    };
    Value *To = Out.data();
    std::size_t i = 0;
    for (; i + State.size() <= Out.size(); i += State.size())
        for (std::size_t k = 0; k < State.size(); ++k) To[i + k] = Step(k);
    // A rest of one to three values steps only the first generators, and the next call starts at
    // generator 0 again. Chunks split at other sizes can therefore get other noise.
    for (std::size_t k = 0; i + k < Out.size(); ++k) To[i + k] = Step(k);
    FState = State;
}

// The difference of two uniform 16-bit values, in LSB or in fine units.
void TTpdfDither::Fill(std::span<float> Out) {
    FillWith(Out, [](std::int32_t D) { return static_cast<float>(D) * (1.0f / 65536.0f); });
}
void TTpdfDither::Fill(std::span<std::int32_t> Out) {
    // The shift rounds down, so the values run from -256 to 255.
    FillWith(Out, [](std::int32_t D) { return D >> 8; });
}

std::size_t TSampleConverter::FramesFor(std::span<const std::uint8_t> Input,
                                        std::span<std::int16_t> Output) const {
    // Whole frames only, limited by the smaller side: 10 input bytes at 4 a frame make 2 frames,
    // and the last 2 bytes are left alone.
    return std::min(Input.size() / FBlockAlign, Output.size() / static_cast<std::size_t>(FOutputChannels));
}

TSampleConverter::TSampleConverter(const TWaveFormat &Format, int OutputChannels)
    : FFormat(Format),
      FBlockAlign(std::max<std::size_t>(Format.BlockAlign, 1)),
      FOutputChannels(OutputChannels),
      FPassThrough(Format.Is16Bit() && Format.Channels == OutputChannels) {
    // FGains stays empty here, which is how Convert knows that no downmix is needed.
    if (Format.Channels <= 2) return;
    // A reader that names no positions has its channels in the usual order.
    const bool Placed = Format.Speakers.size() == Format.Channels;
    FGains = DownmixGains(Placed ? Format.Speakers : WaveOrderSpeakers(Format.Channels), OutputChannels);
}

template <class Decode>
std::size_t TSampleConverter::ConvertExact(std::span<const std::uint8_t> Input,
                                           std::span<std::int16_t> Output, Decode Sample) {
    const std::size_t Frames = FramesFor(Input, Output);
    const std::size_t Step = FBlockAlign / FFormat.Channels;
    const std::uint8_t *In = Input.data();
    std::int16_t *Out = Output.data();
    for (std::size_t f = 0; f < Frames; ++f, In += FBlockAlign) {
        const std::int32_t L = Sample(In);
        // A mono sample is used for both sides, so the mean below gives it back unchanged for a
        // mono output. The sum is taken in 32 bits and cannot overflow.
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
    // The decoder's result type picks the buffer: the integer decoders take fine dither, the float
    // ones dither in LSB, so both terms of each sum below share a unit.
    auto &Values = DitherFor<decltype(Sample(Input.data()))>();
    if (Values.size() < Frames * 2) Values.resize(Frames * 2);
    // Two values a frame are drawn even where one is used. Drawing fewer would move the generators
    // differently and change the output of later chunks.
    FDither.Fill(std::span(Values.data(), Frames * 2));
    const auto *Dither = Values.data();
    const std::size_t Step = FBlockAlign / FFormat.Channels;
    const std::uint8_t *In = Input.data();
    std::int16_t *Out = Output.data();
    if (FFormat.Channels == 2 && FOutputChannels == 2) {
        for (std::size_t f = 0; f < Frames; ++f, In += FBlockAlign) {
            Out[2 * f] = Quantised(Clipped<Decode>(Sample(In)) + Dither[2 * f]);
            Out[2 * f + 1] = Quantised(Clipped<Decode>(Sample(In + Step)) + Dither[2 * f + 1]);
        }
        return Frames * 2;
    }
    if (FFormat.Channels == 2) {
        // The mean is taken before the dither, so each output value gets one full dose of noise.
        // Two 24-bit values add up well within 32 bits.
        for (std::size_t f = 0; f < Frames; ++f, In += FBlockAlign)
            Out[f] =
                Quantised((Clipped<Decode>(Sample(In)) + Clipped<Decode>(Sample(In + Step))) / 2 + Dither[f]);
        return Frames;
    }
    for (std::size_t f = 0; f < Frames; ++f, In += FBlockAlign) {
        const std::int16_t V = Quantised(Clipped<Decode>(Sample(In)) + Dither[f]);
        if (FOutputChannels == 1) {
            Out[f] = V;
        } else {
            Out[2 * f] = V;  // the same value in both: a mono file stays mono
            Out[2 * f + 1] = V;
        }
    }
    return Frames * static_cast<std::size_t>(FOutputChannels);
}

// Each output value is the sum of the channels by their gains, clipped to full scale, dithered.
template <class Decode>
std::size_t TSampleConverter::ConvertMixed(std::span<const std::uint8_t> Input,
                                           std::span<std::int16_t> Output, Decode Sample) {
    const std::size_t Frames = FramesFor(Input, Output);
    const auto Outputs = static_cast<std::size_t>(FOutputChannels);
    // The mix is summed in LSB as doubles, so it takes the float dither even for integer samples.
    if (FDitherValues.size() < Frames * Outputs) FDitherValues.resize(Frames * Outputs);
    FDither.Fill(std::span(FDitherValues.data(), Frames * Outputs));
    const float *Dither = FDitherValues.data();
    const std::size_t Channels = FFormat.Channels, Step = FBlockAlign / Channels;
    const float *Gains = FGains.data();
    const std::uint8_t *In = Input.data();
    std::int16_t *Out = Output.data();
    for (std::size_t f = 0; f < Frames; ++f, In += FBlockAlign) {
        std::array<double, 2> Sum{};
        for (std::size_t c = 0; c < Channels; ++c) {
            // Unit brings 24 and 32-bit samples from 1/256 LSB to LSB, so the gains apply alike to
            // each width.
            const double V = static_cast<double>(Clipped<Decode>(Sample(In + c * Step))) * Decode::Unit;
            // The gains lie channel by channel: with two outputs, channel 2 has its right gain at
            // index 5.
            for (std::size_t o = 0; o < Outputs; ++o) Sum[o] += V * Gains[c * Outputs + o];
        }
        // Channels can add up past full scale, and Quantised takes at most one LSB beyond it, so
        // the clamp comes before the dither.
        for (std::size_t o = 0; o < Outputs; ++o)
            *Out++ = Quantised(std::clamp(Sum[o], -32768.0, 32768.0) + *Dither++);
    }
    return Frames * Outputs;
}

std::size_t TSampleConverter::Convert(std::span<const std::uint8_t> Input, std::span<std::int16_t> Output) {
    if (!FGains.empty()) {
        if (FFormat.Format == TSampleFormat::Float)
            return FFormat.BitsPerSample == 32 ? ConvertMixed(Input, Output, Float32{})
                                               : ConvertMixed(Input, Output, Float64{});
        switch (FFormat.BitsPerSample) {
            case 8:
                return ConvertMixed(Input, Output, Unsigned8{});
            case 16:
                return ConvertMixed(Input, Output, Signed16{});
            case 24:
                return ConvertMixed(Input, Output, Signed24{});
            default:
                return ConvertMixed(Input, Output, Signed32{});
        }
    }
    if (FFormat.Format == TSampleFormat::Float)
        return FFormat.BitsPerSample == 32 ? ConvertDithered(Input, Output, Float32{})
                                           : ConvertDithered(Input, Output, Float64{});
    // Samples of 8 and 16 bits already fit the output and need no dither. Widths not named here
    // are decoded as 32-bit.
    switch (FFormat.BitsPerSample) {
        case 8:
            return ConvertExact(Input, Output, Unsigned8{});
        case 16:
            return ConvertExact(Input, Output, Signed16{});
        case 24:
            return ConvertDithered(Input, Output, Signed24{});
        default:
            return ConvertDithered(Input, Output, Signed32{});
    }
}
