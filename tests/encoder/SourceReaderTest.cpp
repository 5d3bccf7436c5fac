// The readers on their own: the choice by content, and samples given exactly where the format
// is lossless (FLAC of every width, G.711 by its tables, big-endian PCM).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string_view>
#include <tuple>

#include "AudioReader.h"
#include "LameError.h"
#include "RangeReader.h"
#include "SourceFiles.h"
#include "TempFolder.h"
#include "WaveFile.h"

namespace {

using namespace std::string_view_literals;

namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

// Asks for at most 4099 bytes at a time, an odd count, so with 4-byte frames the first request
// ends three bytes into a frame and the reader has to resume inside a sample. The buffer grows
// with the data instead of being allocated at full size, because for an unknown length DataSize is
// only an upper bound. A read of 0 bytes ends the loop, and the last resize drops what was asked
// for but not delivered.
Bytes ReadAll(TAudioReader &R) {
    const std::uint32_t Size = R.Format().DataSize;  // for a source of unknown length the most
    Bytes Out;
    std::uint32_t Done = 0;
    while (Done < Size) {
        Out.resize(Done + std::min<std::uint32_t>(4099, Size - Done));
        const std::uint32_t Got = R.Read(Out.data() + Done, static_cast<std::uint32_t>(Out.size()) - Done);
        Done += Got;
        if (Got == 0) break;
    }
    Out.resize(Done);
    return Out;
}

// As the component reads: whole frames at a time.
Bytes ReadFrames(TAudioReader &R) {
    // A multiple of BlockAlign keeps requests on frame borders: for 16-bit stereo, 997 * 4 = 3988
    // bytes. Unlike ReadAll, this allocates DataSize at once, so it suits sources that state their
    // length.
    const std::uint32_t Chunk = 997u * R.Format().BlockAlign;
    Bytes Out(R.Format().DataSize);
    std::uint32_t Done = 0;
    while (Done < Out.size()) {
        const std::uint32_t Got = R.Read(
            Out.data() + Done, std::min<std::uint32_t>(Chunk, static_cast<std::uint32_t>(Out.size()) - Done));
        if (Got == 0) break;
        Done += Got;
    }
    Out.resize(Done);
    return Out;
}

// Reads Width bytes from At as a signed little-endian integer. The loop runs from the highest byte
// down, then the value is pushed to the top of 64 bits and shifted back so that its sign bit
// spreads. For F8 FF, U is 0xFFF8, the shift is 48 and the result is -8. Width must be 1 to 8,
// since 0 would shift by 64, and At + Width must lie inside B, which is not checked here.
std::int64_t Le(const Bytes &B, std::size_t At, int Width) {
    std::uint64_t U = 0;
    for (int i = Width - 1; i >= 0; --i) U = U << 8 | B[At + static_cast<std::size_t>(i)];
    const int Shift = 64 - 8 * Width;
    return static_cast<std::int64_t>(U << Shift) >> Shift;
}

TEST(SourceReader, FlacOfEveryWidthGivesItsSamplesExactlyAtTheTopOfItsContainer) {
    TempFolder Dir;
    const auto Tone = sf::Tone(440, 44100, 2, 10000);
    for (const int Bits : {4, 8, 12, 16, 20, 24, 28, 32}) {
        SCOPED_TRACE(Bits);
        for (const bool InOgg : {false, true}) {
            sf::WriteFlac(Dir / "a.flac", Tone, 2, 44100, Bits, InOgg);
            const Bytes File = ReadFileBytes(Dir / "a.flac");
            TWaveBytes Source(File);
            const auto R = OpenAudioReader(Source, "a.flac");
            const TWaveFormat &F = R->Format();
            EXPECT_EQ(F.Kind, InOgg ? "Ogg FLAC" : "FLAC");
            // The container is the next of 2, 3 or 4 bytes that holds the width. 4 and 8 bits
            // therefore come out as 16-bit samples too, 20 as 24 and 28 as 32.
            const int Width = Bits <= 16 ? 2 : Bits <= 24 ? 3 : 4;
            ASSERT_EQ(F.BitsPerSample, Width * 8);
            ASSERT_EQ(F.DataSize, Tone.size() * static_cast<std::size_t>(Width));
            const Bytes Pcm = ReadAll(*R);
            // Stops the test here on a short read, since the loop below indexes Pcm by the length
            // of Tone.
            ASSERT_EQ(Pcm.size(), F.DataSize);
            // Full scale of the file's own width, not of its container. For 12 bits Top is 2048,
            // so a sample is clamped to -2048..2047 and then multiplied by 2^(16 - 12) = 16, which
            // makes the largest expected value 2047 * 16 = 32752.
            const double Top = std::ldexp(1.0, Bits - 1);
            // The step is odd, so the checked indices alternate between the left and right channel
            // of the interleaved tone.
            for (std::size_t i = 0; i < Tone.size(); i += 97) {
                const auto Want = std::llround(std::clamp(Tone[i] * Top, -Top, Top - 1)) *
                                  (std::int64_t{1} << (Width * 8 - Bits));
                ASSERT_EQ(Le(Pcm, i * static_cast<std::size_t>(Width), Width), Want) << i;
            }
        }
    }
}

TEST(SourceReader, G711CodesBecomeTheirTableValues) {
    // Tag 6 is A-law and tag 7 is mu-law. A-law codes are stored with their even bits inverted:
    // 0xD5 ^ 0x55 = 0x80, a positive sign with zero exponent and mantissa, which is the smallest
    // step, 8. Mu-law has two codes for zero, 0xFF and 0x7F, and both must give 0.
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
        // Three one-byte codes make the data length odd, and each decodes to two bytes, hence the
        // 6 expected below.
        const Bytes File =
            WaveFile(WaveLayout().FormatTag(C.Tag).Channels(1).Bits(8).Rate(8000), Bytes(3, C.Code));
        TWaveBytes Source(File);
        const auto R = OpenAudioReader(Source, "a.wav");
        ASSERT_EQ(R->Format().BitsPerSample, 16);
        ASSERT_EQ(R->Format().DataSize, 6u);
        const Bytes Pcm = ReadAll(*R);
        ASSERT_EQ(Pcm.size(), 6u);
        // Checks the third sample, at bytes 4 and 5, so a reader that stops early or loses its
        // place after the first codes is caught as well.
        EXPECT_EQ(Le(Pcm, 4, 2), C.Value);
    }
}

