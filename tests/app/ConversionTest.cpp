// The conversion control over the stand-in library: the start checks, the settings handed to
// the component, the states of a run, cancel, the close query and the state after an error.
#include <algorithm>

#include "CaseFoldingFolder.h"
#include "FakeWindowTest.h"
#include "OutputNames.h"

namespace {

// Clicks the window's real buttons and judges the outcome from three records: the boxes shown, the
// calls and configurations the fake library received, and the window's own state. A test fills the
// list and controls, may script box answers in Answers, and then clicks Start. The run takes place
// inside that click, so the checks after it see the finished state. To act in the middle of a run,
// a test hooks Fake().OnEncode and posts a click or a close from there. Which handler
// btnStartOnClick() returns, btnStartClick or btnStartClick2, tells idle from running.
const TShownBox CancelQuestion{"Идет процесс кодирования! Вы действительно хотите прервать его?", "brisola",
                               MB_ICONWARNING | MB_YESNO};
const TShownBox Cancelled{"Процесс кодирования прерван пользователем!", "Brisola", MB_ICONINFORMATION};
const TShownBox Finished{"Процесс кодирования успешно завершен!", "brisola", MB_ICONINFORMATION};
const TShownBox CloseQuestion{"Идет процесс кодирования! Прекратить и закрыть программу?", "Brisola",
                              MB_ICONWARNING | MB_YESNO};

// Replaces the whole list, so a test can call it again between runs. Paths go in unchecked, which
// lets a test list files that do not exist.
void SetEntries(TfrmMain &F, const std::vector<std::string> &Entries) {
    F.lbFiles->clear();
    for (const auto &E : Entries) F.lbFiles->addItem(QString::fromStdString(E));
}

// What the component holds of the window's settings.
struct TCoderSettings {
    // The order of the fields matters: SettingsOf, Created and the mapping table fill them by
    // position. Flags are compared as integers, and a ticked box is expected as -1, not 1.
    LongBool Private, CRC, Copyright, Original, EnableVBR, WriteVBRHeader;
    std::uint32_t SampleRate, MaxBitrate, Bitrate;
    MPEG_QUALITY Quality;
    TLameMode Mode;
    std::int32_t VBRQuality;
    bool operator==(const TCoderSettings &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TCoderSettings. Without it a failed comparison would print raw bytes instead of the settings.
void PrintTo(const TCoderSettings &S, std::ostream *Out) {
    *Out << "flags " << S.Private << "," << S.CRC << "," << S.Copyright << "," << S.Original << "," << S.EnableVBR
         << "," << S.WriteVBRHeader << " rates " << S.SampleRate << "," << S.MaxBitrate << "," << S.Bitrate
         << " quality " << S.Quality << " mode " << int(S.Mode) << " vbr " << S.VBRQuality;
}

// Reads the component back through its getters, in the field order of TCoderSettings. Two
// neighbours of one type swapped here would still compile and compare the wrong values.
TCoderSettings SettingsOf(const TLameCoder &C) {
    return {C.Private(),    C.CRC(),        C.Copyright(), C.Original(), C.EnableVBR(), C.WriteVBRHeader(),
            C.SampleRate(), C.MaxBitrate(), C.Bitrate(),   C.Quality(),  C.Mode(),      C.VBRQuality()};
}

// The component as the window creates it.
const TCoderSettings Created{LongFalse, LongTrue, LongFalse, LongFalse, LongFalse, LongFalse, 44100,
                             320,       256,      NORMAL_QUALITY, STEREO, 4};

struct TControls {
    // The five flags are check boxes. The numbers below are combo box positions counted from 0,
    // with -1 for no selection, except VBR, which is the track bar's value itself.
    bool Private, CRC, Copyright, Original, UseVBR;
    int SampleRate, MaxBitrate, Bitrate, Quality, Mode, VBR;
};

// Sets each control the settings come from, so a case does not depend on what the form held when
// it was created. An index of -1 clears a combo box's selection.
void SetControls(TfrmMain &F, const TControls &C) {
    F.cbPrivate->setChecked(C.Private);
    F.cbCRC->setChecked(C.CRC);
    F.cbCopyright->setChecked(C.Copyright);
    F.cbOriginal->setChecked(C.Original);
    F.cbUseVBR->setChecked(C.UseVBR);
    F.cbSampleRate->setCurrentIndex(C.SampleRate);
    F.cbMaxBitrate->setCurrentIndex(C.MaxBitrate);
    F.cbBitrate->setCurrentIndex(C.Bitrate);
    F.cbQuality->setCurrentIndex(C.Quality);
    F.cbMode->setCurrentIndex(C.Mode);
    F.tbVBR->setValue(C.VBR);
}

struct TMappingCase {
    const char *Name;
    TControls Controls;
    TCoderSettings Expected;
};

// Each row pairs control positions with the settings they must give. In "last positions", sample
// rate 3 gives 22050, maximum bit rate 3 gives 160 and bit rate 6 gives 48. UseVBR drives two
// flags, EnableVBR and WriteVBRHeader, while the track bar's value is passed on even with VBR off,
// as the 9 in that row shows. The last row selects nothing and so expects the rates, quality and
// mode of Created.
const TMappingCase MappingCases[] = {
    {"first positions", {false, false, false, false, false, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 48000, 320, 320, HIGH_QUALITY, STEREO, 0}},
    {"every flag, second positions", {true, true, true, true, true, 1, 1, 1, 1, 1, 5},
     {-1, -1, -1, -1, -1, -1, 44100, 256, 256, NORMAL_QUALITY, JSTEREO, 5}},
    {"third positions", {false, true, false, true, false, 2, 2, 2, 2, 2, 1},
     {0, -1, 0, -1, 0, 0, 32000, 192, 192, LOW_QUALITY, DUALCHANNEL, 1}},
    {"last positions, track bar at 9 without VBR", {true, false, true, false, false, 3, 3, 6, 3, 3, 9},
     {-1, 0, -1, 0, 0, 0, 22050, 160, 48, VOICE_QUALITY, MONO, 9}},
    {"middle bit rates", {false, false, false, false, true, 1, 0, 4, 0, 0, 2},
     {0, 0, 0, 0, -1, -1, 44100, 320, 128, HIGH_QUALITY, STEREO, 2}},
    {"bit rate 96", {false, false, false, false, false, 1, 0, 5, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 44100, 320, 96, HIGH_QUALITY, STEREO, 0}},
    {"no selection keeps what the component had", {false, true, false, false, false, -1, -1, -1, -1, -1, 3},
     {0, -1, 0, 0, 0, 0, 44100, 320, 256, NORMAL_QUALITY, STEREO, 3}},
};

}  // namespace

TEST_F(FakeWindowTest, StartWithEmptyListDoesNothing) {
    TfrmMain &F = CreateForm();
    F.btnStart->click();
    EXPECT_TRUE(Boxes.empty());
    // No stream was opened, so the click ended before reaching the library.
    EXPECT_EQ(Fake().Count("beInitStream"), 0);
    EXPECT_EQ(F.btnStartOnClick(), &TfrmMain::btnStartClick);
}

TEST_F(FakeWindowTest, StartNamesTheFirstMissingEntryAndChangesNothing) {
    // A folder with a WAVE file's name exists as a path but is no file, and Start must report it
    // as missing too.
    std::filesystem::create_directory(Folder / "folder.wav");
    const struct {
        std::vector<std::string> Entries;
        std::string Missing;
    } Cases[] = {
        {{MakeWav("a.wav", 64), Folder / "gone.wav", MakeWav("c.wav", 64)}, Folder / "gone.wav"},
        {{MakeWav("a.wav", 64), Folder / "folder.wav"}, Folder / "folder.wav"},
        {{Folder / "first.wav", Folder / "second.wav"}, Folder / "first.wav"},
    };
    for (const auto &C : Cases) {
        Boxes.clear();
        TfrmMain &F = CreateForm();
        // These positions differ from the component's initial settings, for example 48000 against
        // 44100 and a track bar at 9 against 4. Settings copied before the file check would
        // therefore show up in the comparison with Created.
        SetControls(F, {true, true, true, true, true, 0, 0, 0, 0, 0, 9});
        SetEntries(F, C.Entries);
        F.btnStart->click();
        // Exactly one box is expected, even in the third case, where both entries are missing.
        // MB_OK is 0, so MB_ICONERROR alone also means a box with an OK button.
        EXPECT_EQ(Boxes, (std::vector<TShownBox>{{"Файл " + C.Missing + " не найден!", "brisola", MB_ICONERROR}}));
        EXPECT_EQ(SettingsOf(*F.LameCoder), Created);
        EXPECT_EQ(F.LameCoder->InputFiles()->Count(), 0);
        EXPECT_EQ(F.btnStart->text().toStdString(), "Начать");
        EXPECT_EQ(F.btnStartOnClick(), &TfrmMain::btnStartClick);
        EXPECT_TRUE(F.btnExit->isEnabled());
        EXPECT_FALSE(InProgress);
        EXPECT_EQ(Fake().Count("beInitStream"), 0);
    }
}

// Sources whose outputs would overwrite another source or each other are refused before the
// run, each named; nothing is read or written.
TEST_F(FakeWindowTest, StartRefusesSourcesThatWouldShareAnOutputOrOverwriteOneAnother) {
    // The expected texts contain full paths, so they are built from the test folder. The take.wav
    // case breaks two rules at once: its output take.mp3 is also a source, and that source is its
    // own output. Both sentences come in one box, separated by a line break.
    const std::string F0 = Folder.Path().string();
    const struct {
        const char *What;
        std::vector<std::string> Names;
        std::string Box;
    } Cases[] = {
        {"a WAVE and an Ogg file of one name",
         {"song.wav", "song.ogg"},
         "Файлы " + F0 + "/song.wav и " + F0 + "/song.ogg были бы записаны в один и тот же файл " + F0 +
             "/song.mp3!"},
        {"three of one name",
         {"a.wav", "a.flac", "a.ogg"},
         "Файлы " + F0 + "/a.wav, " + F0 + "/a.flac и " + F0 + "/a.ogg были бы записаны в один и тот же файл " + F0 +
             "/a.mp3!"},
        {"a source that is another's output",
         {"take.wav", "take.mp3"},
         "Файл " + F0 + "/take.mp3, получаемый из " + F0 + "/take.wav, был бы записан поверх исходного файла " + F0 +
             "/take.mp3!\nФайл " + F0 + "/take.mp3 был бы записан поверх самого себя!"},
        {"an MP3 source, its own output", {"song.mp3"}, "Файл " + F0 + "/song.mp3 был бы записан поверх самого себя!"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        Boxes.clear();
        ResetFake();
        TfrmMain &F = CreateForm();
        std::vector<std::string> Entries;
        // MakeWav writes the same bytes for the same size whatever the extension, so the first
        // file's content can stand for each of the others in the check below.
        for (const std::string &Name : C.Names) Entries.push_back(MakeWav(Name, 4 * ChunkBytes));
        const auto Before = ReadFileBytes(Entries.front());
        SetEntries(F, Entries);
        F.btnStart->click();
        EXPECT_EQ(Boxes, (std::vector<TShownBox>{{C.Box, "brisola", MB_ICONERROR}}));
        EXPECT_EQ(Fake().Count("beInitStream"), 0);
        EXPECT_EQ(F.LameCoder->InputFiles()->Count(), 0);
        EXPECT_EQ(F.btnStartOnClick(), &TfrmMain::btnStartClick);
        EXPECT_FALSE(InProgress);
        for (const std::string &E : Entries) EXPECT_EQ(ReadFileBytes(E), Before) << E;
        const std::string Output = AttachedOutputName(Entries[0], ".mp3");
        // In the take.wav and song.mp3 cases the output name is itself one of the sources and
        // rightly exists; only otherwise must it be absent.
        if (std::find(Entries.begin(), Entries.end(), Output) == Entries.end()) {
            EXPECT_FALSE(std::filesystem::exists(Output));
        }
        // The cases share one folder, so the sources are removed before the next case looks for
        // outputs there.
        for (const std::string &E : Entries) std::filesystem::remove(E);
    }
}

// On a stick that folds case, "Song.wav" and "song.ogg" would write one file.
TEST_F(FakeWindowTest, StartRefusesSourcesWhoseOutputsDifferOnlyInCaseOnAStickThatFoldsIt) {
    // Whether such a folder can be had depends on the machine; when it cannot, Reason() says why
    // and the test is skipped rather than failed.
    CaseFoldingFolder Stick(Folder.Path());
    if (!Stick.Reason().empty()) GTEST_SKIP() << "no case-folding folder: " << Stick.Reason();
    const std::string A = Stick.Path() + "/Song.wav", B = Stick.Path() + "/song.ogg";
    for (const std::string &Name : {A, B}) std::filesystem::copy_file(MakeWav("source.wav", 4 * ChunkBytes), Name);
    TfrmMain &F = CreateForm();
    SetEntries(F, {A, B});
    F.btnStart->click();
    // The outputs Song.mp3 and song.mp3 differ as strings, so comparing names byte for byte would
    // find no clash. The box spells the shared output after the first entry.
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{{"Файлы " + A + " и " + B + " были бы записаны в один и тот же файл " +
                                                  Stick.Path() + "/Song.mp3!",
                                              "brisola", MB_ICONERROR}}));
    EXPECT_EQ(Fake().Count("beInitStream"), 0);
}

TEST_F(FakeWindowTest, StartHandsEachControlToItsProperty) {
    const std::string Source = MakeWav("a.wav", 64);
    for (const auto &C : MappingCases) {
        ResetFake();
        // The form is created anew for each case. The last row relies on it: on a form kept from
        // the row before, an empty selection would leave bit rate 96 and HIGH_QUALITY instead of
        // 256 and NORMAL_QUALITY.
        TfrmMain &F = CreateForm();
        SetControls(F, C.Controls);
        SetEntries(F, {Source});
        F.btnStart->click();
        EXPECT_EQ(SettingsOf(*F.LameCoder), C.Expected) << C.Name;
        // One source must open one stream. The assertion also guards the Configs[0] reads below,
        // which check that the values reached the library and not only the component.
        ASSERT_EQ(Fake().Configs.size(), 1u) << C.Name;
        EXPECT_EQ(Fake().Configs[0].nQuality, C.Expected.Quality) << C.Name;
        EXPECT_EQ(Fake().Configs[0].nMode, C.Expected.Mode) << C.Name;
        EXPECT_EQ(Fake().Configs[0].dwBitrate, C.Expected.Bitrate) << C.Name;
    }
}

TEST_F(FakeWindowTest, NoSelectionKeepsTheValueOfThePreviousRun) {
    TfrmMain &F = CreateForm();
    SetEntries(F, {MakeWav("a.wav", 64)});
    SetControls(F, {false, false, false, false, false, 3, 3, 0, 3, 3, 0});
    F.btnStart->click();
    // The same form runs twice, first with 22050, 160, 320, VOICE_QUALITY and mono selected, then
    // with nothing selected. The second configuration must repeat those values and not fall back
    // to the component's initial ones.
    SetControls(F, {false, false, false, false, false, -1, -1, -1, -1, -1, 0});
    F.btnStart->click();
    ASSERT_EQ(Fake().Configs.size(), 2u);
    // The second packed record lies at an odd address: its fields are copied (+) before gtest binds them.
    EXPECT_EQ(+Fake().Configs[1].dwReSampleRate, 22050u);  // the output's rate: a WAVE file gives its own
    EXPECT_EQ(+Fake().Configs[1].dwMaxBitrate, 160u);
    EXPECT_EQ(+Fake().Configs[1].dwBitrate, 320u);
    EXPECT_EQ(+Fake().Configs[1].nQuality, VOICE_QUALITY);
    EXPECT_EQ(+Fake().Configs[1].nMode, 3);
}

TEST_F(FakeWindowTest, RunShowsCounterPercentAndBarThenEndsIdle) {
    TfrmMain &F = CreateForm();
    std::vector<std::string> Entries;
    // At 100 chunks a file, one chunk is one percent. Five files then give the 500 status records
    // expected below, and a record with exactly 37% is sure to exist.
    for (int I = 1; I <= 5; ++I) Entries.push_back(MakeWav("f" + std::to_string(I) + ".wav", 100 * ChunkBytes));
    SetEntries(F, Entries);
    std::vector<TStatusSeen> Seen;
    RecordStatus(F, Seen);
    bool RunningLook = false;
    Fake().OnEncode = [&] {
        // Overwritten at each chunk, so the value checked afterwards is that of the last one.
        RunningLook = F.btnStart->text() == "Отмена" && F.btnStartOnClick() == &TfrmMain::btnStartClick2 &&
                      !F.btnExit->isEnabled() && InProgress && F.lblStatusCommon->isEnabled() &&
                      F.lblStatusPercent->isEnabled() && F.btnHelp->hasFocus();
    };
    F.show();
    // hasFocus() is true only in the active window, so the focus check on btnHelp needs the form
    // shown and activated before the run.
    F.activateWindow();
    F.btnStart->click();

    EXPECT_TRUE(RunningLook);
    ASSERT_EQ(Seen.size(), 500u);
    EXPECT_EQ(Seen[0].Counter, "Файл 1 из 5");
    const auto At37 = std::find_if(Seen.begin(), Seen.end(), [](const TStatusSeen &S) {
        return S.Counter == "Файл 2 из 5" && S.PercentComplete == 37;
    });
    // Must stop the test here, as the lines below dereference the iterator.
    ASSERT_NE(At37, Seen.end());
    EXPECT_EQ(At37->Percent, "37%");
    EXPECT_EQ(At37->Bar, 37);
    EXPECT_EQ(Seen[499].Counter, "Файл 5 из 5");
    EXPECT_EQ(Seen[499].Percent, "100%");
    for (const auto &S : Seen) {
        EXPECT_EQ(S.Percent, std::to_string(S.PercentComplete) + "%");
        EXPECT_EQ(S.Bar, S.PercentComplete);
    }
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{Finished}));
    EXPECT_EQ(F.btnStart->text().toStdString(), "Начать");
    EXPECT_EQ(F.btnStartOnClick(), &TfrmMain::btnStartClick);
    EXPECT_TRUE(F.btnExit->isEnabled());
    EXPECT_FALSE(InProgress);
    // A finished run disables both status labels, whereas a cancelled one leaves them enabled.
    EXPECT_FALSE(F.lblStatusCommon->isEnabled());
    EXPECT_FALSE(F.lblStatusPercent->isEnabled());
    EXPECT_EQ(Text(F.lblStatusCommon), "[]");
    EXPECT_EQ(Text(F.lblStatusPercent), "0%");
    // QRect::right() is left + width - 1, so the 1 gives the true edge. The label must end at 545
    // even though "0%" is shorter than "100%".
    EXPECT_EQ(F.lblStatusPercent->geometry().right() + 1, 545);
    EXPECT_EQ(F.pbMain->value(), 0);
}

