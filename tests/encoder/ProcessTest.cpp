/*
 * Runs Coder->Process() against the fake library and checks what a run does when nothing fails:
 * the events and their order, the library calls, the sizes of the chunks and the bytes in the
 * output. The fixture records events as lines, and many tests wrap a recording handler to act in
 * the middle of a run, by stopping it or by changing the file lists. The fake fills each chunk's
 * output with the chunk's number and the flush with 'F', so an expected file can be written down
 * from the chunk count alone. Unless a test sets it otherwise, a chunk is 8 samples, which is 16
 * bytes of raw stereo.
 */
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "ProcessFixture.h"
#include "SourceFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

TEST_F(ProcessTest, WithNoInputFilesOnlyTheBatchEventsAreRaised) {
    RecordEvents();
    Coder->Process();
    EXPECT_EQ(Events, (Lines{"BeginProcess", "EndProcess"}));
    // Streams belong to files, not to the batch, so an empty list must not open one.
    EXPECT_EQ(Fake().Count("beInitStream"), 0);
}

TEST_F(ProcessTest, TwoFilesRaiseEveryEventInOrderWithTheirNames) {
    const std::string A = Input("a.raw", Pcm(32)), B = Input("b.wav", Wave(4, Pcm(32)));
    SetFiles({A, B});
    RecordEvents();
    std::vector<std::size_t> CallsAtBeginFile;
    // Copies the recording handler before it is replaced, so the new one can still call it.
    auto Record = Coder->OnBeginFile;
    Coder->OnBeginFile = [&](TObject *S, std::uint16_t N, const std::string &F) {
        CallsAtBeginFile.push_back(Fake().Calls.size());
        // At the begin event the output must not exist under its final name.
        EXPECT_FALSE(std::filesystem::exists(N == 0 ? Output(0) : Output(1)));
        Record(S, N, F);
    };
    Coder->Process();

    // The same 32 bytes make two chunks as raw stereo, at 16 bytes each, but one as a stereo WAVE,
    // at 32.
    EXPECT_EQ(Events, (Lines{"BeginProcess", "BeginFile 0 " + A, "Progress 50", "Progress 100",
                             "EndFile 0 " + Dir / "a.mp3", "BeginFile 1 " + B, "Progress 100",
                             "EndFile 1 " + Dir / "b.mp3", "EndProcess"}));
    EXPECT_EQ(Fake().Names(), (Lines{"beVersion", "beInitStream", "beEncodeChunk", "beEncodeChunk",
                                     "beDeinitStream", "beCloseStream", "beInitStream", "beEncodeChunk",
                                     "beDeinitStream", "beCloseStream"}));
    // Right before each beInitStream: the stream is opened for what the file holds.
    EXPECT_EQ(CallsAtBeginFile, (std::vector<std::size_t>{1, 6}));
    EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush(ChunkOutput(1, 2)));
    // The fake goes on counting chunks across files, so the single chunk of the second file is
    // number 3.
    EXPECT_EQ(ReadFileBytes(Output(1)), WithFlush(ChunkOutput(3, 3)));
    for (const auto &C : Fake().Calls)
        if (C.Name != "beVersion" && C.Name != "beInitStream") {
            EXPECT_EQ(C.Handle, 7u) << C.Name;
        }
    EXPECT_EQ(LameCoderState::CurrentInputFile, B);
    EXPECT_EQ(LameCoderState::CurrentOutputFile, Output(1));
    EXPECT_TRUE(Released(A) && Released(B) && Released(Output(0)) && Released(Output(1)));
}

// One input for the header probe, with the chunks, the progress and the start of the audio that
// must follow from it.
struct ProbeCase {
    const char *What;
    Bytes File;
    TLameMode Mode;
    std::size_t DataStart;  // where the audio begins in the file
    std::vector<std::uint32_t> Samples;  // sample values per library call
    Lines Progress;
};

