// The chunk walker on files made in the test: what it finds, where the audio is, what it refuses.
#include <gtest/gtest.h>

#include "AudioReader.h"
#include "Classes.h"
#include "LameError.h"
#include "TempFolder.h"
#include "WaveFile.h"
#include "WaveInfo.h"
#include "WaveReader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is i * 13 + 5 modulo 256, so the audio starts 5, 18, 31, 44 and repeats only after 256
// bytes. A shorter result is the beginning of a longer one, which lets the offset check below
// compare the first four audio bytes of a file with Filler(4).
Bytes Filler(std::size_t N) {
    Bytes B(N);
    for (std::size_t i = 0; i < N; ++i) B[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return B;
}

// Joins the parts in the order given, with no pad bytes between them; a part must bring its own
// padding.
Bytes Concat(std::initializer_list<Bytes> Parts) {
    Bytes Out;
    for (const auto &P : Parts) Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

// Builds an RF64 file whose 32-bit data size is 0xFFFFFFFF and whose real size stands in a ds64
// chunk ahead of fmt. DataSize is independent of Data.size(), so a test can state 4 GiB over 64
// bytes or over nothing. The ds64 body is 8 + 8 + 8 + 4 = 28 bytes, 36 with its chunk header,
// which is the 36 in the expected offsets.
Bytes Rf64(std::uint64_t DataSize, const Bytes &Data) {
    Bytes Ds64;
    wave_file::PutLe(Ds64, 0, 8);  // RIFF size
    wave_file::PutLe(Ds64, DataSize, 8);
    wave_file::PutLe(Ds64, 0, 8);  // sample count
    wave_file::PutLe(Ds64, 0, 4);  // table length
    Bytes File =
        WaveFile(WaveLayout().BeforeFormat(RiffChunk("ds64", Ds64)).DeclaredDataSize(0xFFFFFFFF), Data);
    // The layout writes an ordinary file first; only its leading four-byte id is replaced, so
    // every later offset stays the same.
    std::copy_n("RF64", 4, File.begin());
    return File;
}

// A file and what the walker must report for it. Bits is the size a sample takes in the file, not
// its valid bits: 20 valid bits in a 6-byte stereo frame are expected as 24.
struct FoundCase {
    const char *What;
    Bytes File;
    TSampleFormat Format;
    std::uint16_t Channels, Bits;
    std::uint32_t Rate;
    // Written in the cases as a sum of the parts before the audio: 12 for the RIFF header, each
    // whole chunk with its pad byte, then 8 for the data chunk's own header. A JUNK chunk of 5
    // bytes adds 8 + 5 + 1 = 14.
    std::uint64_t DataOffset;
    std::uint32_t DataSize;
    // True when the header states more audio than the file holds. The markers 0 and 0xFFFFFFFF
    // state no size, so reading those files to their end is not a cut.
    bool DataCut;
};

// Runs each layout through the in-memory reader and compares every reported field. The cases with
// an unknown size check where the audio stops: at a real chunk after it or at the end the RIFF
// size gives, but not at a LIST id inside the audio whose stated 200 bytes do not fit.
TEST(WaveReader, FindsTheFormatAndTheAudioOfEachVariant) {
    const Bytes Fact = RiffChunk("fact", {0x10, 0, 0, 0});
    const auto I = TSampleFormat::Integer, F = TSampleFormat::Float;
    Bytes Cut = WaveFile(WaveLayout(), Filler(400));
    // The header still states 400 bytes while 300 remain, so DataSize must be 300 with DataCut
    // set.
    Cut.resize(Cut.size() - 100);
    const std::vector<FoundCase> Cases = {
        {"canonical 44-byte header", Wave(4, Filler(64)), I, 2, 16, 44100, 44, 64, false},
        {"canonical mono", Wave(2, Filler(30)), I, 1, 16, 44100, 44, 30, false},
        {"extensible 24-bit with a fact chunk",
         WaveFile(WaveLayout().Extensible(1).Bits(24).BeforeData(Fact), Filler(60)), I, 2, 24, 44100,
         12 + 48 + 12 + 8, 60, false},
        {"extensible float", WaveFile(WaveLayout().Extensible(3).Bits(32), Filler(64)), F, 2, 32, 44100,
         12 + 48 + 8, 64, false},
        {"float 32", WaveFile(WaveLayout().FormatTag(3).Channels(1).Rate(48000).Bits(32), Filler(40)), F, 1,
         32, 48000, 12 + 26 + 8, 40, false},
        {"float 64", WaveFile(WaveLayout().FormatTag(3).Rate(96000).Bits(64), Filler(64)), F, 2, 64, 96000,
         12 + 26 + 8, 64, false},
        {"8-bit mono at 8 kHz", WaveFile(WaveLayout().Channels(1).Rate(8000).Bits(8), Filler(11)), I, 1, 8,
         8000, 44, 11, false},
        {"LIST before the data", WaveFile(WaveLayout().BeforeData(InfoList({{"INAM", "Song"}})), Filler(64)),
         I, 2, 16, 44100, 36 + 26 + 8, 64, false},
        {"an odd-sized chunk and its pad byte before fmt",
         WaveFile(WaveLayout().Rate(22050).BeforeFormat(RiffChunk("JUNK", Filler(5))), Filler(64)), I, 2, 16,
         22050, 12 + 14 + 24 + 8, 64, false},
        {"chunks after the data are not audio",
         WaveFile(WaveLayout().AfterData(Concat({InfoList({{"ICMT", "x"}}), RiffChunk("id3 ", Filler(99))})),
                  Filler(64)),
         I, 2, 16, 44100, 44, 64, false},
        {"a data size larger than the file", Cut, I, 2, 16, 44100, 44, 300, true},
        {"the unknown size of a stream being written",
         WaveFile(WaveLayout().Rate(192000).DeclaredDataSize(0xFFFFFFFF), Filler(64)), I, 2, 16, 192000, 44,
         64, false},
        {"a size of 0 left by a streaming writer", WaveFile(WaveLayout().DeclaredDataSize(0), Filler(64)), I,
         2, 16, 44100, 44, 64, false},
        {"an unknown size, tags after the audio",
         WaveFile(
             WaveLayout().DeclaredDataSize(0xFFFFFFFF).AfterData(InfoList({{"INAM", "Song"}, {"IART", "A"}})),
             Filler(64)),
         I, 2, 16, 44100, 44, 64, false},
        {"a size of 0 left by a streaming writer, then LIST and id3 chunks",
         WaveFile(WaveLayout().DeclaredDataSize(0).AfterData(
                      Concat({InfoList({{"ICMT", "x"}}), RiffChunk("id3 ", Filler(99))})),
                  Filler(64)),
         I, 2, 16, 44100, 44, 64, false},
        {"an unknown size, bytes after the end the RIFF size gives",
         Concat({WaveFile(WaveLayout().DeclaredDataSize(0xFFFFFFFF), Filler(64)), Filler(10)}), I, 2, 16,
         44100, 44, 64, false},
        {"an unknown size, audio that holds a LIST id but no chunk",
         WaveFile(WaveLayout().DeclaredDataSize(0xFFFFFFFF),
                  Concat({Filler(32), {'L', 'I', 'S', 'T', 200, 0, 0, 0}, Filler(24)})),
         I, 2, 16, 44100, 44, 64, false},
        {"20 valid bits in 24", WaveFile(WaveLayout().Bits(20).BlockAlign(6), Filler(60)), I, 2, 24, 44100,
         44, 60, false},
        {"RF64 with its sizes in ds64", Rf64(64, Filler(64)), I, 2, 16, 44100, 12 + 36 + 24 + 8, 64, false},
        {"RF64 cut to what the file holds", Rf64(std::uint64_t{1} << 32, Filler(64)), I, 2, 16, 44100,
         12 + 36 + 24 + 8, 64, true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const TWaveFormat W = ReadWaveFormat(C.File, "in.wav");
        EXPECT_TRUE(W.Wave);
        EXPECT_EQ(W.Format, C.Format);
        EXPECT_EQ(W.Channels, C.Channels);
        EXPECT_EQ(W.BitsPerSample, C.Bits);
        // A frame holds one sample for each channel: 2 channels of 24 bits give 6 bytes, and mono
        // 8-bit gives 1.
        EXPECT_EQ(W.BlockAlign, C.Channels * C.Bits / 8);
        EXPECT_EQ(W.SampleRate, C.Rate);
        EXPECT_EQ(W.DataOffset, C.DataOffset);
        EXPECT_EQ(W.DataSize, C.DataSize);
        EXPECT_EQ(W.DataCut, C.DataCut);
        // The offset is where the data chunk's own bytes begin.
        ASSERT_LE(W.DataOffset + 4, C.File.size());
        // Checks the offset against the content too, so a wrong sum in the table cannot agree with
        // the same mistake in the walker. It needs every case's audio to begin with Filler bytes,
        // as the one with a LIST id in the middle does.
        EXPECT_TRUE(std::equal(C.File.begin() + static_cast<std::ptrdiff_t>(W.DataOffset),
                               C.File.begin() + static_cast<std::ptrdiff_t>(W.DataOffset + 4),
                               Filler(4).begin()));
    }
}

// Both markers, 0 and 0xFFFFFFFF, must give exactly one warning when audio follows. A size that
// was filled in gives none, and neither does a size of 0 with nothing after it, since there is no
// audio to doubt.
TEST(WaveReader, ADataSizeNeverFilledInIsWarnedOfOnce) {
    for (const std::uint32_t Size : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(Size);
        const TWaveFormat W =
            ReadWaveFormat(WaveFile(WaveLayout().DeclaredDataSize(Size), Filler(64)), "in.wav");
        ASSERT_EQ(W.Warnings.size(), 1u);
        EXPECT_NE(W.Warnings[0].find("read to the end of the file"), std::string::npos) << W.Warnings[0];
    }
    EXPECT_TRUE(ReadWaveFormat(Wave(4, Filler(64)), "in.wav").Warnings.empty());
    // Nothing after the header: an empty file, as before.
    const TWaveFormat Empty = ReadWaveFormat(WaveFile(WaveLayout().DeclaredDataSize(0), {}), "in.wav");
    EXPECT_EQ(Empty.DataSize, 0u);
    EXPECT_TRUE(Empty.Warnings.empty());
}

// Raw input has no header to skip, so the whole file is audio from offset 0, even when it is
// empty. Filler(11) is one byte too short to hold the four-byte id at bytes 8 to 11, and the
// lower-case id shows that the comparison minds case.
TEST(WaveReader, AFileWithoutWaveAtByte8IsRawFromItsFirstByte) {
    Bytes LowerCase = Wave(4, Filler(8));
    std::copy_n("wave", 4, LowerCase.begin() + 8);
    for (const Bytes &File : {Bytes{}, Filler(11), Filler(1000), LowerCase}) {
        const TWaveFormat W = ReadWaveFormat(File, "in.raw");
        EXPECT_FALSE(W.Wave);
        EXPECT_EQ(W.DataOffset, 0u);
        EXPECT_EQ(W.DataSize, File.size());
    }
}

// Reason is the message's text after the file name; the test adds the common beginning itself.
struct RefusalCase {
    const char *What;
    Bytes File;
    const char *Reason;
};

// Each file is broken in one way and must raise ELameError with exactly the expected message. Only
// the name is given for the path, as the bytes come from memory; it is absolute, so it appears in
// the message unchanged.
TEST(WaveReader, RefusesWhatItCannotReadNamingTheFileAndTheReason) {
    Bytes CutInFmt = Wave(4, {});
    // 12 bytes of RIFF header and 8 of chunk header leave 10 of the 16 fmt bytes.
    CutInFmt.resize(30);
    Bytes NoData = Wave(4, {});
    // 12 + 24 = 36, so the file ends right after a whole fmt chunk.
    NoData.resize(36);
    // A size of 0 normally means reading on to the end, but here the next bytes are another data
    // chunk, so the reader must refuse instead of guessing which one holds the audio.
    const Bytes EmptyDataThenChunk = Concat({Wave(4, {}), RiffChunk("data", Filler(8))});
    const Bytes Canonical = Wave(4, {});
    const Bytes RiffHeader(Canonical.begin(), Canonical.begin() + 12);
    const Bytes DataFirst = Concat({RiffHeader, RiffChunk("data", Filler(4))});
    const std::vector<RefusalCase> Cases = {
        {"4-bit A-law", WaveFile(WaveLayout().FormatTag(6).Channels(1).Bits(4).BlockAlign(1), Filler(8)),
         "unsupported WAVE format: 4-bit A-law"},
        {"mu-law of two bytes a sample", WaveFile(WaveLayout().FormatTag(7).Channels(1).Bits(16), Filler(8)),
         "invalid block align 2"},
        {"Microsoft ADPCM", WaveFile(WaveLayout().FormatTag(2), Filler(8)),
         "unsupported WAVE format: Microsoft ADPCM"},
        {"an unknown format tag", WaveFile(WaveLayout().FormatTag(0x1234), Filler(8)),
         "unsupported WAVE format: format tag 0x1234"},
        {"extensible GSM", WaveFile(WaveLayout().Extensible(0x31), Filler(8)),
         "unsupported WAVE format: GSM 6.10"},
        {"16-bit float", WaveFile(WaveLayout().FormatTag(3).Bits(16), Filler(8)),
         "unsupported WAVE format: 16-bit float"},
        {"64-bit integers", WaveFile(WaveLayout().Bits(64), Filler(32)),
         "unsupported WAVE format: 64-bit PCM"},
        {"40-bit integers", WaveFile(WaveLayout().Channels(1).Bits(40), Filler(10)),
         "unsupported WAVE format: 40-bit PCM"},
        {"9 channels", WaveFile(WaveLayout().Channels(9), Filler(36)), "more than 8 channels"},
        {"no channels", WaveFile(WaveLayout().Channels(0).BlockAlign(4), Filler(8)), "no channels"},
        {"a rate below 8 kHz", WaveFile(WaveLayout().Rate(7999), Filler(8)),
         "unsupported sample rate: 7999 Hz"},
        {"a rate above 192 kHz", WaveFile(WaveLayout().Rate(192001), Filler(8)),
         "unsupported sample rate: 192001 Hz"},
        {"block align 0", Wave(0, Filler(8)), "invalid block align 0"},
        {"block align not a whole sample per channel", WaveFile(WaveLayout().BlockAlign(5), Filler(10)),
         "invalid block align 5"},
        {"a fmt chunk too small",
         Concat({RiffHeader, RiffChunk("fmt ", Filler(14)), RiffChunk("data", Filler(4))}),
         "invalid fmt chunk"},
        {"the header cut inside fmt", CutInFmt, "truncated header"},
        {"the file ends before any data chunk", NoData, "no data chunk"},
        {"data before fmt", DataFirst, "no fmt chunk before the data chunk"},
        {"an empty data chunk before another", EmptyDataThenChunk,
         "a data chunk of size 0 followed by another chunk"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        try {
            ReadWaveFormat(C.File, "/music/in.wav");
            // Not a fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "not refused";
        } catch (const ELameError &E) {
            EXPECT_EQ(std::string(E.what()),
                      std::string("Cannot encode file \"/music/in.wav\". ") + C.Reason);
        }
    }
}

// Sparse: the file takes no room, and the walker reads only its header.
TEST(WaveReader, MoreThan4GiBOfDataIsRefusedNotWrapped) {
    TempFolder Dir;
    // States 2^32 bytes in ds64 with no audio behind it yet; the resize below supplies them.
    // Without them the size would be cut to what the file holds, as in the cut RF64 case above,
    // and nothing would be refused.
    const Bytes Header = Rf64(std::uint64_t{1} << 32, {});
    for (const bool Riff : {false, true}) {
        SCOPED_TRACE(Riff ? "RF64" : "raw");
        const std::string Name = Dir / (Riff ? "big.wav" : "big.raw");
        WriteFileBytes(Name, Riff ? Header : Bytes{});
        // 2^32 is one more than a 32-bit DataSize can hold and would wrap to 0, passing for an
        // empty file. The RF64 file needs its header's length on top; the raw one is all audio.
        std::filesystem::resize_file(Name, (Riff ? Header.size() : 0) + (std::uint64_t{1} << 32));
        try {
            ReadAudioFile(Name);
            ADD_FAILURE() << "not refused";
        } catch (const ELameError &E) {
            EXPECT_EQ(std::string(E.what()), "Cannot encode file \"" + Name + "\". more than 4 GiB of data");
        }
    }
}

// Covers the rules for tags in one file: valid UTF-8 is kept, the lone byte E9 is read as é, the
// trailing space goes, an empty value is dropped, the first INAM wins over the second, and a list
// after the data is not collected.
TEST(WaveReader, CollectsTheInfoStringsAsUtf8) {
    const Bytes File =
        WaveFile(WaveLayout()
                     .BeforeFormat(InfoList({{"INAM", "Песня"}, {"IART", "Caf\xE9 Band "}, {"ICMT", ""}}))
                     .BeforeData(InfoList({{"INAM", "second title"}, {"ITRK", "7"}, {"ICRD", "2024-05-01"}}))
                     .AfterData(InfoList({{"IGNR", "after the data"}})),
                 Filler(64));
    const TWaveFormat W = ReadWaveFormat(File, "in.wav");
    const std::map<std::string, std::string> Want = {
        {"INAM", "Песня"}, {"IART", "Café Band"}, {"ITRK", "7"}, {"ICRD", "2024-05-01"}};
    EXPECT_EQ(W.Info, Want);
}

// The body passed in starts at the list's type, without the LIST id and size.
TEST(WaveReader, InfoStringsCutByTheirListKeepWhatIsThere) {
    std::map<std::string, std::string> Info;
    Bytes Body;
    wave_file::PutId(Body, "INFO");
    wave_file::PutId(Body, "IART");
    // States 100 bytes although only the four of "Band" follow; the reader must stop at the end of
    // the list and keep those.
    wave_file::PutLe(Body, 100, 4);
    wave_file::PutId(Body, "Band");
    ReadInfoList(Body, Info);
    EXPECT_EQ(Info, (std::map<std::string, std::string>{{"IART", "Band"}}));
    Info.clear();
    // The same entry now sits behind another list type, so it must be ignored. Info was cleared
    // first, or the earlier IART would still be there.
    ReadInfoList(Concat({{'a', 'd', 't', 'l'}, Body}), Info);  // not an INFO list
    EXPECT_TRUE(Info.empty());
}

// The walker must leave the stream where the encoder can read on without seeking. The odd JUNK
// chunk takes 8 + 1001 + 1 bytes, so the audio starts at 12 + 1010 + 24 + 22 + 8 = 1076.
TEST(WaveReader, AFileStreamIsLeftAtTheFirstByteOfAudio) {
    TempFolder Dir;
    const Bytes File = WaveFile(
        WaveLayout().BeforeFormat(RiffChunk("JUNK", Filler(1001))).BeforeData(InfoList({{"INAM", "x"}})),
        Filler(64));
    WriteFileBytes(Dir / "in.wav", File);
    // Kept outside the block so that the stream is gone before ReadAudioFile opens the same file
    // by name and must find the same offset.
    std::uint64_t Offset = 0;
    {
        TFileStream Stream(Dir / "in.wav", fmOpenRead);
        TWaveFileSource Source(Stream);
        const TWaveFormat W = ReadWaveFormat(Source, Dir / "in.wav");
        EXPECT_EQ(Stream.Position(), static_cast<std::int64_t>(W.DataOffset));
        Offset = W.DataOffset;
    }
    EXPECT_EQ(ReadAudioFile(Dir / "in.wav").DataOffset, Offset);
}

// The name is completed from the current folder for the message alone; no such file has to exist
// there.
TEST(WaveReader, ARelativeNameIsGivenInFullInTheMessage) {
    try {
        ReadWaveFormat(WaveFile(WaveLayout().Channels(9), Filler(36)), "in.wav");
        FAIL() << "not refused";
    } catch (const ELameError &E) {
        EXPECT_EQ(std::string(E.what()), "Cannot encode file \"" +
                                             (std::filesystem::current_path() / "in.wav").string() +
                                             "\". more than 8 channels");
    }
}

}  // namespace
