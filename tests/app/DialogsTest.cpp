// The program's own message boxes and file dialog: what the user sees and what comes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QRegularExpression>
#include <QStyle>
#include <QTreeView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "Application.h"
#include "Dialogs.h"
#include "SysUtils.h"
#include "TempFolder.h"

namespace {

// Runs Inspect on the modal dialog as soon as it is up; Inspect closes it.
void WhenModalOpens(std::function<void(QWidget *)> Inspect) {
    // The dialog call blocks its caller, so Inspect has to run from inside the dialog's own event
    // loop. The timer is therefore set up before the dialog opens and lives on the heap, because
    // it must outlast this function.
    auto *Poll = new QTimer;
    QObject::connect(Poll, &QTimer::timeout, [Poll, Inspect] {
        if (QWidget *Modal = QApplication::activeModalWidget()) {
            // The timer stops before Inspect runs: Inspect may itself process events, and a
            // further timeout would then enter it a second time. Deletion is deferred because this
            // code is running inside the timer's own signal.
            Poll->stop();
            Poll->deleteLater();
            Inspect(Modal);
        }
    });
    Poll->start(5);
}

// Drops the '&' that marks a keyboard shortcut and sorts the texts, so the result does not depend
// on the order in which the current style lays out its buttons.
std::vector<std::string> ButtonTexts(const QMessageBox *Box) {
    std::vector<std::string> Texts;
    for (const QAbstractButton *B : Box->buttons()) Texts.push_back(B->text().remove('&').toStdString());
    std::sort(Texts.begin(), Texts.end());
    return Texts;
}

}  // namespace

TEST(DialogsTest, QuestionBoxShowsRussianButtonsAndAnswersYesOrNo) {
    const struct {
        QMessageBox::StandardButton Press;
        int Expected;
    } Cases[] = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    for (const auto &C : Cases) {
        std::vector<std::string> Buttons;
        QString Caption, Text;
        // Starts at a value the test does not expect, so a callback that never got as far as
        // reading the icon fails the check below.
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        WhenModalOpens([&](QWidget *Modal) {
            auto *Box = qobject_cast<QMessageBox *>(Modal);
            ASSERT_NE(Box, nullptr);
            Buttons = ButtonTexts(Box);
            Caption = Box->windowTitle();
            Text = Box->text();
            Icon = Box->icon();
            // The default button is checked while the box is still up; everything else is copied
            // out into plain values and compared after the call has returned.
            EXPECT_EQ(Box->defaultButton(), Box->button(QMessageBox::Yes));
            Box->button(C.Press)->click();
        });
        // Blocks until the callback clicks a button. The callback runs within this call, which is
        // why it may hold references to the locals of this loop pass.
        EXPECT_EQ(MessageBox("Вопрос?", "Brisola", MB_ICONWARNING | MB_YESNO), C.Expected);
        EXPECT_EQ(Buttons, (std::vector<std::string>{"Да", "Нет"}));
        EXPECT_EQ(Caption.toStdString(), "Brisola");
        EXPECT_EQ(Text.toStdString(), "Вопрос?");
        EXPECT_EQ(Icon, QMessageBox::Warning);
    }
}

TEST(DialogsTest, NoticeBoxesCarryTheirIconAndOneButton) {
    const struct {
        unsigned Flags;
        QMessageBox::Icon Icon;
    } Cases[] = {{MB_ICONERROR, QMessageBox::Critical}, {MB_ICONINFORMATION, QMessageBox::Information},
                 {MB_OK, QMessageBox::NoIcon}};
    for (const auto &C : Cases) {
        // No case expects Question, and none expects zero buttons, so neither check below can pass
        // on its starting value.
        QMessageBox::Icon Icon = QMessageBox::Question;
        int Buttons = 0;
        WhenModalOpens([&](QWidget *Modal) {
            auto *Box = qobject_cast<QMessageBox *>(Modal);
            ASSERT_NE(Box, nullptr);
            Icon = Box->icon();
            Buttons = static_cast<int>(Box->buttons().size());
            Box->button(QMessageBox::Ok)->click();
        });
        // The click on OK must come back as IDOK even where the flags name nothing but an icon.
        EXPECT_EQ(MessageBox("Сообщение", "brisola", C.Flags), IDOK);
        EXPECT_EQ(Icon, C.Icon);
        EXPECT_EQ(Buttons, 1);
    }
}