TEST_F(FakeWindowTest, CancelAnsweredNoLetsTheRunGoOn) {
    TfrmMain &F = CreateForm();
    SetEntries(F, {MakeWav("a.wav", 10 * ChunkBytes)});
    Fake().OnEncode = [&] {
        // The click is posted, not made directly, so it is handled when the run next processes
        // events and not inside the library call. Here it reaches btnStartClick2, which asks
        // whether to cancel.
        if (Fake().Chunks == 3) Post(&F, [&] { F.btnStart->click(); });
    };
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{CancelQuestion, Finished}));
    EXPECT_EQ(Fake().Chunks, 10);
}

TEST_F(FakeWindowTest, CancelAnsweredYesStopsBeforeTheNextChunk) {
    TfrmMain &F = CreateForm();
    SetEntries(F, {MakeWav("a.wav", 10 * ChunkBytes), MakeWav("b.wav", 10 * ChunkBytes)});
    Answers = {IDYES};
    Fake().OnEncode = [&] {
        if (Fake().Chunks == 3) Post(&F, [&] { F.btnStart->click(); });
    };
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{CancelQuestion, Cancelled}));
    // The posted click is handled before the fourth chunk, so the count stays at 3. Cancelling
    // ends the whole list, not just the current file: b.wav is never begun and leaves no output.
    EXPECT_EQ(Fake().Chunks, 3);
    EXPECT_FALSE(std::filesystem::exists(Folder / "b.mp3"));
    EXPECT_EQ(F.btnStart->text().toStdString(), "Начать");
    EXPECT_EQ(F.btnStartOnClick(), &TfrmMain::btnStartClick);
    EXPECT_TRUE(F.btnExit->isEnabled());
    EXPECT_FALSE(InProgress);
    EXPECT_TRUE(F.lblStatusCommon->isEnabled());
    EXPECT_TRUE(F.lblStatusPercent->isEnabled());
    EXPECT_EQ(Text(F.lblStatusCommon), "[]");
    EXPECT_EQ(Text(F.lblStatusPercent), "0%");
    EXPECT_EQ(F.pbMain->value(), 0);
}

