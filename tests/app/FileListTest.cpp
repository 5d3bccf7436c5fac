// The file list: the dialog's choice, Delete, the horizontal extent, the double click and
// the output names.
#include <QScrollBar>
#include <QTest>

#include "FakeWindowTest.h"

namespace {

// Drives the main window's file list with button clicks and Qt events, then compares the entries,
// the horizontal extent, the files opened and the message boxes with what is expected. Each test
// makes its window with CreateForm. DialogFiles and DialogConfirms are the file dialog's answer,
// so a test sets them before it clicks the button that shows the dialog. Tests that need no dialog
// fill the list directly. The last test passes the names on to the coder and checks the output
// names derived from them.
void SetEntries(TfrmMain &F, const std::vector<std::string> &Entries) {
    F.lbFiles->clear();
    for (const auto &E : Entries) F.lbFiles->addItem(QString::fromStdString(E));
}

std::vector<std::string> EntriesOf(const TfrmMain &F) { return F.lbFilesEntries().Items(); }

// Measured in the list's own font, so the expected extents follow whatever font the platform
// supplies instead of a fixed number of pixels.
int WidthOf(const TfrmMain &F, const std::string &Entry) {
    return QFontMetrics(F.lbFiles->font()).horizontalAdvance(QString::fromStdString(Entry));
}

// As the window system delivers it: a press, then the double click.
void DoubleClick(QWidget *W, QPoint At) {
    QTest::mouseClick(W, Qt::LeftButton, Qt::NoModifier, At);
    QTest::mouseDClick(W, Qt::LeftButton, Qt::NoModifier, At);
}

// sendEvent delivers at once and does not take ownership, so the event can live on the stack and
// the list has already reacted when this returns.
void PressKey(QWidget *W, Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
    QKeyEvent Press(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(W, &Press);
}

}  // namespace

TEST_F(FakeWindowTest, DialogChoiceReplacesTheListAndCancelKeepsIt) {
    TfrmMain &F = CreateForm();
    DialogFiles = {"/music/b.wav", "/music/a.wav"};
    F.btnSelectFiles->click();
    EXPECT_EQ(EntriesOf(F), DialogFiles);
    DialogFiles = {"/other/c.wav"};
    F.btnSelectFiles->click();
    EXPECT_EQ(EntriesOf(F), DialogFiles);
    DialogConfirms = false;
    F.btnSelectFiles->click();
    EXPECT_EQ(EntriesOf(F), DialogFiles);
    // Three clicks showed three dialogs, the cancelled one included. The check is an ASSERT
    // because the lines below index the vector.
    ASSERT_EQ(DialogsShown.size(), 3u);
    EXPECT_EQ(DialogsShown[0].Title(), "Выберите файлы для конвертирования");
    EXPECT_EQ(DialogsShown[0].FilterIndex(), 1);
    EXPECT_TRUE(DialogsShown[0].Options() & ofAllowMultiSelect);
    EXPECT_TRUE(DialogsShown[0].Options() & ofFileMustExist);
}

TEST_F(FakeWindowTest, DeleteRemovesTheSelectedEntriesWhateverTheModifiers) {
    const std::vector<std::string> Five = {"e0", "e1", "e2", "e3", "e4"};
    const struct {
        const char *Name;
        std::vector<int> Selected;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        std::vector<std::string> Left;
    } Cases[] = {
        {"nothing selected", {}, Qt::Key_Delete, Qt::NoModifier, Five},
        {"1 and 3", {1, 3}, Qt::Key_Delete, Qt::NoModifier, {"e0", "e2", "e4"}},
        {"Shift+Delete", {0, 4}, Qt::Key_Delete, Qt::ShiftModifier, {"e1", "e2", "e3"}},
        {"Ctrl+Delete", {2}, Qt::Key_Delete, Qt::ControlModifier, {"e0", "e1", "e3", "e4"}},
        {"all", {0, 1, 2, 3, 4}, Qt::Key_Delete, Qt::NoModifier, {}},
        {"another key", {1}, Qt::Key_Backspace, Qt::NoModifier, Five},
    };
    TfrmMain &F = CreateForm();
    for (const auto &C : Cases) {
        // One window serves every case, so the list is refilled to keep one case's deletions and
        // selection out of the next.
        SetEntries(F, Five);
        for (int I : C.Selected) F.lbFiles->item(I)->setSelected(true);
        PressKey(F.lbFiles, C.Key, C.Modifiers);
        EXPECT_EQ(EntriesOf(F), C.Left) << C.Name;
    }
}

TEST_F(FakeWindowTest, ExtentIsTheWidestEntryPlusFiveUntilTheNextDialog) {
    TfrmMain &F = CreateForm();
    F.show();
    // A confirmed choice of no files leaves no entry to measure: a widest width of 0 plus 5 gives
    // 5.
    DialogFiles = {};
    F.btnSelectFiles->click();
    EXPECT_EQ(F.HorizontalExtent(), 5);

    const std::string Wide = "/a/very/long/folder/name/that/leaves/the/list/box/far/behind/track.wav";
    DialogFiles = {"/a/short.wav", Wide, "/b/mid/length/name.wav"};
    F.btnSelectFiles->click();
    const int Extent = WidthOf(F, Wide) + 5;
    // Guards the premise of the test: if another entry were wider in this font, Extent would be
    // computed from the wrong one.
    EXPECT_GT(WidthOf(F, Wide), WidthOf(F, "/b/mid/length/name.wav"));
    EXPECT_EQ(F.HorizontalExtent(), Extent);
    // Lets pending layout work run, because the scroll bar's range is read next.
    QApplication::processEvents();
    const QScrollBar *Bar = F.lbFiles->horizontalScrollBar();
    // The bar travels only over what does not fit: an extent of 600 in a viewport of 200 would
    // give a maximum of 400.
    EXPECT_EQ(Bar->maximum(), Extent - F.lbFiles->viewport()->width());

    // Row 1 is Wide, the entry that set the extent. Deleting it must leave both the extent and the
    // bar's range as they were.
    F.lbFiles->item(1)->setSelected(true);
    PressKey(F.lbFiles, Qt::Key_Delete, Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_EQ(F.HorizontalExtent(), Extent);
    EXPECT_EQ(Bar->maximum(), Extent - F.lbFiles->viewport()->width());

    // A cancelled dialog measures the entries anew.
    DialogConfirms = false;
    F.btnSelectFiles->click();
    EXPECT_EQ(F.HorizontalExtent(), WidthOf(F, "/b/mid/length/name.wav") + 5);
}

TEST_F(FakeWindowTest, DoubleClickOpensTheEntryUnderTheCaret) {
    TfrmMain &F = CreateForm();
    F.show();
    // Spaces, both kinds of quotes, a semicolon, a command substitution and backticks in one name:
    // the path must arrive in Opened unchanged, with nothing in it taken as shell syntax.
    const std::string Odd = Folder / "it's a \"song\"; $(rm -rf x) `y`.wav";
    SetEntries(F, {Folder / "first.wav", Odd, Folder / "third.wav"});
    QApplication::processEvents();
    // The rectangle is in viewport coordinates and needs a list that is shown and laid out, hence
    // the steps above and the clicks going to the viewport.
    const QRect Row = F.lbFiles->visualItemRect(F.lbFiles->item(1));
    DoubleClick(F.lbFiles->viewport(), Row.center());
    EXPECT_EQ(Opened, (std::vector<std::string>{Odd}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(FakeWindowTest, DoubleClickBelowTheEntriesOpensTheCaretsEntry) {
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {Folder / "first.wav", Folder / "second.wav"});
    QApplication::processEvents();
    // The caret rests on the first entry until an entry is clicked.
    DoubleClick(F.lbFiles->viewport(), QPoint(20, 150));
    const QRect Second = F.lbFiles->visualItemRect(F.lbFiles->item(1));
    // Both double clicks hit the same blank spot. Only this single click, which moves the caret
    // from row 0 to row 1, makes the second one open another file.
    QTest::mouseClick(F.lbFiles->viewport(), Qt::LeftButton, Qt::NoModifier, Second.center());
    DoubleClick(F.lbFiles->viewport(), QPoint(20, 150));
    EXPECT_EQ(Opened, (std::vector<std::string>{Folder / "first.wav", Folder / "second.wav"}));
}

TEST_F(FakeWindowTest, DoubleClickOnAnEmptyListRaisesTheIndexError) {
    TfrmMain &F = CreateForm();
    F.show();
    DoubleClick(F.lbFiles->viewport(), QPoint(20, 20));
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{{"List index out of bounds (-1)", "brisola", MB_OK | MB_ICONERROR}}));
    EXPECT_TRUE(Opened.empty());
    // Called directly, the handler lets the exception out. Through the event above, the same error
    // ended as a message box.
    EXPECT_THROW(F.lbFilesDblClick(F.lbFiles), EStringListError);
}

TEST_F(FakeWindowTest, OutputNamesReplaceTheExtension) {
    const struct {
        std::string Input, Output;
    } Cases[] = {
        {"/music/Song.wav", "/music/Song.mp3"},
        {"/music/Песня о море.flac", "/music/Песня о море.mp3"},
        {"/a/b.ogg", "/a/b.mp3"},
        {"/a/readme", "/a/readme.mp3"},
        {"/a/x.mp3", "/a/x.mp3"},
        {"/м/песня.wav", "/м/песня.mp3"},
    };
    TfrmMain &F = CreateForm();
    TStringList Inputs;
    std::vector<std::string> Expected;
    for (const auto &C : Cases) {
        Inputs.Add(C.Input);
        Expected.push_back(C.Output);
    }
    SetEntries(F, Inputs.Items());
    // No run is started here, so the coder's inputs are filled by hand before the output names are
    // made from them. A name without an extension, such as readme, gains .mp3, and x.mp3 maps to
    // itself.
    F.LameCoder->InputFiles()->Assign(&Inputs);
    F.AttachToOutputFiles();
    EXPECT_EQ(F.LameCoder->OutputFiles()->Items(), Expected);
    EXPECT_EQ(F.LameCoder->InputFiles()->Items(), Inputs.Items());
}
