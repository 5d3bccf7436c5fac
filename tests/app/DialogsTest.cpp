// The program's own message boxes and file dialog: what the user sees and what comes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "Application.h"
#include "Dialogs.h"
#include "SysUtils.h"

namespace {

// Runs Inspect on the modal dialog as soon as it is up; Inspect closes it.
void WhenModalOpens(std::function<void(QWidget *)> Inspect) {
    auto *Poll = new QTimer;
    QObject::connect(Poll, &QTimer::timeout, [Poll, Inspect] {
        if (QWidget *Modal = QApplication::activeModalWidget()) {
            Poll->stop();
            Poll->deleteLater();
            Inspect(Modal);
        }
    });
    Poll->start(5);
}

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
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        WhenModalOpens([&](QWidget *Modal) {
            auto *Box = qobject_cast<QMessageBox *>(Modal);
            ASSERT_NE(Box, nullptr);
            Buttons = ButtonTexts(Box);
            Caption = Box->windowTitle();
            Text = Box->text();
            Icon = Box->icon();
            EXPECT_EQ(Box->defaultButton(), Box->button(QMessageBox::Yes));
            Box->button(C.Press)->click();
        });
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
        QMessageBox::Icon Icon = QMessageBox::Question;
        int Buttons = 0;
        WhenModalOpens([&](QWidget *Modal) {
            auto *Box = qobject_cast<QMessageBox *>(Modal);
            ASSERT_NE(Box, nullptr);
            Icon = Box->icon();
            Buttons = static_cast<int>(Box->buttons().size());
            Box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(MessageBox("Сообщение", "brisola", C.Flags), IDOK);
        EXPECT_EQ(Icon, C.Icon);
        EXPECT_EQ(Buttons, 1);
    }
}

// Every box sits centred over the main window, even when another window (a help window) is
// the active one or none is.
TEST(DialogsTest, BoxesSitCentredOverTheMainWindow) {
    QWidget Main, Other;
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
    EXPECT_EQ(DialogOwner(), QApplication::activeWindow());
    SetMainWindow(nullptr);
}

TEST(DialogsTest, FilterBecomesDescriptionsWithPatternsOfEitherCase) {
    EXPECT_EQ(QtNameFilters("WAV-файлы (*.wav)|*.wav|Все файлы (*.*)|*.*"),
              (QStringList{"WAV-файлы (*.wav) (*.wav *.WAV)", "Все файлы (*.*) (*)"}));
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
        const auto *Types = Box->findChild<QComboBox *>("fileTypeCombo");
        ASSERT_NE(Types, nullptr);
        for (int I = 0; I < Types->count(); ++I) Shown.push_back(Types->itemText(I).toStdString());
        Chosen = Types->currentText().toStdString();
        Box->reject();
    });
    EXPECT_FALSE(Dialog.Execute());
    EXPECT_EQ(Title, "Выберите файлы для конвертирования");
    EXPECT_EQ(Shown, (std::vector<std::string>{"WAV-файлы (*.wav)", "Все файлы (*.*)"}));
    EXPECT_EQ(Chosen, "WAV-файлы (*.wav)");
    EXPECT_EQ(Mode, QFileDialog::ExistingFiles);
}

TEST(DialogsTest, ExceptionThatReachesQtIsShownInTheStandardErrorBox) {
    std::vector<std::string> Shown;
    auto Old = SetMessageBoxHandler([&](const std::string &Text, const std::string &Caption, unsigned Flags) {
        Shown.push_back(Caption + "|" + Text + "|" + std::to_string(Flags));
        return IDOK;
    });
    Application->SetTitle("brisola");
    QObject Target;
    QTimer::singleShot(0, &Target, [] { throw EFOpenError("Cannot open file \"/a b.wav\". No such file or directory"); });
    QTimer::singleShot(0, &Target, [] { throw EStringListError("List index out of bounds (3)"); });
    QApplication::processEvents();
    SetMessageBoxHandler(std::move(Old));
    EXPECT_EQ(Shown, (std::vector<std::string>{
                         "brisola|Cannot open file \"/a b.wav\". No such file or directory.|16",
                         "brisola|List index out of bounds (3)|16"}));
}