TEST(SourceReader, BigEndianPcmGivesTheSameSamplesAsLittleEndian) {
    const auto Tone = sf::Tone(440, 44100, 2, 500);
    for (const int Bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(Bits);
        const Bytes Rifx = sf::Rifx(Tone, 2, 44100, Bits);
        const Bytes Aiff = sf::Aiff(Tone, 2, 44100, Bits);
        const Bytes Sowt = sf::Aiff(Tone, 2, 44100, Bits, "sowt");
        TWaveBytes A(Rifx), B(Aiff), C(Sowt);
        const auto Ra = OpenAudioReader(A, "a.wav"), Rb = OpenAudioReader(B, "a.aiff"),
                   Rc = OpenAudioReader(C, "a.aifc");
        EXPECT_EQ(Ra->Format().Kind, "RIFX");
        EXPECT_EQ(Rb->Format().Kind, "AIFF");
        EXPECT_EQ(Rc->Format().Kind, "AIFF-C");
        const Bytes Pa = ReadAll(*Ra), Pb = ReadAll(*Rb), Pc = ReadAll(*Rc);
        ASSERT_EQ(Pa.size(), Tone.size() * static_cast<std::size_t>(Bits / 8));
        // The byte order is not the only difference that has to vanish: WAVE keeps 8-bit samples
        // unsigned and AIFF keeps them signed, so at 8 bits equality also requires both readers to
        // deliver one common form.
        EXPECT_EQ(Pa, Pb);
        EXPECT_EQ(Pb, Pc);
    }
}