// ChunkSamples is 8: a stereo WAVE reads 32 bytes a chunk, raw stereo 16, raw mono 8.
TEST_F(ProcessTest, TheHeaderProbeSizesChunksAndFindsTheData) {
    Bytes LowerCase = Pcm(24);
    // The mark of a WAVE file stands at offset 8. In lower case it must not match, so the 24 bytes
    // count as raw: chunks of 16 and 8 bytes, with 16/24 giving 66 percent.
    std::copy_n("wave", 4, LowerCase.begin() + 8);
    const std::vector<ProbeCase> Cases = {
        {"stereo WAVE", Wave(4, Pcm(64)), STEREO, 44, {16, 16}, {"Progress 50", "Progress 100"}},
        {"mono WAVE with mono set", Wave(2, Pcm(40)), MONO, 44, {8, 8, 4}, {"Progress 40", "Progress 80", "Progress 100"}},
        {"raw stereo, three full chunks", Pcm(48), STEREO, 0, {8, 8, 8},
         {"Progress 33", "Progress 66", "Progress 100"}},
        {"raw joint stereo", Pcm(20), JSTEREO, 0, {8, 2}, {"Progress 80", "Progress 100"}},
        {"raw mono", Pcm(20), MONO, 0, {4, 4, 2}, {"Progress 40", "Progress 80", "Progress 100"}},
        {"raw of odd length", Pcm(17), STEREO, 0, {8, 0}, {"Progress 94", "Progress 100"}},
        {"raw shorter than a header", Pcm(13), DUALCHANNEL, 0, {6}, {"Progress 100"}},
        {"WAVE in lower case is raw", LowerCase, STEREO, 0, {8, 4}, {"Progress 66", "Progress 100"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // Also restarts the chunk numbers, so the expected output of each case begins at chunk 1.
        ResetFake();
        Events.clear();
        Coder->SetMode(C.Mode);
        SetFiles({Input("in.pcm", C.File)});
        RecordEvents();
        Coder->Process();

        EXPECT_EQ(SampleCounts(), C.Samples);
        const Bytes Audio(C.File.begin() + static_cast<std::ptrdiff_t>(C.DataStart), C.File.end());
        const Bytes Passed = EncodedBytes();
        // The three-iterator std::equal below reads as many bytes from Audio as Passed holds, so
        // Passed must not be longer. It may be shorter: of 17 raw bytes 16 make whole samples, and
        // the odd one is not handed over.
        ASSERT_LE(Passed.size(), Audio.size());
        EXPECT_TRUE(std::equal(Passed.begin(), Passed.end(), Audio.begin()));
        Lines Expected{"BeginProcess", "BeginFile 0 " + Dir / "in.pcm"};
        Expected.insert(Expected.end(), C.Progress.begin(), C.Progress.end());
        Expected.insert(Expected.end(), {"EndFile 0 " + Dir / "in.mp3", "EndProcess"});
        EXPECT_EQ(Events, Expected);
        // Each library call adds its bytes, even one with 0 samples such as the last chunk of the
        // file of odd length.
        EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush(ChunkOutput(1, static_cast<int>(C.Samples.size()))));
    }
}

TEST_F(ProcessTest, TheHeaderIsClearedBeforeEachFileIsProbed) {
    // Were the WAVE header of the first file still there, the 6-byte file would pass for a
    // WAVE file shorter than its header.
    SetFiles({Input("a.wav", Wave(4, Pcm(32))), Input("b.raw", Pcm(6))});
    Coder->Process();
    // The WAVE file gives 32 bytes, 16 samples, in one chunk. The second file is read as raw: 6
    // bytes, 3 samples.
    EXPECT_EQ(SampleCounts(), (std::vector<std::uint32_t>{16, 3}));
}

TEST_F(ProcessTest, TheFileCountIsTakenOnceAndNamesAreFetchedWhenUsed) {
    SetFiles({Input("a.raw", Pcm(4))});
    RecordEvents();
    auto Record = Coder->OnBeginFile;
    Coder->OnBeginFile = [&](TObject *S, std::uint16_t N, const std::string &F) {
        Record(S, N, F);
        // This file does not exist. Were the count read again after the handler, the run would try
        // to open it and fail.
        Coder->InputFiles()->Add(Dir / "never.raw");
        // The output is renamed after the begin event was raised, and the run must still create it
        // under the new name.
        Coder->OutputFiles()->Put(0, Dir / "renamed.mp3");
    };
    Coder->Process();
    EXPECT_EQ(Events.back(), "EndProcess");
    EXPECT_EQ(Events[Events.size() - 2], "EndFile 0 " + Dir / "renamed.mp3");
    EXPECT_TRUE(std::filesystem::exists(Dir / "renamed.mp3"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "a.mp3"));
    EXPECT_EQ(Fake().Count("beInitStream"), 1);
}

TEST_F(ProcessTest, AFileEventKeepsItsNameWhenTheHandlerChangesTheList) {
    const std::string A = Input("a.raw", Pcm(4));
    // A real file, so the run can go on after the handler has put its name in the list. Its length
    // forces the string onto the heap, so a name still referring to the list entry would not keep
    // its old text.
    const std::string Renamed = Input("renamed-input-with-a-name-too-long-to-sit-inside-the-string.raw", Pcm(4));
    SetFiles({A});
    const std::string OutA = Output(0);
    std::vector<std::string> Seen;
    Coder->OnBeginFile = [&](TObject *, std::uint16_t, const std::string &Name) {
        Coder->InputFiles()->Put(0, Renamed);
        // Name is read after the list was changed; it must still hold the name the event was
        // raised with.
        Seen.push_back(Name);
    };
    Coder->OnEndFile = [&](TObject *, std::uint16_t, const std::string &Name) {
        // Destroys the list entry the event's name came from, a harder test than replacing its
        // text.
        Coder->OutputFiles()->Clear();
        Coder->OutputFiles()->Add(Dir / "renamed-output-with-a-name-too-long-to-sit-inside-the-string.mp3");
        Seen.push_back(Name);
    };
    Coder->Process();
    EXPECT_EQ(Seen, (std::vector<std::string>{A, OutA}));
}

TEST_F(ProcessTest, AnExistingOutputIsReplacedWhole) {
    SetFiles({Input("a.raw", Pcm(16))});
    // Far longer than the new output of 5 bytes, so a file overwritten in place without being cut
    // would show its old tail.
    WriteFileBytes(Output(0), Bytes(1000, 'x'));
    Coder->Process();
    EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush(ChunkOutput(1, 1)));
    EXPECT_EQ(Temporaries(Dir.Path()), Lines{});
}

