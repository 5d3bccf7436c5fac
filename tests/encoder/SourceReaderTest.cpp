// The readers on their own: the choice by content, and samples given exactly where the format
// is lossless (FLAC of every width, G.711 by its tables, big-endian PCM).
#include <gtest/gtest.h>

#include <cmath>

#include "AudioReader.h"
#include "LameError.h"
#include "SourceFiles.h"
#include "TempFolder.h"
#include "WaveFile.h"

namespace {

namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

// Sizes the buffer by the announced DataSize and cuts it to what really came, so a reader that
// stops early shows up as a shorter result.
Bytes ReadAll(TAudioReader &R) {
    Bytes Out(R.Format().DataSize);
    std::uint32_t Done = 0;
    while (Done < Out.size()) {
        // 4099 is prime, so reads end in the middle of samples and frames, and the reader must
        // carry on from there without losing or repeating a byte.
        const std::uint32_t Got = R.Read(
            Out.data() + Done, std::min<std::uint32_t>(4099, static_cast<std::uint32_t>(Out.size()) - Done));
        if (Got == 0) break;
        Done += Got;
    }
    Out.resize(Done);
    return Out;
}

// Reads a signed little-endian number of 1 to 8 bytes; the caller makes sure that At + Width stays
// within B.
std::int64_t Le(const Bytes &B, std::size_t At, int Width) {
    std::uint64_t U = 0;
    for (int i = Width - 1; i >= 0; --i) U = U << 8 | B[At + static_cast<std::size_t>(i)];
    const int Shift = 64 - 8 * Width;
    // Moving the value to the top of 64 bits and back copies its sign bit downwards: the bytes 00
    // 80 give 0x8000, a shift of 48 and then -32768.
    return static_cast<std::int64_t>(U << Shift) >> Shift;
}

TEST(SourceReader, FlacOfEveryWidthGivesItsSamplesExactlyAtTheTopOfItsContainer) {
    TempFolder Dir;
    const auto Tone = sf::Tone(440, 44100, 2, 10000);
    for (const int Bits : {4, 8, 12, 16, 20, 24, 28, 32}) {
        SCOPED_TRACE(Bits);
        for (const bool InOgg : {false, true}) {
            // The Ogg variant gets the same .flac name, so the reader has to find the container
            // from the bytes.
            sf::WriteFlac(Dir / "a.flac", Tone, 2, 44100, Bits, InOgg);
            const Bytes File = ReadFileBytes(Dir / "a.flac");
            TWaveBytes Source(File);
            const auto R = OpenAudioReader(Source, "a.flac");
            const TWaveFormat &F = R->Format();
            EXPECT_EQ(F.Kind, InOgg ? "Ogg FLAC" : "FLAC");
            // The container is the next of 16, 24 or 32 bits, never 8: 4-bit and 8-bit FLAC come
            // out as 16-bit, 20 bits as 24, and 28 as 32.
            const int Width = Bits <= 16 ? 2 : Bits <= 24 ? 3 : 4;
            ASSERT_EQ(F.BitsPerSample, Width * 8);
            ASSERT_EQ(F.DataSize, Tone.size() * static_cast<std::size_t>(Width));
            const Bytes Pcm = ReadAll(*R);
            ASSERT_EQ(Pcm.size(), F.DataSize);
            // Full scale of the source width. At 12 bits it is 2048, so a sample of 0.25 is stored
            // as 512 and expected as 512 * 16 = 8192 in the 16-bit container.
            const double Top = std::ldexp(1.0, Bits - 1);
            // The odd step falls on even and odd indices in turn, so both interleaved channels are
            // sampled.
            for (std::size_t i = 0; i < Tone.size(); i += 97) {
                const auto Want = std::llround(std::clamp(Tone[i] * Top, -Top, Top - 1)) *
                                  (std::int64_t{1} << (Width * 8 - Bits));
                ASSERT_EQ(Le(Pcm, i * static_cast<std::size_t>(Width), Width), Want) << i;
            }
        }
    }
}

TEST(SourceReader, G711CodesBecomeTheirTableValues) {
    // Tag 6 is A-law and 7 mu-law. The rows take the smallest and largest values of both signs,
    // mu-law's two codes for zero, and one code inside a segment each. Mu-law 0xEF inverts to
    // 0x10, segment 1 and step 0, which gives (132 << 1) - 132 = 132.
    const struct {
        std::uint16_t Tag;
        std::uint8_t Code;
        std::int16_t Value;
    } Cases[] = {
        {6, 0xD5, 8}, {6, 0x55, -8}, {6, 0xAA, 32256}, {6, 0x2A, -32256}, {6, 0x80, 5504},
        {7, 0xFF, 0}, {7, 0x7F, 0},  {7, 0x80, 32124}, {7, 0x00, -32124}, {7, 0xEF, 132},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Code);
        const Bytes File =
            WaveFile(WaveLayout().FormatTag(C.Tag).Channels(1).Bits(8).Rate(8000), Bytes(3, C.Code));
        TWaveBytes Source(File);
        const auto R = OpenAudioReader(Source, "a.wav");
        ASSERT_EQ(R->Format().BitsPerSample, 16);
        // DataSize counts the decoded bytes: three one-byte codes become three 16-bit samples.
        ASSERT_EQ(R->Format().DataSize, 6u);
        const Bytes Pcm = ReadAll(*R);
        ASSERT_EQ(Pcm.size(), 6u);
        // Bytes 4 and 5 are the third and last sample.
        EXPECT_EQ(Le(Pcm, 4, 2), C.Value);
    }
}