// A track of a disc image: the image's own samples from its first frame on, whether the reader
// seeks there (FLAC, stored PCM) or reads its way (the rest); FLAC frames are 4096 samples here.
TEST(SourceReader, APartOfASourceHoldsTheWholeSourcesSamplesFromItsFirstFrame) {
    TempFolder Dir;
    const std::size_t Frames = 20000;
    const auto Tone = sf::Tone(441, 44100, 2, Frames);
    // The FLAC and Vorbis writers take a path, so their output goes through the temporary folder
    // and is read back, which lets the table hold plain bytes for every source.
    const auto FileOf = [&](const std::string &Name, auto Write) {
        Write(Dir / Name);
        return ReadFileBytes(Dir / Name);
    };
    const struct {
        std::string Name;
        Bytes File;
        bool Seeks;
    } Sources[] = {
        {"FLAC", FileOf("a.flac", [&](const std::string &P) { sf::WriteFlac(P, Tone, 2, 44100, 16); }), true},
        {"FLAC 24", FileOf("b.flac", [&](const std::string &P) { sf::WriteFlac(P, Tone, 2, 44100, 24); }),
         true},
        {"Ogg FLAC",
         FileOf("c.oga", [&](const std::string &P) { sf::WriteFlac(P, Tone, 2, 44100, 16, true); }), true},
        {"WAVE", sf::Rifx(Tone, 2, 44100, 16), true},
        {"AIFF", sf::Aiff(Tone, 2, 44100, 24), true},
        {"G.711", sf::G711Wave(Tone, 2, 44100, true), true},
        {"Vorbis", FileOf("d.ogg", [&](const std::string &P) { sf::WriteVorbis(P, Tone, 2, 44100); }), false},
    };
    for (const auto &S : Sources) {
        SCOPED_TRACE(S.Name);
        TWaveBytes WholeSource(S.File);
        const auto Whole = OpenAudioReader(WholeSource, "a");
        // The reference for the comparisons below is the reader's own full output, not the tone.
        // That way the lossy Vorbis source can be checked byte for byte like the others.
        const Bytes All = ReadFrames(*Whole);
        const std::size_t Align = Whole->Format().BlockAlign;
        ASSERT_EQ(All.size(), Frames * Align);
        {
            // SeekFrame is tried on a reader of its own, opened at the start, because Whole has
            // already been read to its end.
            TWaveBytes Source(S.File);
            EXPECT_EQ(OpenAudioReader(Source, "a")->SeekFrame(5000), S.Seeks);
        }
        // The starts lie at the beginning, just before, on and just after the first FLAC frame
        // border, inside a later frame (12345 = 3 * 4096 + 57), and on the very last sample frame.
        for (const std::size_t First : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                        std::size_t{4097}, std::size_t{12345}, Frames - 1}) {
            SCOPED_TRACE(First);
            // Cut to what is left: First = 12345 gives the full 5000 frames, while First = 19999
            // gives a part of one frame.
            const std::size_t Count = std::min<std::size_t>(5000, Frames - First);
            TWaveBytes Source(S.File);
            const auto Part = MakeRangeReader(OpenAudioReader(Source, "a"), "a", First, Count);
            const Bytes Got = ReadFrames(*Part);
            ASSERT_EQ(Got.size(), Count * Align);
            // First counts frames and All holds bytes, hence the factor Align: frame 12345 of
            // 16-bit stereo starts at byte 49380. The sizes were asserted equal to Count * Align
            // above, so the range in All stays within its end.
            EXPECT_TRUE(
                std::equal(Got.begin(), Got.end(), All.begin() + static_cast<std::ptrdiff_t>(First * Align)));
        }
    }
}

// Two MPEG frames back to back: the header, then zeros to the frame's length.
Bytes MpegFrames(std::array<std::uint8_t, 4> Header, std::size_t FrameBytes, int Frames = 2) {
    Bytes B;
    for (int i = 0; i < Frames; ++i) {
        B.insert(B.end(), Header.begin(), Header.end());
        // FrameBytes includes the four header bytes, so it must be at least 4. With 417, 413 zeros
        // follow the header and the next header starts at byte 417, exactly where the first one
        // says its frame ends.
        B.resize(B.size() + FrameBytes - 4, 0);
    }
    return B;
}