TEST_F(FakeWindowTest, CloseQueryAnsweredNoDuringARunKeepsItGoingAndSaves) {
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {MakeWav("a.wav", 10 * ChunkBytes)});
    Fake().OnEncode = [&] {
        if (Fake().Chunks == 3) Post(&F, [&] { F.close(); });
    };
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{CloseQuestion, Finished}));
    EXPECT_EQ(Fake().Chunks, 10);
    EXPECT_TRUE(F.isVisible());
    // The settings are written during the close query even though the answer keeps the window
    // open.
    EXPECT_NE(ReadConfig().find("[WindowOptions]"), std::string::npos);
}

TEST_F(FakeWindowTest, CloseQueryAnsweredYesDuringARunStopsItAndCloses) {
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {MakeWav("a.wav", 10 * ChunkBytes)});
    Answers = {IDYES};
    // The -1 would show that the posted close never ran.
    int ChunksAtClose = -1;
    std::string PercentAtClose;
    Fake().OnEncode = [&] {
        if (Fake().Chunks == 3) Post(&F, [&] {
                F.close();
                // Taken as soon as close() returns, while the run's own call is still on the
                // stack. This proves that the close query itself resets the percent label, not the
                // end of the run.
                ChunksAtClose = Fake().Chunks;
                PercentAtClose = Text(F.lblStatusPercent);
            });
    };
    F.btnStart->click();
    // Neither Cancelled nor Finished may follow: closing ends the run without a further box.
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{CloseQuestion}));
    EXPECT_EQ(ChunksAtClose, 3);
    EXPECT_EQ(Fake().Chunks, 3);
    EXPECT_EQ(PercentAtClose, "0%");
    EXPECT_FALSE(F.isVisible());
    EXPECT_NE(ReadConfig().find("[WindowOptions]"), std::string::npos);
}