// Every box sits centred over the main window, even when another window (a help window) is
// the active one or none is.
TEST(DialogsTest, BoxesSitCentredOverTheMainWindow) {
    QWidget Main, Other;
    // The two windows are kept far apart. Leaving frames aside, their centres are (549, 399) and
    // (99, 74), 775 pixels from each other by Manhattan length, so the tolerance of 4 below
    // absorbs rounding but cannot mistake one window for the other.
    Main.setGeometry(300, 200, 500, 400);
    Other.setGeometry(0, 0, 200, 150);
    Main.show();
    Other.show();
    Other.activateWindow();
    SetMainWindow(&Main);
    QWidget *Parent = nullptr;
    QPoint Centre;
    WhenModalOpens([&](QWidget *Modal) {
        Parent = Modal->parentWidget();
        Centre = Modal->frameGeometry().center();
        qobject_cast<QMessageBox *>(Modal)->button(QMessageBox::Ok)->click();
    });
    MessageBox("Сообщение", "brisola", MB_OK);
    EXPECT_EQ(Parent, &Main);
    EXPECT_LE((Centre - Main.frameGeometry().center()).manhattanLength(), 4)
        << Centre.x() << "," << Centre.y();
    // Without the main window on screen the box goes with the active window.
    Main.hide();
    // Compares with whatever Qt reports as active, possibly null, rather than with Other, since
    // activateWindow is only a request to the window system.
    EXPECT_EQ(DialogOwner(), QApplication::activeWindow());
    // Main is a local about to be destroyed; clearing the registration keeps later tests from
    // reaching a dead window.
    SetMainWindow(nullptr);
}

TEST(DialogsTest, FilterBecomesDescriptionsWithPatternsOfEitherCase) {
    // Descriptions and patterns alternate between the bars. Each pattern is appended to its
    // description in both cases, and "*.*" turns into "*", which in Qt also matches names without
    // a dot.
    EXPECT_EQ(QtNameFilters("WAV-файлы (*.wav)|*.wav|Все файлы (*.*)|*.*"),
              (QStringList{"WAV-файлы (*.wav) (*.wav *.WAV)", "Все файлы (*.*) (*)"}));
    // A pattern of mixed case yields three forms, as written, lower and upper, while "*.wav" is
    // already lower case and yields two.
    EXPECT_EQ(QtNameFilters("Audio|*.wav;*.Raw"), (QStringList{"Audio (*.wav *.WAV *.Raw *.raw *.RAW)"}));
    EXPECT_TRUE(QtNameFilters("").isEmpty());
}

TEST(DialogsTest, OpenDialogShowsTitleAndFilterAndTakesSeveralFiles) {
    TOpenDialog Dialog;
    Dialog.SetTitle("Выберите файлы для конвертирования");
    Dialog.SetFilter("WAV-файлы (*.wav)|*.wav|Все файлы (*.*)|*.*");
    Dialog.SetOptions(ofHideReadOnly | ofAllowMultiSelect | ofFileMustExist | ofEnableSizing);
    std::string Title;
    std::vector<std::string> Shown;
    std::string Chosen;
    QFileDialog::FileMode Mode = QFileDialog::AnyFile;
    WhenModalOpens([&](QWidget *Modal) {
        auto *Box = qobject_cast<QFileDialog *>(Modal);
        ASSERT_NE(Box, nullptr);
        Title = Box->windowTitle().toStdString();
        Mode = Box->fileMode();
        // The combo box is looked up by the object name it has in Qt's own file dialog, so this
        // works only while a Qt-drawn dialog is used and not the platform's native one.
        const auto *Types = Box->findChild<QComboBox *>("fileTypeCombo");
        ASSERT_NE(Types, nullptr);
        for (int I = 0; I < Types->count(); ++I) Shown.push_back(Types->itemText(I).toStdString());
        Chosen = Types->currentText().toStdString();
        Box->reject();
    });
    EXPECT_FALSE(Dialog.Execute());
    EXPECT_EQ(Title, "Выберите файлы для конвертирования");
    // The list shows the descriptions alone: the patterns that QtNameFilters appends, such as
    // "(*.wav *.WAV)", must not appear here.
    EXPECT_EQ(Shown, (std::vector<std::string>{"WAV-файлы (*.wav)", "Все файлы (*.*)"}));
    EXPECT_EQ(Chosen, "WAV-файлы (*.wav)");
    EXPECT_EQ(Mode, QFileDialog::ExistingFiles);
}