TEST(SourceReader, TheKindIsToldByTheContentNotTheName) {
    TempFolder Dir;
    const auto Tone = sf::Tone(440, 44100, 1, 4410);
    sf::WriteFlac(Dir / "a.wav", Tone, 1, 44100, 16);
    Bytes Flac = ReadFileBytes(Dir / "a.wav");
    // An ID3v2 tag of 20 bytes before the stream, as some taggers leave one.
    Bytes Tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    // The tag's size field counts what follows its 10-byte header, so the tag ends at 10 + 20 = 30
    // and the FLAC stream begins there.
    Tagged.resize(30, 0);
    Tagged.insert(Tagged.end(), Flac.begin(), Flac.end());
    Bytes TagThenText(Tagged.begin(), Tagged.begin() + 30);
    TagThenText.resize(60, 'x');
    // The frame lengths of the MPEG rows follow from their headers. Layer III at 128 kbit/s and
    // 44.1 kHz takes 144 * 128000 / 44100 = 417 bytes, rounded down; MPEG-2 Layer III at 8 kbit/s
    // and 24 kHz takes 72 * 8000 / 24000 = 24; Layer II at 160 kbit/s takes 522. Changing a header
    // without its length moves the second frame away from where the first one points.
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
        {"MPEG-1 Layer III frames of silence", "a.wav", MpegFrames({0xFF, 0xFB, 0x90, 0x00}, 417), "MP3"},
        {"MPEG-2 Layer III frames", "a.wav", MpegFrames({0xFF, 0xF3, 0x14, 0x00}, 24), "MP3"},
        {"MPEG-1 Layer II frames", "a.wav", MpegFrames({0xFF, 0xFD, 0x90, 0x00}, 522), "MP2"},
        {"WavPack named .mp3", "a.mp3", sf::WavPack(Tone, 1, 44100, 16).Wv, "WavPack"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        TWaveBytes Source(C.File);
        const auto R = OpenAudioReader(Source, C.Name);
        EXPECT_EQ(R->Format().Kind, C.Kind);
        // The std::string is needed: comparing two const char pointers would compare addresses,
        // not text.
        EXPECT_EQ(R->Format().Wave, std::string(C.Kind) != "raw");
        if (std::string(C.Kind) == "raw") {
            EXPECT_EQ(R->Format().DataSize, C.File.size());
            EXPECT_EQ(ReadAll(*R), C.File);  // from its first byte
        }
    }
}

// A refused kind's message names the file and what it is.
std::string Refusal(const Bytes &File, const std::string &Name) {
    // Gives the reason alone, cut from behind the fixed start of the message. The two other
    // outcomes come back as texts of their own, so a failing table row shows what happened instead
    // of just that it failed. Exceptions of types other than ELameError pass through.
    TWaveBytes Source(File);
    try {
        OpenAudioReader(Source, Name);
    } catch (const ELameError &E) {
        const std::string Start = "Cannot encode file \"" + FullPath(Name) + "\". ";
        const std::string Message = E.what();
        return Message.starts_with(Start) ? Message.substr(Start.size()) : "wrong start: " + Message;
    }
    return "not refused";
}

// Head is a string_view so that zero bytes inside a signature count; callers pass sv literals,
// since a plain char pointer would end at the first zero. Size must not be below the length of
// Head, or the resize cuts the signature. The default filler 0x11 is a control code, so cases
// meant as text pass a printable character or a space instead.
Bytes Prefixed(std::string_view Head, std::size_t Size = 600, std::uint8_t Fill = 0x11) {
    Bytes B(Head.begin(), Head.end());
    B.resize(Size, Fill);
    return B;
}

const char *const Ac3 = "an AC-3 (Dolby Digital) stream, a kind of audio this program does not read";

// Three (E-)AC-3 frames of Bytes, their headers after the sync word: Fields at byte 4 and 5, or
// at 2 to 5.
Bytes Ac3Frames(const Bytes &Fields, std::size_t FrameBytes) {
    Bytes B;
    for (int i = 0; i < 3; ++i) {
        Bytes F(FrameBytes, 0x5A);
        F[0] = 0x0B, F[1] = 0x77;
        // Two fields go to bytes 4 and 5, leaving the checksum at 2 and 3 as filler; four start at
        // byte 2, where E-AC-3 keeps its frame size. FrameBytes has to match the fields: 0x14
        // stands for 384 words, 768 bytes; 0x55 for 418 words, 836 bytes; and the E-AC-3 size
        // 0x17F is 383, giving (383 + 1) * 2 = 768.
        std::copy(Fields.begin(), Fields.end(), F.begin() + (Fields.size() == 2 ? 4 : 2));
        B.insert(B.end(), F.begin(), F.end());
    }
    return B;
}

