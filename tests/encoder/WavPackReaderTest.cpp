// The WavPack reader: lossless files give their samples exactly, in every width, floats and
// surround with their channel mask; a hybrid file is lossless again with its correction file
// beside it, lossy with a warning without it, and refused in its audio with another file's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "AudioReader.h"
#include "Downmix.h"
#include "LameError.h"
#include "SourceFiles.h"
#include "TempFolder.h"
#include "WaveFile.h"

namespace {

namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

struct TRead {
    TWaveFormat Format;
    Bytes Pcm;
};

// The file at Path read whole, as the component opens it (so its correction file is found).
TRead ReadFile(const std::string &Path) {
    TFileStream Stream(Path, fmOpenSource);
    TWaveFileSource Source(Stream);
    const auto R = OpenAudioReader(Source, Path);
    TRead Out{R->Format(), Bytes(R->Format().DataSize)};
    std::uint32_t Done = 0;
    while (Done < Out.Pcm.size()) {
        const std::uint32_t Got =
            R->Read(Out.Pcm.data() + Done,
                    std::min<std::uint32_t>(5000, static_cast<std::uint32_t>(Out.Pcm.size()) - Done));
        if (Got == 0) break;
        Done += Got;
    }
    Out.Pcm.resize(Done);
    return Out;
}

// Sample i of the reader's output as the file's value: integers at the top of their container.
double SampleAt(const TRead &R, std::size_t i) {
    const std::size_t Width = R.Format.BitsPerSample / 8u;
    const std::uint8_t *B = R.Pcm.data() + i * Width;
    if (R.Format.Format == TSampleFormat::Float) {
        std::uint32_t U = 0;
        for (int b = 3; b >= 0; --b) U = U << 8 | B[b];
        return std::bit_cast<float>(U);
    }
    if (Width == 1) return (B[0] - 128) / 128.0;
    std::uint64_t U = 0;
    for (std::size_t b = Width; b-- > 0;) U = U << 8 | B[b];
    const int Shift = static_cast<int>(64 - 8 * Width);
    return static_cast<double>(static_cast<std::int64_t>(U << Shift) >> Shift) /
           std::ldexp(1.0, static_cast<int>(8 * Width - 1));
}

TEST(WavPackReader, LosslessFilesGiveTheirSamplesExactly) {
    const struct {
        const char *What;
        int Channels, Bits;
        bool Float;
        std::uint32_t Mask;
        std::uint16_t Container;
    } Cases[] = {
        {"16-bit stereo", 2, 16, false, 0, 16},
        {"8-bit mono", 1, 8, false, 0, 8},
        {"20-bit stereo", 2, 20, false, 0, 24},
        {"24-bit stereo", 2, 24, false, 0, 24},
        {"32-bit mono", 1, 32, false, 0, 32},
        {"float stereo", 2, 32, true, 0, 32},
        {"5.1 of 16 bits, side surrounds", 6, 16, false, 0x60F, 16},
    };
    TempFolder Dir;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const auto Tone = sf::Tone(440, 44100, C.Channels, 5000);
        WriteFileBytes(Dir / "a.wv", sf::WavPack(Tone, C.Channels, 44100, C.Bits, C.Float, 0, {}, C.Mask).Wv);
        const TRead R = ReadFile(Dir / "a.wv");
        EXPECT_EQ(R.Format.Kind, "WavPack");
        ASSERT_EQ(R.Format.Channels, C.Channels);
        ASSERT_EQ(R.Format.BitsPerSample, C.Container);
        ASSERT_EQ(R.Pcm.size(), Tone.size() * C.Container / 8);
        EXPECT_TRUE(R.Format.Warnings.empty());
        const double Top = std::ldexp(1.0, C.Bits - 1);
        for (std::size_t i = 0; i < Tone.size(); ++i) {
            const double Want = C.Float ? static_cast<float>(Tone[i])
                                        : std::clamp(std::round(Tone[i] * Top), -Top, Top - 1) / Top;
            ASSERT_EQ(SampleAt(R, i), Want) << i;
        }
        if (C.Mask) {
            EXPECT_EQ(R.Format.Speakers, SpeakersOfMask(C.Mask, static_cast<unsigned>(C.Channels)));
        }
    }
}

TEST(WavPackReader, AHybridFileIsLosslessWithItsCorrectionFileOnly) {
    TempFolder Dir;
    const auto Tone = sf::Tone(440, 44100, 2, 20000);
    const sf::WavPackFiles Files = sf::WavPack(Tone, 2, 44100, 16, false, 128);
    const sf::WavPackFiles Other = sf::WavPack(sf::Tone(660, 44100, 2, 20000), 2, 44100, 16, false, 128);
    ASSERT_FALSE(Files.Wvc.empty());
    auto Exact = [&](const TRead &R) {
        for (std::size_t i = 0; i < Tone.size(); ++i)
            if (SampleAt(R, i) != std::round(Tone[i] * 32768) / 32768) return false;
        return true;
    };
    WriteFileBytes(Dir / "a.wv", Files.Wv);

    // Without it: lossy, and said so.
    TRead R = ReadFile(Dir / "a.wv");
    ASSERT_EQ(R.Pcm.size(), Tone.size() * 2);
    EXPECT_FALSE(Exact(R));
    ASSERT_EQ(R.Format.Warnings.size(), 1u);
    EXPECT_EQ(R.Format.Warnings[0],
              "a hybrid WavPack file without its correction file " + Dir / "a.wvc" + ": decoded lossy");
    double Error = 0;
    for (std::size_t i = 0; i < Tone.size(); ++i) Error = std::max(Error, std::abs(SampleAt(R, i) - Tone[i]));
    EXPECT_LT(Error, 0.01);

    // With it: every sample.
    WriteFileBytes(Dir / "a.wvc", Files.Wvc);
    R = ReadFile(Dir / "a.wv");
    EXPECT_TRUE(Exact(R));
    EXPECT_TRUE(R.Format.Warnings.empty());

    // With another recording's: refused in the audio, never a mix of the two.
    WriteFileBytes(Dir / "a.wvc", Other.Wvc);
    try {
        ReadFile(Dir / "a.wv");
        ADD_FAILURE() << "accepted";
    } catch (const ELameError &E) {
        EXPECT_EQ(std::string(E.what()).rfind(
                      "Cannot decode file \"" + Dir / "a.wv" + "\". corrupt WavPack block", 0),
                  0u)
            << E.what();
    }
}

}  // namespace