TEST(SourceReader, BigEndianPcmGivesTheSameSamplesAsLittleEndian) {
    const auto Tone = sf::Tone(440, 44100, 2, 500);
    // At 8 bits there is no byte order to undo, but WAVE stores unsigned bytes and AIFF signed
    // ones, so that width checks the sign convention.
    for (const int Bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(Bits);
        const Bytes Rifx = sf::Rifx(Tone, 2, 44100, Bits);
        const Bytes Aiff = sf::Aiff(Tone, 2, 44100, Bits);
        // "sowt" marks little-endian samples inside an AIFF-C file, so a reader that swapped by
        // container alone would fail here.
        const Bytes Sowt = sf::Aiff(Tone, 2, 44100, Bits, "sowt");
        TWaveBytes A(Rifx), B(Aiff), C(Sowt);
        const auto Ra = OpenAudioReader(A, "a.wav"), Rb = OpenAudioReader(B, "a.aiff"),
                   Rc = OpenAudioReader(C, "a.aifc");
        EXPECT_EQ(Ra->Format().Kind, "RIFX");
        EXPECT_EQ(Rb->Format().Kind, "AIFF");
        EXPECT_EQ(Rc->Format().Kind, "AIFF-C");
        const Bytes Pa = ReadAll(*Ra), Pb = ReadAll(*Rb), Pc = ReadAll(*Rc);
        // Without the size check, three empty results would pass as equal.
        ASSERT_EQ(Pa.size(), Tone.size() * static_cast<std::size_t>(Bits / 8));
        EXPECT_EQ(Pa, Pb);
        EXPECT_EQ(Pb, Pc);
    }
}

TEST(SourceReader, TheKindIsToldByTheContentNotTheName) {
    TempFolder Dir;
    const auto Tone = sf::Tone(440, 44100, 1, 4410);
    sf::WriteFlac(Dir / "a.wav", Tone, 1, 44100, 16);
    Bytes Flac = ReadFileBytes(Dir / "a.wav");
    // An ID3v2 tag of 20 bytes before the stream, as some taggers leave one.
    Bytes Tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    // The tag's size field leaves out its own 10-byte header, so 20 means 30 bytes in all and the
    // FLAC stream starts at byte 30.
    Tagged.resize(30, 0);
    Tagged.insert(Tagged.end(), Flac.begin(), Flac.end());
    // The same tag followed by 30 bytes of text: a tag alone must not pass for FLAC.
    Bytes TagThenText(Tagged.begin(), Tagged.begin() + 30);
    TagThenText.resize(60, 'x');
    const struct {
        const char *What, *Name;
        Bytes File;
        const char *Kind;
    } Cases[] = {
        {"FLAC named .wav", "a.wav", Flac, "FLAC"},
        {"FLAC behind an ID3v2 tag", "a.flac", Tagged, "FLAC"},
        {"WAVE named .flac", "a.flac", Wave(4, Bytes(64, 1)), "WAVE"},
        {"text named .flac", "a.flac", Bytes(100, 'x'), "raw"},
        {"AIFF named .raw", "a.raw", sf::Aiff(Tone, 1, 44100, 16), "AIFF"},
        {"an ID3v2 tag before no FLAC", "a.mp3", TagThenText, "raw"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        TWaveBytes Source(C.File);
        const auto R = OpenAudioReader(Source, C.Name);
        EXPECT_EQ(R->Format().Kind, C.Kind);
        // Wave is true for each recognised kind here, FLAC and AIFF included, and false only for
        // raw data.
        EXPECT_EQ(R->Format().Wave, std::string(C.Kind) != "raw");
        if (std::string(C.Kind) == "raw") {
            // Looking for a known kind must not use up any bytes, and the tag in the last row
            // counts as data too.
            EXPECT_EQ(R->Format().DataSize, C.File.size());
            EXPECT_EQ(ReadAll(*R), C.File);  // from its first byte
        }
    }
}

}  // namespace
