// The settings file: what a load makes of each value, what a save writes, and a save that fails.
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <QGuiApplication>
#include <QScreen>

#include "Application.h"
#include "FakeWindowTest.h"

namespace {

// Checks how the window's settings travel between the configuration file and its controls. A test
// writes the file's text, creates a window, which loads it, and takes a snapshot of the controls
// to compare as one value. In the other direction it changes the controls, saves through SaveINI
// or by closing the window, and compares the file. The order matters: the file and the program's
// path must be in place before CreateForm. The last group of tests redirects the user's
// configuration folder and checks which of the two places receives the settings.
struct TControlState {
    bool Copyright, UseVBR, Original, CRC, Private;
    int Quality, SampleRate, Bitrate, MaxBitrate, Mode;
    // Top stands before Left, as in the file, so the row that ends in 40, 30 means y 40 and x 30.
    // PrintTo shows them the other way round.
    int Top, Left;
    bool operator==(const TControlState &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TControlState. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const TControlState &S, std::ostream *Out) {
    *Out << "flags " << S.Copyright << S.UseVBR << S.Original << S.CRC << S.Private << " positions " << S.Quality
         << "," << S.SampleRate << "," << S.Bitrate << "," << S.MaxBitrate << "," << S.Mode << " at " << S.Left
         << "," << S.Top;
}

// The initialiser is positional: its order must match the member order of TControlState, or two
// values of the same type would change places without a compile error. A combo box with nothing
// chosen gives -1.
TControlState StateOf(const TfrmMain &F) {
    return {F.cbCopyright->isChecked(), F.cbUseVBR->isChecked(),     F.cbOriginal->isChecked(),
            F.cbCRC->isChecked(),       F.cbPrivate->isChecked(),    F.cbQuality->currentIndex(),
            F.cbSampleRate->currentIndex(), F.cbBitrate->currentIndex(), F.cbMaxBitrate->currentIndex(),
            F.cbMode->currentIndex(),   F.y(),                       F.x()};
}

// The combo boxes are held as indexes, not values: sample rate 1 and bitrate 2 are the entries
// 44100 and 192, as the first test below confirms.
const TControlState Defaults{false, false, false, false, false, 0, 1, 2, 0, 0, 0, 0};

struct TLoadCase {
    const char *Name;
    const char *Config;
    TControlState Expected;
};

// S is a copy, so Defaults stays as it is and each row of the table names only what differs from
// it.
TControlState With(TControlState S, auto Change) {
    Change(S);
    return S;
}

// Text that is no number leaves the default, so UseVBR=yes stays off and Mode=3x stays 0. A number
// beyond the list is a different case: it leaves the box with no choice, -1. Signs and hexadecimal
// are read, so +40 gives 40 and 0x10 gives 16. Section and key names match in either case, and
// blanks around a key or value are dropped.
const TLoadCase LoadCases[] = {
    {"empty file", "", Defaults},
    {"UseVBR=2 ticks", "[CoderOptions]\nUseVBR=2\n", With(Defaults, [](auto &S) { S.UseVBR = true; })},
    {"UseVBR=-1 ticks", "[CoderOptions]\nUseVBR=-1\n", With(Defaults, [](auto &S) { S.UseVBR = true; })},
    {"UseVBR=yes is no number", "[CoderOptions]\nUseVBR=yes\n", Defaults},
    {"SampleRate=7 is beyond the list", "[CoderOptions]\nSampleRate=7\n",
     With(Defaults, [](auto &S) { S.SampleRate = -1; })},
    {"SampleRate=-1 chooses nothing", "[CoderOptions]\nSampleRate=-1\n",
     With(Defaults, [](auto &S) { S.SampleRate = -1; })},
    {"Bitrate=0x3 is hexadecimal", "[CoderOptions]\nBitrate=0x3\n", With(Defaults, [](auto &S) { S.Bitrate = 3; })},
    {"Left=-120, partly off screen, is used as read", "[WindowOptions]\nTop=+40\nLeft=-120\n",
     With(Defaults, [](auto &S) { S.Top = 40, S.Left = -120; })},
    {"empty value and blanks", "[CoderOptions]\nCRC=\n  copyright = 1 \nMode=3x\n[windowoptions]\nleft=0x10\n",
     With(Defaults, [](auto &S) { S.Copyright = true, S.Left = 16; })},
    {"keys of another section do not count", "[Other]\nCRC=1\n[CoderOptions]\nPrivate=1\n",
     With(Defaults, [](auto &S) { S.Private = true; })},
    {"every key", "[CoderOptions]\nCopyright=1\nUseVBR=1\nOriginal=1\nCRC=1\nPrivate=1\nQuality=3\nSampleRate=0\n"
                  "Bitrate=6\nMaxBitrate=3\nMode=2\n[WindowOptions]\nTop=40\nLeft=30\n",
     {true, true, true, true, true, 3, 0, 6, 3, 2, 40, 30}},
};

}  // namespace

TEST_F(FakeWindowTest, WithoutSettingsFileTheWindowTakesTheDefaults) {
    TfrmMain &F = CreateForm();
    EXPECT_EQ(StateOf(F), Defaults);
    // Ties the indexes in Defaults to the texts a user sees, so reordering a combo box's entries
    // fails here even though the indexes still match.
    EXPECT_EQ(F.cbQuality->currentText().toStdString(), "Высокое");
    EXPECT_EQ(F.cbSampleRate->currentText().toStdString(), "44100");
    EXPECT_EQ(F.cbBitrate->currentText().toStdString(), "192");
    EXPECT_EQ(F.cbMaxBitrate->currentText().toStdString(), "320");
    EXPECT_EQ(F.cbMode->currentText().toStdString(), "Стерео");
    EXPECT_TRUE(F.cbSaveINI->isChecked());
    EXPECT_EQ(F.tbVBR->value(), 0);
}

TEST_F(FakeWindowTest, LoadReadsEachValueAsTheTableSays) {
    for (const auto &C : LoadCases) {
        WriteConfig(C.Config);
        // The settings are read when a window is created, so each case needs a new one after its
        // file is written.
        EXPECT_EQ(StateOf(CreateForm()), C.Expected) << C.Name;
    }
}

TEST_F(FakeWindowTest, SaveFromScratchWritesTwelveKeysInOrder) {
    TfrmMain &F = CreateForm();
    F.cbCRC->setChecked(true);
    F.cbMode->setCurrentIndex(3);
    // Clears the choice. The save writes the index as it is, -1, and does not fall back to the
    // default 2.
    F.cbBitrate->setCurrentIndex(-1);
    // move takes x first, so this is Left=25 and Top=35, while the file lists Top before Left.
    F.move(25, 35);
    F.SaveINI();
    EXPECT_EQ(ReadConfig(),
              "[CoderOptions]\nCopyright=0\nUseVBR=0\nOriginal=0\nCRC=1\nPrivate=0\nQuality=0\nSampleRate=1\n"
              "Bitrate=-1\nMaxBitrate=0\nMode=3\n[WindowOptions]\nTop=35\nLeft=25\n");
}

TEST_F(FakeWindowTest, SaveAfterLoadWritesNormalisedFormsAndKeepsOtherLines) {
    WriteConfig("; written by hand\r\n"
                "[Other]\r\n"
                "Bitrate=999\r\n"
                "\r\n"
                "[coderoptions]\r\n"
                "UseVBR = 2\r\n"
                "Original=0x1\r\n"
                "; a comment in the section\r\n"
                "Bitrate=0x3\r\n"
                "SampleRate=7\r\n"
                "Extra=kept\r\n"
                "\r\n"
                "[WindowOptions]\r\n"
                "Top=-5000\r\n"
                "Left=12\r\n");
    TfrmMain &F = CreateForm();
    F.SaveINI();
    // A save writes what the controls hold, not the text that was read: UseVBR 2 becomes 1, 0x3
    // becomes 3, and SampleRate 7, which chose nothing, becomes -1. Keys already present keep
    // their place. Missing ones are added at the end of their section, before the blank line.
    // Comments, unknown keys, the section's spelling, the line ends and the Bitrate of another
    // section stay untouched.
    EXPECT_EQ(ReadConfig(),
              "; written by hand\r\n"
              "[Other]\r\n"
              "Bitrate=999\r\n"
              "\r\n"
              "[coderoptions]\r\n"
              "UseVBR=1\r\n"
              "Original=1\r\n"
              "; a comment in the section\r\n"
              "Bitrate=3\r\n"
              "SampleRate=-1\r\n"
              "Extra=kept\r\n"
              "Copyright=0\r\n"
              "CRC=0\r\n"
              "Private=0\r\n"
              "Quality=0\r\n"
              "MaxBitrate=0\r\n"
              "Mode=0\r\n"
              "\r\n"
              "[WindowOptions]\r\n"
              "Top=0\r\n"  // the place far off screen, brought onto it
              "Left=12\r\n");
}

// However far off the screens the saved place is, the window opens on the nearest one, as
// little moved as it takes, its size kept.
TEST_F(FakeWindowTest, APlaceFarOffScreenOpensOnTheNearestScreen) {
    // Taken from the platform the test runs on, so the expected places hold for any screen large
    // enough for the window.
    const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1: on a screen 1000 wide
    // starting at 0, right() is 999 and the window's left edge comes to 999 + 1 - 549 = 451. Ten
    // pixels above the top are already corrected, although the load table keeps a Left of -120.
    const struct {
        const char *What;
        const char *Config;
        int Left, Top;
    } Cases[] = {
        {"far above", "[WindowOptions]\nTop=-100000\nLeft=30\n", 30, Screen.top()},
        {"far to the right", "[WindowOptions]\nTop=40\nLeft=100000\n", Screen.right() + 1 - 549, 40},
        {"far below and to the left", "[WindowOptions]\nTop=100000\nLeft=-100000\n", Screen.left(),
         Screen.bottom() + 1 - 279},
        {"the title bar just above the screen", "[WindowOptions]\nTop=-10\nLeft=30\n", 30, Screen.top()},
        {"on the screen", "[WindowOptions]\nTop=40\nLeft=30\n", 30, 40},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        WriteConfig(C.Config);
        const TfrmMain &F = CreateForm();
        EXPECT_EQ(F.pos(), QPoint(C.Left, C.Top));
        EXPECT_EQ(F.size(), QSize(549, 279));
    }
}

TEST_F(FakeWindowTest, SettingsThatCannotBeWrittenKeepTheWindowOpen) {
    // A folder where the file should be refuses every write, whoever runs the test.
    std::filesystem::create_directory(ConfigPath());
    TfrmMain &F = CreateForm();
    F.show();
    F.close();
    // The failed save refuses the close, so the user can still act on the message.
    EXPECT_TRUE(F.isVisible());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], (TShownBox{"Unable to write to " + ConfigPath() + ".", "brisola", MB_ICONERROR}));
    // Without the tick the window closes.
    F.cbSaveINI->setChecked(false);
    // With the box unticked nothing is saved, so the folder that blocks the file no longer
    // matters.
    F.close();
    EXPECT_FALSE(F.isVisible());
}