// A link under the output's name becomes the output; the file it named stays as it was.
TEST_F(ProcessTest, AnOutputThatIsALinkIsReplacedNotWrittenThrough) {
    const Bytes Other(300, 'k');
    for (const bool Dangling : {false, true}) {
        SCOPED_TRACE(Dangling ? "a link to nothing" : "a link to another file");
        ResetFake();
        SetFiles({Input("a.raw", Pcm(16))});
        // Removes the name itself, not what a link points to. On the second pass it is the regular
        // file that the first pass left.
        std::filesystem::remove(Output(0));
        std::filesystem::remove(Dir / "other.mp3");
        if (!Dangling) WriteFileBytes(Dir / "other.mp3", Other);
        std::filesystem::create_symlink(Dir / "other.mp3", Output(0));
        Coder->Process();
        EXPECT_FALSE(std::filesystem::is_symlink(Output(0)));
        EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush(ChunkOutput(1, 1)));
        // For the dangling link this shows that the run did not create the missing target by
        // writing through the link.
        EXPECT_EQ(std::filesystem::exists(Dir / "other.mp3"), !Dangling);
        if (!Dangling) {
            EXPECT_EQ(ReadFileBytes(Dir / "other.mp3"), Other);
        }
    }
}

TEST_F(ProcessTest, ChunksWithNoOutputWriteNothingAndPass) {
    Fake().BytesPerChunk = 0;
    SetFiles({Input("a.raw", Pcm(48))});
    Coder->Process();
    // The chunks are still encoded but add nothing, so the file consists of the flush alone.
    EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush({}));
}

TEST_F(ProcessTest, TheVbrFrameIsWrittenOverTheFirstFrameAfterTheFlush) {
    Fake().InfoTagBytes = 2;
    Coder->SetEnableVBR(LongTrue);
    SetFiles({Input("a.raw", Pcm(32))});
    Coder->Process();
    // The very last call is beCloseStream, so the one before it must be the request for the frame,
    // after the flush.
    EXPECT_EQ(Fake().Names().at(Fake().Calls.size() - 2), "beInfoTagFrame");
    // The stream was 1 1 1 2 2 2 F F. The two bytes of the frame replace the first two and the
    // length stays the same.
    EXPECT_EQ(ReadFileBytes(Output(0)), (Bytes{'T', 'T', 1, 2, 2, 2, 'F', 'F'}));
}

TEST_F(ProcessTest, WithoutTheVbrHeaderFlagTheFrameIsNotAskedFor) {
    Fake().InfoTagBytes = 2;
    Coder->SetEnableVBR(LongTrue);
    // Must win over the VBR setting: the library has a frame to give, but it may not be asked for
    // it.
    Coder->SetWriteVBRHeader(LongFalse);
    SetFiles({Input("a.raw", Pcm(32))});
    Coder->Process();
    EXPECT_EQ(Fake().Count("beInfoTagFrame"), 0);
    EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush(ChunkOutput(1, 2)));
}

TEST_F(ProcessTest, ALibraryWithoutAFinalFrameLeavesTheStreamAsWritten) {
    Coder->SetWriteVBRHeader(LongTrue);
    SetFiles({Input("a.raw", Pcm(16))});
    Coder->Process();
    // The library is asked, yet has no bytes to give, so nothing at the start of the file may be
    // overwritten.
    EXPECT_EQ(Fake().Count("beInfoTagFrame"), 1);
    EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush(ChunkOutput(1, 1)));
}