TEST_F(FakeWindowTest, CloseQueryOutsideARunAsksNothing) {
    TfrmMain &F = CreateForm();
    // Starts as true because the handler only has to leave it alone. It is called directly, so
    // nothing closes, yet the settings must still be saved.
    bool CanClose = true;
    F.FormCloseQuery(&F, CanClose);
    EXPECT_TRUE(CanClose);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(std::filesystem::exists(ConfigPath()));
}

TEST_F(FakeWindowTest, ErrorInsideTheRunLeavesTheWindowStalledUntilCancelled) {
    TfrmMain &F = CreateForm();
    // A folder stands where its output would go: the create fails.
    const std::string Source = MakeWav("x.wav", 4 * ChunkBytes);
    const std::string Output = AttachedOutputName(Source, ".mp3");
    std::filesystem::create_directory(Output);
    const auto Before = ReadFileBytes(Source);
    SetEntries(F, {Source});
    F.btnStart->click();

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, "brisola");
    EXPECT_EQ(Boxes[0].Flags, MB_OK | MB_ICONERROR);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves out
    // the system's error text, which varies.
    EXPECT_EQ(Boxes[0].Text.rfind("Cannot create file \"" + Output + "\". ", 0), 0u) << Boxes[0].Text;
    EXPECT_EQ(ReadFileBytes(Source), Before);
    EXPECT_EQ(F.btnStart->text().toStdString(), "Отмена");
    EXPECT_EQ(F.btnStartOnClick(), &TfrmMain::btnStartClick2);
    EXPECT_FALSE(F.btnExit->isEnabled());
    // The exception skips the steps that return the window to idle, so Start still reads as
    // cancel, Exit stays disabled and InProgress stays set.
    EXPECT_TRUE(InProgress);
    EXPECT_TRUE(F.lblStatusCommon->isEnabled());
    EXPECT_EQ(Text(F.lblStatusCommon), "Файл 1 из 1");

    Boxes.clear();
    Answers = {IDYES};
    // No run is active now. The click goes to btnStartClick2, and answering yes is what brings the
    // window back to idle.
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{CancelQuestion, Cancelled}));
    EXPECT_EQ(F.btnStart->text().toStdString(), "Начать");
    EXPECT_TRUE(F.btnExit->isEnabled());
    EXPECT_FALSE(InProgress);
    EXPECT_EQ(Text(F.lblStatusCommon), "[]");

    // The stop request left behind does not cut the next run short.
    Boxes.clear();
    SetEntries(F, {MakeWav("good.wav", 4 * ChunkBytes)});
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{Finished}));
}