// Whatever the process's locale, as under C.UTF-8 on CI: Russian sizes, types and dates, each
// column wide enough for what it shows.
TEST(DialogsTest, OpenDialogListsFilesInRussianInColumnsThatFitTheirContents) {
    TempFolder Dir;
    std::filesystem::create_directory(Dir.Path() / "Папка");
    // Sizes are shown in units of 1024: 47500 / 1024 is 46.39, shown as 46,4, and 5400000 /
    // 1048576 is 5.15, shown as 5,1.
    WriteFileBytes(Dir / "Песня.wav", std::vector<std::uint8_t>(47500));
    WriteFileBytes(Dir / "a-recording-session-with-a-long-name.wav", std::vector<std::uint8_t>(5400000));
    WriteFileBytes(Dir / "Заметки.txt", {'a', '\n'});
    TOpenDialog Dialog;
    Dialog.SetInitialDir(Dir.Path().string());
    Dialog.SetFilter("WAV-файлы (*.wav)|*.wav|Все файлы (*.*)|*.*");
    // The index counts from 1, so 2 picks the filter for all files. Under the first filter the
    // .txt file would stay out of the list and the wait for four rows would run to its deadline.
    Dialog.SetFilterIndex(2);
    std::map<std::string, std::vector<std::string>> Rows;  // name: size, type, date
    std::vector<std::string> Clipped;
    WhenModalOpens([&](QWidget *Modal) {
        auto *Box = qobject_cast<QFileDialog *>(Modal);
        ASSERT_NE(Box, nullptr);
        auto *List = Box->findChild<QTreeView *>("treeView");
        ASSERT_NE(List, nullptr);
        // The folder is read in the background: wait until every row has its size and date.
        const QDeadlineTimer Deadline(10000);
        // Reads a cell as displayed, relative to the folder the view is rooted at. Columns 0 to 3
        // are name, size, type and date.
        auto Text = [&](int Row, int Column) { return List->model()->index(Row, Column, List->rootIndex()).data().toString(); };
        while (!Deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            const int Count = List->model()->rowCount(List->rootIndex());
            bool Complete = Count == 4;
            // The size column is not waited for here, because a folder's size stays empty.
            for (int R = 0; R < Count && Complete; ++R) Complete = !Text(R, 3).isEmpty() && !Text(R, 2).isEmpty();
            if (Complete) break;
        }
        const QFontMetrics Metrics(List->font());
        // The view's text margins, as the style lays an item's text out.
        const int Margins = 2 * (List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1);
        for (int R = 0; R < List->model()->rowCount(List->rootIndex()); ++R) {
            Rows[Text(R, 0).toStdString()] = {Text(R, 1).toStdString(), Text(R, 2).toStdString(), Text(R, 3).toStdString()};
            // The name column is left out; only size, type and date have to fit their columns.
            for (int C = 1; C <= 3; ++C)
                if (Metrics.horizontalAdvance(Text(R, C)) + Margins > List->header()->sectionSize(C))
                    Clipped.push_back(Text(R, C).toStdString());
        }
        Box->reject();
    });
    EXPECT_FALSE(Dialog.Execute());
    ASSERT_EQ(Rows.size(), 4u);
    // The date differs from run to run, so it is compared with itself here and only its form is
    // checked further down.
    EXPECT_EQ(Rows["Папка"], (std::vector<std::string>{"", "Папка", Rows["Папка"][2]}));
    EXPECT_EQ(Rows["Песня.wav"], (std::vector<std::string>{"46,4 кБ", "Аудио WAV", Rows["Песня.wav"][2]}));
    EXPECT_EQ(Rows["a-recording-session-with-a-long-name.wav"][0], "5,1 МБ");
    EXPECT_EQ(Rows["Заметки.txt"][1], "Текстовый документ");
    const QRegularExpression RussianDate("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$");
    for (const auto &[Name, Columns] : Rows)
        EXPECT_TRUE(RussianDate.match(QString::fromStdString(Columns[2])).hasMatch()) << Name << ": " << Columns[2];
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(Clipped.empty()) << "clipped: " << Clipped.front();
}

TEST(DialogsTest, ExceptionThatReachesQtIsShownInTheStandardErrorBox) {
    std::vector<std::string> Shown;
    // The handler replaces the real box, so nothing blocks, and the previous handler is kept to be
    // put back at the end.
    auto Old = SetMessageBoxHandler([&](const std::string &Text, const std::string &Caption, unsigned Flags) {
        Shown.push_back(Caption + "|" + Text + "|" + std::to_string(Flags));
        return IDOK;
    });
    Application->SetTitle("brisola");
    QObject Target;
    // Both timers are due at once. The second message can appear only if the event loop carries on
    // after the first exception. The first text gains a full stop when shown; the second, ending
    // in a parenthesis, does not.
    QTimer::singleShot(0, &Target, [] { throw EFOpenError("Cannot open file \"/a b.wav\". No such file or directory"); });
    QTimer::singleShot(0, &Target, [] { throw EStringListError("List index out of bounds (3)"); });
    QApplication::processEvents();
    SetMessageBoxHandler(std::move(Old));
    EXPECT_EQ(Shown, (std::vector<std::string>{
                         "brisola|Cannot open file \"/a b.wav\". No such file or directory.|16",
                         "brisola|List index out of bounds (3)|16"}));
}