TEST_F(ProcessTest, StopBeforeTheRunHasNoEffect) {
    SetFiles({Input("a.raw", Pcm(32))});
    RecordEvents();
    // A request made before the run is dropped when the run starts. It is dropped before
    // BeginProcess is raised, since a stop from that handler does count.
    Coder->Stop();
    Coder->Process();
    EXPECT_EQ(Events.back(), "EndProcess");
    EXPECT_FALSE(Coder->StopRequested());
}

struct StopCase {
    const char *What;
    const char *StopAt;          // the event line after which the handler calls Stop
    Lines Tail;                  // the events that follow the run's start
    std::vector<Bytes> Outputs;  // what each output holds: the old one unless its file was finished
};

// Two files: a.raw of three chunks and b.raw of two.
TEST_F(ProcessTest, AStopEndsTheRunAfterTheChunkInHand) {
    const std::string BeginA = "BeginFile 0 " + Dir / "a.raw", BeginB = "BeginFile 1 " + Dir / "b.raw";
    const std::string EndA = "EndFile 0 " + Dir / "a.mp3", EndB = "EndFile 1 " + Dir / "b.mp3";
    // The first file takes chunks 1 to 3 (48 bytes), the second goes on with 4 and 5 (32 bytes).
    const Bytes FullA = WithFlush(ChunkOutput(1, 3)), FullB = WithFlush(ChunkOutput(4, 5)), Old(7, 'o');
    const std::vector<StopCase> Cases = {
        {"in the first progress", "Progress 33", {BeginA, "Progress 33"}, {Old, Old}},
        {"in the last progress of a file",
         "Progress 100",
         {BeginA, "Progress 33", "Progress 66", "Progress 100"},
         {Old, Old}},
        {"at the start of the batch", "BeginProcess", {BeginA, "Progress 33"}, {Old, Old}},
        {"at the end of the first file",
         EndA.c_str(),
         {BeginA, "Progress 33", "Progress 66", "Progress 100", EndA, BeginB, "Progress 50"},
         {FullA, Old}},
        {"at the end of the last file",
         EndB.c_str(),
         {BeginA, "Progress 33", "Progress 66", "Progress 100", EndA, BeginB, "Progress 50", "Progress 100",
          EndB, "EndProcess"},
         {FullA, FullB}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        ResetFake();
        Events.clear();
        SetFiles({Input("a.raw", Pcm(48)), Input("b.raw", Pcm(32))});
        // SetFiles has to come first, because it determines the output names used here.
        WriteFileBytes(Output(0), Old);
        WriteFileBytes(Output(1), Old);
        RecordEvents();
        auto Progress = Coder->OnProgress;
        auto EndFile = Coder->OnEndFile;
        auto BeginProcess = Coder->OnBeginProcess;
        // Called after the recorder has added its line, so the last event is the one being
        // handled.
        auto StopAfter = [&] {
            if (Events.back() == C.StopAt) Coder->Stop();
        };
        Coder->OnBeginProcess = [&](TObject *S) {
            BeginProcess(S);
            StopAfter();
        };
        Coder->OnProgress = [&](TObject *S, std::uint16_t P) {
            Progress(S, P);
            StopAfter();
        };
        Coder->OnEndFile = [&](TObject *S, std::uint16_t N, const std::string &F) {
            EndFile(S, N, F);
            StopAfter();
        };
        Coder->Process();

        Lines Expected{"BeginProcess"};
        Expected.insert(Expected.end(), C.Tail.begin(), C.Tail.end());
        EXPECT_EQ(Events, Expected);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadFileBytes(Output(i)), C.Outputs[i]) << i;
        EXPECT_EQ(Temporaries(Dir.Path()), Lines{});
        // A stopped run must close its stream just as a finished one does.
        EXPECT_EQ(Fake().Count("beInitStream"), Fake().Count("beCloseStream"));
        EXPECT_TRUE(Released(Dir / "a.raw") && Released(Output(0)));
    }
}

