// The run on WAVE files as the fake library sees it: the stream's rates, the values it is
// handed, the chunks and the progress, and files whose data is a little under 4 GiB.
#include <cmath>

#include "ProcessFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using Values = std::vector<std::int16_t>;

class WaveInputTest : public ProcessTest {
protected:
    Values Passed() const {
        Values All;
        for (const auto &C : Fake().Calls) All.insert(All.end(), C.Samples.begin(), C.Samples.end());
        return All;
    }
    void Run(const Bytes &File, const char *Name = "in.wav") {
        ResetFake();
        Events.clear();
        SetFiles({Input(Name, File)});
        Coder->OnProgress = [this](TObject *, std::uint16_t P) {
            Events.push_back("Progress " + std::to_string(P));
        };
        Coder->Process();
    }
};

TEST_F(WaveInputTest, AWaveFileOpensTheStreamFromItsOwnRateToTheChosenOne) {
    const struct {
        const char *What;
        Bytes File;
        std::uint32_t Setting, Input, Output;
    } Cases[] = {
        {"48 kHz WAVE", WaveFile(WaveLayout().Rate(48000), Pcm(64)), 44100, 48000, 44100},
        {"22.05 kHz WAVE to 32 kHz", WaveFile(WaveLayout().Rate(22050), Pcm(64)), 32000, 22050, 32000},
        {"canonical WAVE at the chosen rate", Wave(4, Pcm(64)), 44100, 44100, 44100},
        {"raw data is at the chosen rate", Pcm(64), 22050, 22050, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        Coder->SetSampleRate(C.Setting);
        Run(C.File, "in.pcm");
        ASSERT_EQ(Fake().Configs.size(), 1u);
        EXPECT_EQ(Fake().Configs[0].dwSampleRate, C.Input);
        EXPECT_EQ(Fake().Configs[0].dwReSampleRate, C.Output);
    }
    // Outside a run the stream is opened from the settings alone.
    ResetFake();
    Coder->InitStream();
    Coder->CloseStream();
    EXPECT_EQ(Fake().Configs.at(0).dwSampleRate, 22050u);
    EXPECT_EQ(Fake().Configs.at(0).dwReSampleRate, 0u);
}

TEST_F(WaveInputTest, ChannelsAreRemixedToTheChosenModeWithoutClipping) {
    const std::vector<std::int64_t> Stereo = {1000, -3001, 32767, 32767, -32768, -32768, -5, 4};
    const std::vector<std::int64_t> Mono = {7, -32768, 32767};
    const struct {
        const char *What;
        Bytes File;
        TLameMode Mode;
        Values Want;
    } Cases[] = {
        {"stereo to mono", WaveFile(WaveLayout(), IntSamples(Stereo, 16)), MONO, {-1000, 32767, -32768, 0}},
        {"mono to stereo",
         WaveFile(WaveLayout().Channels(1), IntSamples(Mono, 16)),
         STEREO,
         {7, 7, -32768, -32768, 32767, 32767}},
        {"mono to joint stereo",
         WaveFile(WaveLayout().Channels(1), IntSamples(Mono, 16)),
         JSTEREO,
         {7, 7, -32768, -32768, 32767, 32767}},
        {"8-bit stereo to mono",
         WaveFile(WaveLayout().Bits(8), IntSamples({-128, 127, 1, 3}, 8)),
         MONO,
         {-128, 512}},
        {"stereo kept for dual channel",
         WaveFile(WaveLayout(), IntSamples(Stereo, 16)),
         DUALCHANNEL,
         {1000, -3001, 32767, 32767, -32768, -32768, -5, 4}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        Coder->SetMode(C.Mode);
        Run(C.File);
        EXPECT_EQ(Passed(), C.Want);
        EXPECT_EQ(Fake().Configs.at(0).nMode,
                  static_cast<std::int32_t>(C.Mode));  // the output's mode, always
    }
}

TEST_F(WaveInputTest, OnlyTheDataChunkIsEncodedAndProgressCountsItsBytes) {
    const std::vector<std::int64_t> Samples = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const Values All(Samples.begin(), Samples.end());
    Bytes Cut = WaveFile(WaveLayout(), IntSamples(Samples, 16));
    Cut.resize(Cut.size() - 8);
    const struct {
        const char *What;
        Bytes File;
        Values Want;
        Lines Progress;
    } Cases[] = {
        {"chunks before and after the data",
         WaveFile(WaveLayout()
                      .BeforeFormat(RiffChunk("JUNK", Pcm(7)))
                      .BeforeData(InfoList({{"INAM", "Title"}}))
                      .AfterData(RiffChunk("id3 ", Pcm(40))),
                  IntSamples(Samples, 16)),
         All,
         {"Progress 80", "Progress 100"}},
        {"a partial last frame is counted, not encoded",
         WaveFile(WaveLayout(), Bytes{1, 0, 2, 0, 3}),
         Values{1, 2},
         {"Progress 100"}},
    };
    // ChunkSamples is 8: 32 bytes of stereo 16-bit a chunk.
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        Run(C.File);
        EXPECT_EQ(Passed(), C.Want);
        EXPECT_EQ(Events, C.Progress);
        EXPECT_EQ(LameCoderState::BytesDone, LameCoderState::DataSize);
    }
    // A data size larger than the file: the file ends before the audio it states, which fails
    // before any chunk rather than giving the shorter part as the whole.
    try {
        Run(Cut);
        ADD_FAILURE() << "a cut file was encoded";
    } catch (const ELameError &E) {
        EXPECT_EQ(std::string(E.what()),
                  "Cannot decode file \"" + Dir / "in.wav" +
                      "\". the stream ends before its 10 samples at 0:00.000 (sample 8)");
    }
    EXPECT_TRUE(Passed().empty());
    EXPECT_TRUE(Events.empty());
}

TEST_F(WaveInputTest, WideSamplesAreReadByTheFramesTheLibraryTakesAndDithered) {
    // 20 frames of 24-bit stereo in chunks of 8 frames: 48 bytes read, 16 values handed on.
    std::vector<std::int64_t> Samples;
    for (int i = 0; i < 40; ++i) Samples.push_back((i * 104729 % 16000000) - 8000000);
    Run(WaveFile(WaveLayout().Extensible(1).Bits(24).BeforeData(RiffChunk("fact", {20, 0, 0, 0})),
                 IntSamples(Samples, 24)));
    EXPECT_EQ(SampleCounts(), (std::vector<std::uint32_t>{16, 16, 8}));
    EXPECT_EQ(Events, (Lines{"Progress 40", "Progress 80", "Progress 100"}));
    const Values Got = Passed();
    ASSERT_EQ(Got.size(), Samples.size());
    for (std::size_t i = 0; i < Got.size(); ++i)
        EXPECT_LE(std::abs(Got[i] - std::lround(Samples[i] / 256.0)), 1) << i;

    // The same file gives the same values on every run.
    Run(WaveFile(WaveLayout().Extensible(1).Bits(24), IntSamples(Samples, 24)));
    EXPECT_EQ(Passed(), Got);
}

TEST_F(WaveInputTest, TheLibrarysChunkBoundsWideFilesNotTheBytesRead) {
    // 64-bit float stereo reads 16 bytes a frame: 262,128 bytes for a full chunk whose 16-bit
    // values (65,532 bytes) still fit what the library is handed in one call.
    const std::vector<double> Silence(2 * 16383 + 2, 0.0);
    Fake().ChunkSamples = 16383;
    SetFiles({Input("in.wav", WaveFile(WaveLayout().FormatTag(3).Bits(64), FloatSamples(Silence, 64)))});
    Coder->Process();
    EXPECT_EQ(SampleCounts(), (std::vector<std::uint32_t>{32766, 2}));
    // One frame more a chunk and the values no longer fit.
    ResetFake();
    Fake().ChunkSamples = 16384;
    EXPECT_THROW(Coder->Process(), ERangeError);
}

// A sparse file: 4 GiB of zeros that take no room, read in a second from a folder in memory
// (reading the holes of a disk file takes several); the fake library keeps no values.
TEST_F(WaveInputTest, DataJustUnder4GiBEncodesToTheEndAndIsFlushed) {
    constexpr std::uint32_t DataSize = 0xFFFFFFFCu;  // whole stereo frames, above 4,294,950,913
    const bool InMemory = std::filesystem::is_directory("/dev/shm");
    const TempFolder Big(InMemory ? std::filesystem::path("/dev/shm") : Dir.Path());
    const Bytes Header = WaveFile(WaveLayout().DeclaredDataSize(DataSize), {});
    const std::string In = Big / "big.wav";
    WriteFileBytes(In, Header);
    std::filesystem::resize_file(In, Header.size() + DataSize);
    ResetFake();
    Fake().KeepSamples = false;
    Fake().ChunkSamples = 16383;  // 65,532 bytes a chunk
    Fake().BytesPerChunk = 0;
    SetFiles({In});
    TStringList Out{Dir / "big.mp3"};
    Coder->SetOutputFiles(&Out);
    std::uint16_t Last = 0;
    int Chunks = 0;
    Coder->OnProgress = [&](TObject *, std::uint16_t P) {
        Last = P;
        ++Chunks;
    };
    Coder->Process();
    EXPECT_EQ(LameCoderState::BytesDone, DataSize);
    EXPECT_EQ(Last, 100);
    EXPECT_EQ(Chunks, static_cast<int>((std::uint64_t{DataSize} + 65531) / 65532));
    EXPECT_EQ(Fake().Count("beDeinitStream"), 1);
    EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush({}));
}

}  // namespace