TEST_F(FakeWindowTest, EncoderFailureIsShownAndStallsTheWindow) {
    TfrmMain &F = CreateForm();
    SetEntries(F, {MakeWav("a.wav", 4 * ChunkBytes)});
    Fake().FailEncodeAt = 2;
    Fake().EncodeResult = 42;
    std::vector<TStatusSeen> Seen;
    RecordStatus(F, Seen);
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{{"beEncodeChunk failed 42.", "brisola", MB_OK | MB_ICONERROR}}));
    // Two of the four chunks make 50%. The label and the bar keep their last values because the
    // error bypasses the reset to 0.
    EXPECT_EQ(Text(F.lblStatusPercent), "50%");
    EXPECT_EQ(F.pbMain->value(), 50);
    EXPECT_EQ(F.btnStartOnClick(), &TfrmMain::btnStartClick2);
    // Closing now asks, as during a run.
    F.show();
    F.close();
    // Boxes still holds the encoder's error, so only the last entry is compared. No yes was
    // scripted, and the window stays open.
    EXPECT_EQ(Boxes.back(), CloseQuestion);
    EXPECT_TRUE(F.isVisible());
}

TEST_F(FakeWindowTest, FailedSaveInTheCloseQueryKeepsTheWindowOpenAndTheRunGoing) {
    // A folder in place of the settings file makes the save fail. It is there before the form is
    // created, and the box list below shows that loading must not complain about it.
    std::filesystem::create_directory(ConfigPath());
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {MakeWav("a.wav", 10 * ChunkBytes)});
    // The answer is yes, yet the run must go on to all 10 chunks: the failed save comes after the
    // question and calls off both the stop and the close.
    Answers = {IDYES};
    Fake().OnEncode = [&] {
        if (Fake().Chunks == 3) Post(&F, [&] { F.close(); });
    };
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{CloseQuestion,
                                             {"Unable to write to " + ConfigPath() + ".", "brisola", MB_ICONERROR},
                                             Finished}));
    EXPECT_EQ(Fake().Chunks, 10);
    EXPECT_TRUE(F.isVisible());
    EXPECT_FALSE(InProgress);
}