TEST_F(ProcessTest, AStopInAFileEventWaitsForAChunk) {
    SetFiles({Input("a.raw", Pcm(32)), Input("b.raw", Pcm(32))});
    RecordEvents();
    auto Record = Coder->OnBeginFile;
    Coder->OnBeginFile = [&](TObject *S, std::uint16_t N, const std::string &F) {
        Record(S, N, F);
        // The request comes before the first chunk of the file, but that chunk is still encoded
        // and reported before the run ends.
        if (N == 0) Coder->Stop();
    };
    Coder->Process();
    EXPECT_EQ(Events, (Lines{"BeginProcess", "BeginFile 0 " + Dir / "a.raw", "Progress 50"}));
    EXPECT_FALSE(std::filesystem::exists(Output(0)));
    // The request can still be read after the run it ended, so a caller can tell a stopped run
    // from a finished one.
    EXPECT_TRUE(Coder->StopRequested());
}

TEST_F(ProcessTest, AStopFromTheMessagePumpEndsTheRunAfterThatChunk) {
    // QCoreApplication keeps references to these, so they are declared before it and outlive it.
    int Argc = 1;
    char Name[] = "encoder_tests";
    char *Argv[] = {Name, nullptr};
    QCoreApplication App(Argc, Argv);
    SetFiles({Input("a.raw", Pcm(48))});
    RecordEvents();
    // A queued call waits until events are processed. Nothing in the test does that, so Stop can
    // be reached only if Process itself handles messages while it runs.
    QMetaObject::invokeMethod(
        &App, [&] { Coder->Stop(); }, Qt::QueuedConnection);
    Coder->Process();
    EXPECT_EQ(Events, (Lines{"BeginProcess", "BeginFile 0 " + Dir / "a.raw", "Progress 33"}));
}

TEST_F(ProcessTest, PercentIsTruncatedFromTheExtendedQuotient) {
    // 29/100 and 58/100 land just below 29 and 58 in double precision but not in extended.
    const struct {
        // For the last case 29 samples of raw mono are 29 bytes, so 100 bytes give 29, 58, 87 and
        // 100. In double precision 0.29 * 100 comes out just under 29 and would be truncated to
        // 28.
        std::uint32_t ChunkSamples;
        TLameMode Mode;
        std::size_t Size;
        Lines Progress;
    } Cases[] = {
        {8, STEREO, 48, {"Progress 33", "Progress 66", "Progress 100"}},
        {8,
         STEREO,
         112,
         {"Progress 14", "Progress 28", "Progress 42", "Progress 57", "Progress 71", "Progress 85",
          "Progress 100"}},
        {29, MONO, 100, {"Progress 29", "Progress 58", "Progress 87", "Progress 100"}},
    };
    for (const auto &C : Cases) {
        ResetFake();
        Fake().ChunkSamples = C.ChunkSamples;
        Coder->SetMode(C.Mode);
        Events.clear();
        SetFiles({Input("a.raw", Pcm(C.Size))});
        // Replaces the recorders by a single handler, so Events holds progress lines alone.
        Coder->OnProgress = [&](TObject *, std::uint16_t P) {
            Events.push_back("Progress " + std::to_string(P));
        };
        Coder->Process();
        EXPECT_EQ(Events, C.Progress) << C.Size;
    }
}

// A source that does not state its length (FLAC written to a pipe) is encoded to its end, its
// progress told by the bytes of the file read: rising, below 100 until the last chunk.
TEST_F(ProcessTest, ASourceOfUnknownLengthRunsToItsEndWithProgressByItsBytes) {
    const auto Tone = source_files::Tone(440, 44100, 2, 44100 * 2);
    SetFiles({Input("piped.flac", source_files::PipedFlac(Tone, 2, 44100, 16))});
    std::vector<int> Percents;
    Coder->OnProgress = [&](TObject *, std::uint16_t P) { Percents.push_back(P); };
    Coder->Process();
    std::size_t Values = 0;
    for (const auto &C : Fake().Calls) Values += C.Samples.size();
    EXPECT_EQ(Values, Tone.size());
    // Each sample value is 16 bits, hence two bytes per value.
    EXPECT_EQ(LameCoderState::BytesDone, Tone.size() * 2);
    // The size is not stated by the source, so once the run is over it must agree with what was
    // read.
    EXPECT_EQ(LameCoderState::DataSize, LameCoderState::BytesDone);
    // Enough reports for the value in the middle of the list to say something about the middle of
    // the run.
    ASSERT_GT(Percents.size(), 10u);
    EXPECT_EQ(Percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(Percents.begin(), Percents.end()));
    // Until the end is reached the run cannot know that it is done, so 100 is kept for the last
    // chunk.
    EXPECT_LT(Percents[Percents.size() - 2], 100);
    EXPECT_GT(Percents[Percents.size() / 2], 25);  // by the bytes, not stuck at 0
    EXPECT_LT(Percents[Percents.size() / 2], 75);
}

}  // namespace