// Magic, then at At the file's whole length as a little-endian 32-bit value.
Bytes Sized(std::string_view Magic, std::size_t At, std::uint32_t Size) {
    Bytes B(Magic.begin(), Magic.end());
    // Resizing comes first, as the length is then written over the filler; At + 4 must not exceed
    // Size. For 600 = 0x258 the bytes are 58 02 00 00.
    B.resize(Size, 0x11);
    for (int k = 0; k < 4; ++k)
        B[At + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(Size >> (8 * k));
    return B;
}

// A DOS header whose offset at 0x3C is At, with "PE\0\0" there unless Header is false.
Bytes Pe(std::uint8_t At, bool Header = true) {
    Bytes B = Prefixed("MZ\x90\0"sv);
    // All four bytes of the offset have to be set. With the filler left in the upper three, 0x80
    // would read as 0x11111180, far outside the 600 bytes.
    B[0x3C] = At, B[0x3D] = B[0x3E] = B[0x3F] = 0;
    // The count of 4 carries the two zero bytes along. Without the header the offset still points
    // inside the file, but to filler.
    if (Header) std::copy_n("PE\0\0", 4, B.begin() + At);
    return B;
}

Bytes Iso() {
    Bytes B(0x8000 + 2048, 0);
    // 0x8000 is sector 16 of 2048 bytes, where the volume descriptors of ISO 9660 start. The
    // literal is split because a hex escape takes as many hex digits as follow, and the C of CD001
    // is one; the refusal table splits its ftyp and ELF signatures for the same reason.
    const std::string_view Descriptor(
        "\x01"
        "CD001\x01",
        7);
    std::copy(Descriptor.begin(), Descriptor.end(), B.begin() + 0x8000);
    return B;
}

// A moov atom of 0x40 bytes, then an mdat.
Bytes Moov() {
    Bytes B = Prefixed("\0\0\0\x40moov\0\0\0\x20mvhd"sv);
    // The length 8 is given because the text starts with a zero byte. The atom sits at 0x40, just
    // where the size of moov leads, and its own big-endian size 0x100 ends it at byte 320, still
    // inside the 600.
    const std::string_view Next("\0\0\x01\0mdat", 8);
    std::copy(Next.begin(), Next.end(), B.begin() + 0x40);
    return B;
}

// Text (ASCII and Cyrillic) as UTF-16 after its mark, repeated to 600 bytes.
Bytes Utf16(std::string_view Utf8, bool BigEndian) {
    std::vector<unsigned> Units;
    for (std::size_t i = 0; i < Utf8.size(); ++i) {
        const auto C = static_cast<std::uint8_t>(Utf8[i]);
        if (C < 0x80) {
            Units.push_back(C);
        } else {
            // Joins a two-byte UTF-8 sequence: D0 BC gives 0x10 << 6 | 0x3C = 0x43C. Longer
            // sequences are not handled, so the text must stay below U+0800.
            Units.push_back((C & 0x1Fu) << 6 | (static_cast<std::uint8_t>(Utf8[i + 1]) & 0x3Fu));
            ++i;
        }
    }
    Bytes B = BigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    // Whole copies of the text are added, so the result can pass 600: 11 units take 22 bytes, and
    // 28 copies after the mark make 618. An empty text would loop forever.
    while (B.size() < 600)
        for (const unsigned U : Units) {
            const auto High = static_cast<std::uint8_t>(U >> 8), Low = static_cast<std::uint8_t>(U);
            B.insert(B.end(), BigEndian ? std::initializer_list<std::uint8_t>{High, Low}
                                        : std::initializer_list<std::uint8_t>{Low, High});
        }
    return B;
}

TEST(SourceReader, AFileOfAKnownKindThatNoReaderTakesIsRefusedSayingWhatItIs) {
    Bytes Id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    Id3.resize(60, 'x');
    const struct {
        const char *What;
        Bytes File;
        const char *Reason;
    } Cases[] = {
        {"PNG", Prefixed("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv), "a PNG image, not audio"},
        {"JPEG", Prefixed("\xFF\xD8\xFF\xE0\0\x10JFIF"sv), "a JPEG image, not audio"},
        {"GIF", Prefixed("GIF89a"sv), "a GIF image, not audio"},
        {"PDF", Prefixed("%PDF-1.7\n"sv), "a PDF document, not audio"},
        {"ZIP", Prefixed("PK\x03\x04\x14\0"sv), "a ZIP archive (or a document made of one), not audio"},
        {"gzip", Prefixed("\x1F\x8B\x08\0"sv), "a gzip archive, not audio"},
        {"7z", Prefixed("7z\xBC\xAF\x27\x1C\0\x04"sv), "a 7z archive, not audio"},
        {"RAR", Prefixed("Rar!\x1A\x07\x01\0"sv), "a RAR archive, not audio"},
        {"M4A",
         Prefixed("\0\0\0\x20"
                  "ftypM4A \0\0\0\0"sv),
         "an MP4 file (M4A, AAC or ALAC audio, or video), a kind this program does not read"},
        {"WMA", Prefixed("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv),
         "an ASF file (WMA or WMV), a kind this program does not read"},
        {"WebM", Prefixed("\x1A\x45\xDF\xA3\x9F\x42\x86\x81"sv),
         "a Matroska or WebM file, a kind this program does not read"},
        {"AVI",
         Prefixed("RIFF\0\x10\0\0"
                  "AVI LIST"sv),
         "an AVI video, not audio"},
        {"RIFF of another form",
         Prefixed("RIFF\0\x10\0\0"
                  "RMID"sv),
         "a RIFF file that is not WAVE audio"},
        {"MIDI", Prefixed("MThd\0\0\0\x06"sv), "a MIDI file: notes to be played, not recorded sound"},
        {"an ID3v2 tag before no MPEG audio", Id3, "an ID3v2 tag with no MPEG audio after it"},
        {"WavPack of no block", Prefixed("wvpk\x20\0\0\0"sv),
         "invalid WavPack file: not compatible with this version of WavPack file!"},
        {"ELF program",
         Prefixed("\x7F"
                  "ELF\x02\x01"sv),
         "a program (ELF), not audio"},
        {"AC-3, 48 kHz 192 kbit/s", Ac3Frames({0x14, 0x40}, 768), Ac3},
        {"AC-3, 44.1 kHz 192 kbit/s, a padded frame", Ac3Frames({0x55, 0x40}, 836), Ac3},
        {"E-AC-3", Ac3Frames({0x01, 0x7F, 0x00, 0x80}, 768), Ac3},
        {"BMP", Sized("BM"sv, 2, 600), "a BMP image, not audio"},
        {"Windows program", Pe(0x80), "a Windows program, not audio"},
        {"OLE compound document", Prefixed("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"sv),
         "an OLE compound document (such as an Office 97-2003 file), not audio"},
        {"ISO 9660 image", Iso(), "a CD or DVD image (ISO 9660), not audio"},
        {"SQLite database", Prefixed("SQLite format 3\0\x10\0"sv), "an SQLite database, not audio"},
        {"QuickTime, wide then mdat", Prefixed("\0\0\0\x08wide\0\0\x10\0mdat"sv),
         "a QuickTime movie, a kind this program does not read"},
        {"QuickTime, moov first", Moov(), "a QuickTime movie, a kind this program does not read"},
        {"QuickTime, an mdat to the file's end", Prefixed("\0\0\0\0mdat"sv),
         "a QuickTime movie, a kind this program does not read"},
        {"UTF-8 text after its mark", Prefixed("\xEF\xBB\xBFПривет, мир!\r\n"sv, 600, 'x'),
         "a text file (UTF-8), not audio"},
        {"UTF-16 text, little-endian", Utf16("Hello, мир\n", false), "a text file (UTF-16), not audio"},
        {"UTF-16 text, big-endian", Utf16("Hello, мир\n", true), "a text file (UTF-16), not audio"},
        {"HTML", Prefixed("<!DOCTYPE html>\n<html>"sv, 600, ' '), "an HTML document, not audio"},
        {"HTML without its doctype, after blank lines", Prefixed("\r\n  <HTML><head>"sv, 600, ' '),
         "an HTML document, not audio"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // The same .wav name serves all rows, so the reason can come from the content alone.
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(Refusal(C.File, "fake.wav"), C.Reason);
    }
}

TEST(SourceReader, SamplesThatOnlyLookLikeASignatureStayRaw) {
    Bytes Minus1(4000);  // 16-bit -1s: FF FF, the MPEG sync's bits
    std::fill(Minus1.begin(), Minus1.end(), 0xFF);
    // A valid MPEG header with no second one where its frame ends.
    Bytes LoneHeader = MpegFrames({0xFF, 0xFB, 0x90, 0x00}, 417, 1);
    // Byte 417, where the second header would have to be, is now 0x55.
    LoneHeader.resize(2000, 0x55);
    Bytes Noise(3000);
    std::uint32_t X = 12345;
    // A fixed seed and unsigned arithmetic that wraps at 2^32 give the same noise on every run.
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    for (auto &B : Noise) B = static_cast<std::uint8_t>((X = X * 1103515245 + 12345) >> 16);
    Bytes Ac3WithoutSecond = Ac3Frames({0x14, 0x40}, 768);
    // Byte 768 is the first of the second frame's sync word. The third frame's, at 1536, stays
    // intact, so this case has a gap right where the first frame leads.
    Ac3WithoutSecond[768] = 0x55;
    Bytes LongerBmp = Sized("BM"sv, 2, 600);
    // The file is now 601 bytes long while its header still says 600.
    LongerBmp.push_back(0x11);
    Bytes QuietAfterMark = {0xFE, 0xFF};
    // As 16-bit little-endian samples these are 3, -3, 0 and 1. Read as big-endian UTF-16 after
    // the mark they would be 0300, FDFF, 0000 and 0100, with a zero character in each round, which
    // no ordinary text has.
    for (int i = 0; i < 300; ++i) QuietAfterMark.insert(QuietAfterMark.end(), {3, 0, 0xFD, 0xFF, 0, 0, 1, 0});
    Bytes NoiseAfterMark = Noise;
    NoiseAfterMark[0] = 0xFF, NoiseAfterMark[1] = 0xFE;
    const struct {
        const char *What;
        Bytes File;
    } Cases[] = {
        {"-1 samples", Minus1},
        {"a lone MPEG header", LoneHeader},
        {"noise", Noise},
        {"a text", Prefixed("Hello, world", 100, 'x')},
        {"silence", Bytes(500, 0)},
        {"a file shorter than any signature", Bytes{0x89, 'P'}},
        {"an AC-3 sync word with no frame after it", Ac3WithoutSecond},
        {"BM with another length", LongerBmp},
        {"MZ without a PE header", Pe(0x80, false)},
        {"an atom's type with an impossible size", Prefixed("\0\0\0\x03free"sv)},
        {"a first sample of -2 (the bytes of a UTF-16 mark), then quiet ones", QuietAfterMark},
        {"a first sample of -257 (the other mark), then noise", NoiseAfterMark},
        {"a UTF-8 mark before binary bytes", Prefixed("\xEF\xBB\xBF\0\x01\x02"sv)},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        TWaveBytes Source(C.File);
        const auto R = OpenAudioReader(Source, "a.raw");
        EXPECT_EQ(R->Format().Kind, "raw");
        // Raw data must come back with its leading bytes too: a mark or signature that was
        // examined and rejected is still sound.
        EXPECT_EQ(ReadAll(*R), C.File);
    }
}

// FLAC written to a pipe states no total: it is read to its end, every sample as a file with
// its total gives it.
TEST(SourceReader, AFlacStreamOfUnknownLengthGivesAllItsSamples) {
    TempFolder Dir;
    // The lengths cover a stream that ends inside a FLAC frame (132317 = 32 * 4096 + 1245), one of
    // exactly 4096 samples, and one of just 5.
    for (const auto &[Channels, Bits, Frames] :
         {std::tuple{2, 16, 44100 * 3 + 17}, std::tuple{1, 24, 4096}, std::tuple{2, 8, 5}}) {
        SCOPED_TRACE(Bits);
        const auto Tone = sf::Tone(440, 44100, Channels, static_cast<std::size_t>(Frames));
        sf::WriteFlac(Dir / "whole.flac", Tone, Channels, 44100, Bits);
        const Bytes Whole = ReadFileBytes(Dir / "whole.flac"),
                    Piped = sf::PipedFlac(Tone, Channels, 44100, Bits);
        TWaveBytes A(Whole), B(Piped);
        const auto Known = OpenAudioReader(A, "whole.flac"), Unknown = OpenAudioReader(B, "piped.flac");
        EXPECT_TRUE(Known->Format().LengthKnown);
        EXPECT_FALSE(Unknown->Format().LengthKnown);
        // DataSize does not tell the end here, so ReadAll depends on the reader returning 0 once
        // the stream is exhausted.
        const Bytes Pcm = ReadAll(*Unknown);
        EXPECT_EQ(Pcm.size(), static_cast<std::size_t>(Frames) * Known->Format().BlockAlign);
        EXPECT_EQ(Pcm, ReadAll(*Known));
        std::array<std::uint8_t, 16> More{};
        EXPECT_EQ(Unknown->Read(More.data(), 16), 0u);  // and nothing after its end
    }
}

// An old encoder's bug: granule positions shifted below zero from the first page, so that
// they give a length short of the audio by the shift. The stream is read whole, as the same
// packets with the right positions are: nothing dropped at the first page's end nor at the end.
TEST(SourceReader, AVorbisStreamWhoseGranulesStartBelowZeroIsReadToItsRealEnd) {
    TempFolder Dir;
    const std::size_t Frames = 44100 * 3;
    const auto Tone = sf::Tone(440, 44100, 2, Frames);
    sf::WriteVorbis(Dir / "v.ogg", Tone, 2, 44100);
    const Bytes Whole = ReadFileBytes(Dir / "v.ogg");
    TWaveBytes WholeSource(Whole);
    const auto Expected = ReadAll(*OpenAudioReader(WholeSource, "v.ogg"));
    // Below what the first page holds, and below zero: the same packets, decoded alike.
    for (const std::int64_t Shift : {-5733, -80000}) {
        SCOPED_TRACE(Shift);
        // Overwrites the first file, whose bytes are already in memory and decoded into Expected.
        sf::WriteVorbis(Dir / "v.ogg", Tone, 2, 44100, {}, {.GranuleShift = Shift});
        const Bytes File = ReadFileBytes(Dir / "v.ogg");
        TWaveBytes Source(File);
        const auto R = OpenAudioReader(Source, "v.ogg");
        EXPECT_TRUE(R->Format().LengthKnown);
        const auto Read = ReadAll(*R);
        // Trusting the last granule position would give 132300 - 80000 = 52300 frames for the
        // larger shift.
        EXPECT_EQ(Read.size() / R->Format().BlockAlign, Frames);  // not Frames + Shift
        // The bound is the shorter of the two, since the EXPECT above does not stop the test when
        // the length is wrong. The loop ends at the first difference, so a shifted decode gives
        // one message instead of thousands.
        for (std::size_t I = 0; I < std::min(Read.size(), Expected.size()); ++I)
            if (Read[I] != Expected[I]) {
                ADD_FAILURE() << "first difference at frame " << I / R->Format().BlockAlign;
                break;
            }
    }
}

// A whole stream followed by another of the same serial number (`cat a.ogg a.ogg`) is no chain
// a decoder can follow: refused where the first ends, never its first half given as the whole.
TEST(SourceReader, AnOggStreamFollowedByOneOfTheSameSerialIsRefusedWhereTheFirstEnds) {
    TempFolder Dir;
    // 96000 frames at 48 kHz last two seconds, which is where the time 0:02.000 in the expected
    // messages comes from.
    const auto Tone = sf::Tone(440, 48000, 2, 48000 * 2);
    const struct {
        const char *Kind;
        std::function<void(const std::string &)> Write;
        const char *At;
    } Cases[] = {
        {"Ogg Vorbis", [&](const std::string &F) { sf::WriteVorbis(F, Tone, 2, 48000); }, "at 0:02.000"},
        {"Opus", [&](const std::string &F) { sf::WriteOpus(F, Tone, 2, 48000, {}); }, "at 0:02.000"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Kind);
        C.Write(Dir / "a.ogg");
        const Bytes Once = ReadFileBytes(Dir / "a.ogg");
        Bytes Twice = Once;
        // Copies from Once, because inserting a vector's own range into itself is not allowed.
        Twice.insert(Twice.end(), Once.begin(), Once.end());
        TWaveBytes Source(Twice);
        try {
            const auto R = OpenAudioReader(Source, "twice.ogg");
            // Reading happens inside the try as well, so the refusal may come on opening or only
            // when the samples reach the seam. This line reports a failure if neither throws.
            ADD_FAILURE() << "read as " << ReadAll(*R).size() / R->Format().BlockAlign << " frames";
        } catch (const ELameError &E) {
            const std::string Message = E.what();
            EXPECT_NE(Message.find("a second stream with the first one's serial number begins after its end"),
                      std::string::npos)
                << Message;
            EXPECT_NE(Message.find(C.At), std::string::npos) << Message;
        }
        // The control case: it shows that the refusal comes from the repetition and not from the
        // stream itself. Tone holds two values per frame, hence its size halved.
        TWaveBytes Single(Once);  // alone it is read whole
        const auto R = OpenAudioReader(Single, "a.ogg");
        EXPECT_EQ(ReadAll(*R).size() / R->Format().BlockAlign, Tone.size() / 2);
    }
}

}  // namespace