// An installed program's folder cannot be written: the settings go to the user's
// configuration folder instead, which the first save creates.
class UserConfigWindowTest : public FakeWindowTest {
protected:
    void SetUp() override {
        FakeWindowTest::SetUp();
        const char *Old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv below, which may invalidate the pointer from getenv. The optional
        // keeps an unset variable apart from an empty one, so TearDown can restore either state.
        FOldXdg = Old ? std::optional<std::string>(Old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (UserConfig.Path() / "conf").c_str(), 1);
    }
    // The environment belongs to the whole process: left as it is, later tests would look for
    // their settings in this test's folder.
    void TearDown() override {
        if (FOldXdg)
            ::setenv("XDG_CONFIG_HOME", FOldXdg->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        FakeWindowTest::TearDown();
    }
    // The conf part is the folder SetUp names in XDG_CONFIG_HOME without creating it, so a file
    // here shows that the save made the whole path.
    std::filesystem::path UserFile() const { return UserConfig.Path() / "conf/brisola/config.ini"; }
    std::string ReadUserFile() const {
        const auto Bytes = ReadFileBytes(UserFile());
        return {Bytes.begin(), Bytes.end()};
    }

    // GoogleTest builds a new fixture object for each test, so no test sees the settings another
    // one saved.
    TempFolder UserConfig;

private:
    std::optional<std::string> FOldXdg;
};

TEST_F(UserConfigWindowTest, ProgramFolderThatCannotBeWrittenSendsTheSettingsToTheUserFolder) {
    // A folder that does not exist cannot be written by anyone, root included.
    Application->SetExeName(Folder / "not-there/brisola");
    TfrmMain &F = CreateForm();
    F.cbCopyright->setChecked(true);
    F.show();
    F.close();
    EXPECT_FALSE(F.isVisible());
    // Falling back to the user's folder is no error: the window closes without a message, unlike
    // the case above where the settings file itself could not be written.
    EXPECT_TRUE(Boxes.empty());
    EXPECT_NE(ReadUserFile().find("Copyright=1"), std::string::npos) << ReadUserFile();
    // and read back from there by the next window
    TfrmMain &Again = CreateForm();
    // The default is unticked, so the tick can only come from the file the first window saved.
    EXPECT_TRUE(Again.cbCopyright->isChecked());
}

TEST_F(UserConfigWindowTest, InstalledTreeSendsTheSettingsToTheUserFolderThoughItIsWritable) {
    // A program in bin with share/brisola beside it counts as installed. The folder stays
    // writable, so the layout alone must decide where the settings go.
    std::filesystem::create_directories(Folder.Path() / "bin");
    std::filesystem::create_directories(Folder.Path() / "share/brisola");
    Application->SetExeName(Folder / "bin/brisola");
    TfrmMain &F = CreateForm();
    F.SaveINI();
    EXPECT_FALSE(std::filesystem::exists(Folder.Path() / "bin/config.ini"));
    EXPECT_TRUE(std::filesystem::exists(UserFile()));
}

TEST_F(UserConfigWindowTest, ReadOnlyProgramFolderSendsTheSettingsToTheUserFolder) {
    // Permission bits do not bind root, so the save would succeed in the program's folder and the
    // checks below would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
    std::filesystem::permissions(Folder.Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    TfrmMain &F = CreateForm();
    F.SaveINI();
    // Restored before the checks, so that the folder is writable again whatever they find: its
    // entries cannot be removed without write permission.
    std::filesystem::permissions(Folder.Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
    EXPECT_TRUE(std::filesystem::exists(UserFile()));
}
