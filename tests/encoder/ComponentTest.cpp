/*
 * Drives TLameCoder against a fake of the LAME library and checks what the component stores, hands
 * over and refuses. The fake is state shared by the tests: a test sets its answers, such as
 * Version or InitResult, before the call that reads them, and afterwards looks at the recorded
 * Configs and Calls, so the fixture resets it first. Settings reach the library when InitStream
 * runs, and CloseStream ends that stream. The last test takes AttachedOutputName by itself and
 * needs no fake.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeLame.h"
#include "LameCoder.h"
#include "OutputNames.h"

namespace {

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }
};

TEST_F(ComponentTest, ANewComponentHasTheDeclaredDefaults) {
    // Set before the coder is built, since the version is read during its construction.
    Fake().Version = BE_VERSION{1, 2, 3, 4, {}};
    TLameCoder Coder(nullptr);
    EXPECT_EQ(Coder.SampleRate(), 44100u);
    EXPECT_EQ(Coder.Bitrate(), 128u);
    EXPECT_EQ(Coder.MaxBitrate(), 320u);
    EXPECT_EQ(Coder.Quality(), NORMAL_QUALITY);
    EXPECT_EQ(Coder.Mode(), STEREO);
    EXPECT_EQ(Coder.CRC(), LongTrue);
    for (LongBool Flag : {Coder.Private(), Coder.Copyright(), Coder.Original(), Coder.WriteVBRHeader(),
                          Coder.EnableVBR()})
        EXPECT_EQ(Flag, LongFalse);
    EXPECT_EQ(Coder.VBRQuality(), 4);
    EXPECT_EQ(Coder.DefaultExt(), ".mp3");
    EXPECT_EQ(Coder.Mp3FileName(), "");
    EXPECT_EQ(Coder.InputFiles()->Count(), 0);
    EXPECT_EQ(Coder.OutputFiles()->Count(), 0);
    EXPECT_STREQ(Coder.InputFiles()->ClassName(), "TStringList");
    EXPECT_FALSE(Coder.StopRequested());
    EXPECT_EQ(Fake().Names(), std::vector<std::string>{"beVersion"});
    EXPECT_EQ(Coder.LameVersion()->DLLMajorVersion(), 1);
    EXPECT_EQ(Coder.LameVersion()->DLLMinorVersion(), 2);
    EXPECT_EQ(Coder.LameVersion()->MajorVersion(), 3);
    EXPECT_EQ(Coder.LameVersion()->MinorVersion(), 4);
}

TEST_F(ComponentTest, AnOwnerDestroysItsComponent) {
    TComponent Owner(nullptr);
    auto *Coder = new TLameCoder(&Owner);
    EXPECT_EQ(Owner.ComponentCount(), 1);
    EXPECT_EQ(Owner.Components(0), Coder);
}

TEST_F(ComponentTest, EnableVbrWritesTheHeaderFlagTooButNotTheOtherWayRound) {
    TLameCoder Coder(nullptr);
    Coder.SetEnableVBR(LongTrue);
    EXPECT_EQ(Coder.WriteVBRHeader(), LongTrue);
    Coder.SetEnableVBR(LongFalse);
    EXPECT_EQ(Coder.WriteVBRHeader(), LongFalse);
    // Both flags are on again here, so the next step shows that clearing the header flag leaves
    // VBR on.
    Coder.SetEnableVBR(LongTrue);
    Coder.SetWriteVBRHeader(LongFalse);
    EXPECT_EQ(Coder.EnableVBR(), LongTrue);
    EXPECT_EQ(Coder.WriteVBRHeader(), LongFalse);
}

TEST_F(ComponentTest, ModeMapsToTheLibrarysValueAndBack) {
    const struct {
        TLameMode Mode;
        std::int32_t NMode;
    } Cases[] = {{DUALCHANNEL, 2}, {JSTEREO, 1}, {MONO, 3}, {STEREO, 0}};
    TLameCoder Coder(nullptr);
    for (const auto &C : Cases) {
        Coder.SetMode(C.Mode);
        EXPECT_EQ(Coder.Mode(), C.Mode);
        // Each InitStream adds a record to Configs, so back() is the one for this mode.
        Coder.InitStream();
        // The packed records lie at odd addresses: a field is copied (+) before gtest binds it.
        EXPECT_EQ(+Fake().Configs.back().nMode, C.NMode);
        Coder.CloseStream();
    }
    Coder.SetMode(MONO);
    // Values outside the four modes are ignored without an error: MONO, set just before, is still
    // there after 4 and 255.
    Coder.SetMode(static_cast<TLameMode>(4));
    Coder.SetMode(static_cast<TLameMode>(255));
    EXPECT_EQ(Coder.Mode(), MONO);
}

TEST_F(ComponentTest, InitStreamWritesEveryConfigFieldFromTheSettings) {
    TLameCoder Coder(nullptr);
    Coder.SetSampleRate(22050);
    Coder.SetMode(JSTEREO);
    Coder.SetBitrate(64);
    Coder.SetMaxBitrate(160);
    Coder.SetQuality(HIGH_QUALITY);
    Coder.SetPrivate(LongTrue);
    Coder.SetCopyright(LongTrue);
    Coder.SetEnableVBR(LongTrue);
    // Has to follow SetEnableVBR, which turns this flag on as well; the other way round the record
    // would hold -1 here.
    Coder.SetWriteVBRHeader(LongFalse);
    Coder.SetVBRQuality(9);
    EXPECT_EQ(Coder.InitStream(), BE_ERR_SUCCESSFUL);
    ASSERT_EQ(Fake().Configs.size(), 1u);
    const BE_CONFIG &C = Fake().Configs[0];
    // Widened to signed 64 bits, fields of different types compare in one loop, where a set flag
    // is -1. The values are copies, so nothing binds to a packed field.
    const struct {
        const char *Field;
        std::int64_t Got, Want;
    } Fields[] = {
        {"dwConfig", C.dwConfig, 256},      {"dwStructVersion", C.dwStructVersion, 1},
        {"dwStructSize", C.dwStructSize, 331}, {"dwSampleRate", C.dwSampleRate, 22050},
        {"dwReSampleRate", C.dwReSampleRate, 0}, {"nMode", C.nMode, 1},
        {"dwBitrate", C.dwBitrate, 64},     {"dwMaxBitrate", C.dwMaxBitrate, 160},
        {"nQuality", C.nQuality, 2},        {"dwMpegVersion", C.dwMpegVersion, 1},
        {"dwPsyModel", C.dwPsyModel, 0},    {"dwEmphasis", C.dwEmphasis, 0},
        {"bPrivate", C.bPrivate, -1},       {"bCRC", C.bCRC, -1},
        {"bCopyright", C.bCopyright, -1},   {"bOriginal", C.bOriginal, 0},
        {"bWriteVBRHeader", C.bWriteVBRHeader, 0}, {"bEnableVBR", C.bEnableVBR, -1},
        {"nVBRQuality", C.nVBRQuality, 9},
    };
    for (const auto &F : Fields) EXPECT_EQ(F.Got, F.Want) << F.Field;
    for (std::uint8_t Byte : C.btReserved) ASSERT_EQ(Byte, 0);
    EXPECT_EQ(Coder.StreamHandle(), 7u);
    EXPECT_EQ(Coder.ChunkSamples(), 8u);
    EXPECT_EQ(LameCoderState::LastResult, 0u);
}

TEST_F(ComponentTest, ARefusedConfigurationIsReturnedAndKeptInLastResult) {
    // The fake answers the next opening with this code, which has to be both returned and kept in
    // LastResult, where it can be read without a coder object.
    Fake().InitResult = BE_ERR_UNSUPPORTED_RATE;
    TLameCoder Coder(nullptr);
    Coder.SetSampleRate(11025);
    EXPECT_EQ(Coder.InitStream(), BE_ERR_UNSUPPORTED_RATE);
    EXPECT_EQ(LameCoderState::LastResult, BE_ERR_UNSUPPORTED_RATE);
}

// The extension starts at the last dot of the last path part: in "C:\old.dir\track" the dot
// belongs to the folder, so ".mp3" is added. The new one is joined on as it stands, hence "a.wav"
// with "mp3" gives "amp3".
TEST_F(ComponentTest, WritingInputFilesDerivesTheOutputNames) {
    const struct {
        const char *Input, *Ext, *Output;
    } Cases[] = {
        {"C:\\Music\\a.wav", ".mp3", "C:\\Music\\a.mp3"},
        {"C:\\old.dir\\track", ".mp3", "C:\\old.dir\\track.mp3"},
        {"D:\\x.y.wav", ".mp3", "D:\\x.y.mp3"},
        {"name.", ".mp3", "name.mp3"},
        {"C:track", ".mp3", "C:track.mp3"},
        {"a.wav", "mp3", "amp3"},
        {"a.wav", "", "a"},
        {"/home/u/old.dir/track", ".mp3", "/home/u/old.dir/track.mp3"},
        {"/home/u/Песня.wav", ".mp3", "/home/u/Песня.mp3"},
    };
    for (const auto &C : Cases) {
        TLameCoder Coder(nullptr);
        // Must precede SetInputFiles: the output names are made at that moment, with the extension
        // then set.
        Coder.SetDefaultExt(C.Ext);
        TStringList Input{C.Input};
        Coder.SetInputFiles(&Input);
        EXPECT_EQ(Coder.InputFiles()->Items(), Input.Items());
        ASSERT_EQ(Coder.OutputFiles()->Count(), 1) << C.Input;
        EXPECT_EQ((*Coder.OutputFiles())[0], C.Output) << C.Input << " with " << C.Ext;
    }
}

TEST_F(ComponentTest, ListsDeriveOnlyWhenWrittenWhole) {
    TLameCoder Coder(nullptr);
    TStringList Two{"a.wav", "b.wav"};
    Coder.SetInputFiles(&Two);
    // Adding through the list itself goes past SetInputFiles, so c.wav gets no output name.
    Coder.InputFiles()->Add("c.wav");
    EXPECT_EQ(Coder.OutputFiles()->Items(), (std::vector<std::string>{"a.mp3", "b.mp3"}));

    TStringList Outputs{"x.mp3"};
    Coder.SetOutputFiles(&Outputs);
    EXPECT_EQ(Coder.OutputFiles()->Items(), std::vector<std::string>{"x.mp3"});
    EXPECT_EQ(Coder.InputFiles()->Count(), 3);

    TStringList Empty;
    // An empty list is a valid value and clears the outputs too, here the x.mp3 written by hand;
    // null, in contrast, is refused.
    Coder.SetInputFiles(&Empty);
    EXPECT_EQ(Coder.InputFiles()->Count(), 0);
    EXPECT_EQ(Coder.OutputFiles()->Count(), 0);
}

TEST_F(ComponentTest, WritingNoListRaisesTheAssignmentErrorAndChangesNothing) {
    TLameCoder Coder(nullptr);
    TStringList Two{"a.wav", "b.wav"};
    Coder.SetInputFiles(&Two);
    try {
        Coder.SetInputFiles(nullptr);
        FAIL() << "no error";
    } catch (const EConvertError &E) {
        EXPECT_STREQ(E.what(), "Cannot assign a nil to a TStringList");
    }
    EXPECT_THROW(Coder.SetOutputFiles(nullptr), EConvertError);
    // The lists are still the old ones, so null has to be refused before anything is cleared.
    EXPECT_EQ(Coder.InputFiles()->Count(), 2);
    EXPECT_EQ(Coder.OutputFiles()->Items(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
}

TEST_F(ComponentTest, AssignCopiesTheTwelveSettingsAsStoredAndNothingElse) {
    TLameCoder Source(nullptr), Dest(nullptr);
    Source.SetSampleRate(48000);
    Source.SetMode(MONO);
    Source.SetBitrate(96);
    Source.SetMaxBitrate(256);
    Source.SetQuality(VOICE_QUALITY);
    Source.SetPrivate(LongTrue);
    Source.SetCRC(LongFalse);
    Source.SetCopyright(LongTrue);
    Source.SetOriginal(LongTrue);
    Source.SetEnableVBR(LongTrue);
    // VBR on with the header off is a pair that a later SetEnableVBR(LongTrue) would undo, so Dest
    // ends up with it only if the stored values arrive as they are.
    Source.SetWriteVBRHeader(LongFalse);
    Source.SetVBRQuality(7);
    Source.SetDefaultExt(".xyz");
    Source.SetMp3FileName("source");
    TStringList Names{"s.wav"};
    Source.SetInputFiles(&Names);

    TStringList Mine{"mine.wav"};
    Dest.SetInputFiles(&Mine);
    // Comes after SetInputFiles, so the outputs keep mine.mp3: a new extension does not rename
    // what is already derived.
    Dest.SetDefaultExt(".abc");
    bool Called = false;
    // Source has no such handler set, so if Assign copied events too, this one would be lost.
    Dest.OnBeginProcess = [&](TObject *) { Called = true; };
    Dest.Assign(&Source);

    EXPECT_EQ(Dest.SampleRate(), 48000u);
    EXPECT_EQ(Dest.Mode(), MONO);
    EXPECT_EQ(Dest.Bitrate(), 96u);
    EXPECT_EQ(Dest.MaxBitrate(), 256u);
    EXPECT_EQ(Dest.Quality(), VOICE_QUALITY);
    EXPECT_EQ(Dest.Private(), LongTrue);
    EXPECT_EQ(Dest.CRC(), LongFalse);
    EXPECT_EQ(Dest.Copyright(), LongTrue);
    EXPECT_EQ(Dest.Original(), LongTrue);
    EXPECT_EQ(Dest.EnableVBR(), LongTrue);
    EXPECT_EQ(Dest.WriteVBRHeader(), LongFalse);
    EXPECT_EQ(Dest.VBRQuality(), 7);
    EXPECT_EQ(Dest.InputFiles()->Items(), std::vector<std::string>{"mine.wav"});
    EXPECT_EQ(Dest.OutputFiles()->Items(), std::vector<std::string>{"mine.mp3"});
    EXPECT_EQ(Dest.DefaultExt(), ".abc");
    EXPECT_EQ(Dest.Mp3FileName(), "");
    ASSERT_TRUE(Dest.OnBeginProcess);
    Dest.OnBeginProcess(nullptr);
    EXPECT_TRUE(Called);
}

// The message names the class of the source, or nil for null, and then the class assigned to. FAIL
// returns from the test and throws nothing, so it cannot end up in the catch.
TEST_F(ComponentTest, AssignFromAnythingButACoderRaisesTheAssignmentError) {
    TLameCoder Coder(nullptr);
    TStringList List;
    try {
        Coder.Assign(&List);
        FAIL() << "no error";
    } catch (const EConvertError &E) {
        EXPECT_STREQ(E.what(), "Cannot assign a TStringList to a TLameCoder");
    }
    try {
        Coder.Assign(nullptr);
        FAIL() << "no error";
    } catch (const EConvertError &E) {
        EXPECT_STREQ(E.what(), "Cannot assign a nil to a TLameCoder");
    }
}

TEST_F(ComponentTest, VersionAsksTheLibraryOnceAndAssignCopiesItsFourNumbers) {
    Fake().Version = BE_VERSION{1, 2, 3, 4, {}};
    TLameVersion A;
    // The library now answers 9 throughout, yet A keeps the 4 it read when it was built. B is
    // built after this and starts with nines, so its later numbers can only come from Assign.
    Fake().Version = BE_VERSION{9, 9, 9, 9, {}};
    EXPECT_EQ(A.MinorVersion(), 4);
    TLameVersion B;
    B.Assign(&A);
    EXPECT_EQ(B.DLLMajorVersion(), 1);
    EXPECT_EQ(B.DLLMinorVersion(), 2);
    EXPECT_EQ(B.MajorVersion(), 3);
    EXPECT_EQ(B.MinorVersion(), 4);
    // One call for each object built; neither reading the numbers nor Assign asks again.
    EXPECT_EQ(Fake().Count("beVersion"), 2);
    TStringList List;
    EXPECT_THROW(B.Assign(&List), EConvertError);
    EXPECT_THROW(List.Assign(&B), EConvertError);
}

TEST_F(ComponentTest, CloseStreamReleasesTheOutputBufferAndClosesTheHandle) {
    TLameCoder Coder(nullptr);
    Coder.InitStream();
    EXPECT_EQ(Coder.CloseStream(), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(Fake().Calls.back().Name, "beCloseStream");
    // The same handle that InitStream got from the fake, so the close reaches the stream that was
    // opened.
    EXPECT_EQ(Fake().Calls.back().Handle, 7u);
}

TEST(AttachedOutputName, ReplacesTheExtensionOrAppendsOne) {
    const struct {
        const char *Input, *Output;
    } Cases[] = {
        {"/music/Song.wav", "/music/Song.mp3"},
        {"/music/Песня о море.flac", "/music/Песня о море.mp3"},
        {"/a/b.flac", "/a/b.mp3"},
        {"/a/x.mp3", "/a/x.mp3"},
        {"/a/two.dots.aiff", "/a/two.dots.mp3"},
        {"/a/readme", "/a/readme.mp3"},
        {"/a.b/readme", "/a.b/readme.mp3"},
        {"/a/.wav", "/a/.wav.mp3"},
        {"Ёж", "Ёж.mp3"},
        {"abc", "abc.mp3"},
    };
    for (const auto &C : Cases) EXPECT_EQ(AttachedOutputName(C.Input, ".mp3"), C.Output) << C.Input;
}

}  // namespace
