// The window as it is created: contents, layout, fonts, bindings and the exit button.
#include <QFontInfo>
#include <QLabel>
#include <QAbstractItemView>
#include <QSlider>

#include "Application.h"
#include "FakeWindowTest.h"

namespace {

// Creates the main window afresh in each test and holds it against tables of expected places,
// captions and list entries, then against its starting state, tab order, fonts, version label,
// component settings and exit behaviour. The tables name controls by object name and the tests
// find them through findChild, so a renamed control fails as a null pointer before its values are
// compared. What the window reads while it is being created, such as the fake library's version,
// has to be set before CreateForm. The exit tests then look at the settings file and message boxes
// that the fixture keeps.
struct TPlace {
    const char *Name;
    int Left, Top, Width, Height;
};

// Everything but the labels, which size themselves to their text.
const TPlace Places[] = {
    {"lbFiles", 8, 8, 201, 205},        {"btnStart", 272, 217, 75, 25},    {"pbMain", 2, 263, 545, 11},
    {"btnHelp", 352, 217, 75, 25},      {"btnExit", 432, 217, 75, 25},     {"btnSelectFiles", 44, 219, 117, 22},
    {"gbOptions", 216, 32, 329, 182},   {"cbBitrate", 8, 33, 73, 21},      {"cbCopyright", 8, 56, 160, 17},
    {"cbOriginal", 8, 72, 162, 17},     {"cbCRC", 8, 88, 153, 17},         {"cbPrivate", 8, 104, 184, 17},
    {"cbSaveINI", 8, 119, 121, 17},     {"cbSampleRate", 8, 152, 121, 21}, {"cbUseVBR", 200, 16, 118, 17},
    {"tbVBR", 195, 32, 123, 17},        {"cbMaxBitrate", 200, 67, 121, 21}, {"cbMode", 200, 110, 121, 21},
    {"cbQuality", 200, 152, 121, 21},
};

// Holds a position but no size, because labels and check boxes take their width from the caption.
struct TCaption {
    const char *Name;
    const char *Caption;
    int Left, Top;
};

// The buttons and check boxes listed here are in Places too, with the same coordinates, so moving
// one of them means changing both tables.
const TCaption Captions[] = {
    {"btnStart", "Начать", 272, 217},
    {"btnHelp", "Помощь", 352, 217},
    {"btnExit", "Выход", 432, 217},
    {"btnSelectFiles", "Выбрать файлы...", 44, 219},
    {"lblStatusCommon", "[]", 8, 247},
    {"lblBitrate", "Битрэйт:", 8, 16},
    {"cbCopyright", "Авторское право (copyright)", 8, 56},
    {"cbOriginal", "Исходный носитель (original)", 8, 72},
    {"cbCRC", "Контрольная сумма (CRC)", 8, 88},
    {"cbPrivate", "Частная собственность (private)", 8, 104},
    {"cbSaveINI", "Сохранять настроки", 8, 119},
    {"lblSampleRate", "Частота дискретизации", 8, 136},
    {"cbUseVBR", "Использовать VBR", 200, 16},
    {"lblMaxBitrate", "Максимальный битрэйт:", 200, 51},
    {"lblMode", "Режим:", 200, 95},
    {"lblQuality", "Качество:", 200, 136},
};

// Items are compared as a whole vector, so a changed order or an extra entry fails just as a wrong
// text does.
struct TItems {
    const char *Name;
    std::vector<std::string> Items;
};

const TItems ComboItems[] = {
    {"cbBitrate", {"320", "256", "192", "160", "128", "96", "48"}},
    {"cbSampleRate", {"48000", "44100", "32000", "22050"}},
    {"cbMaxBitrate", {"320", "256", "192", "160"}},
    {"cbMode", {"Стерео", "Joint stereo", "Dual channel", "Моно"}},
    {"cbQuality", {"Высокое", "Нормальное", "Низкое", "Голос"}},
};

// QAbstractButton covers push buttons and check boxes alike. Any other kind of widget gives an
// empty string, which matches no entry of Captions and so shows up as a failure.
std::string CaptionOf(const QWidget *W) {
    if (const auto *B = qobject_cast<const QAbstractButton *>(W)) return B->text().toStdString();
    if (const auto *L = qobject_cast<const QLabel *>(W)) return L->text().toStdString();
    return {};
}

}  // namespace

TEST_F(FakeWindowTest, EveryControlStandsWhereTheFormPutsIt) {
    TfrmMain &F = CreateForm();
    EXPECT_EQ(F.windowTitle().toStdString(), "Brisola v1.0");
    EXPECT_EQ(F.size(), QSize(549, 279));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(F.minimumSize(), F.maximumSize());
    EXPECT_FALSE(F.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(F.windowFlags() & Qt::WindowMinimizeButtonHint);
    for (const auto &P : Places) {
        // findChild searches the whole tree below the form, so controls inside gbOptions are found
        // as well. Their pos() is relative to that group box: cbBitrate at 8, 33 is measured from
        // the box, not from the window.
        const auto *W = F.findChild<QWidget *>(P.Name);
        // The assertion has to end the test here, since the next lines dereference the pointer.
        ASSERT_NE(W, nullptr) << P.Name;
        EXPECT_EQ(W->pos(), QPoint(P.Left, P.Top)) << P.Name;
        EXPECT_EQ(W->height(), P.Height) << P.Name;
        // Only a check box grows, and only to take its caption whole.
        if (qobject_cast<const QCheckBox *>(W) == nullptr) {
            EXPECT_EQ(W->width(), P.Width) << P.Name;
        }
    }
    for (const auto &C : Captions) {
        const auto *W = F.findChild<QWidget *>(C.Name);
        ASSERT_NE(W, nullptr) << C.Name;
        EXPECT_EQ(CaptionOf(W), C.Caption) << C.Name;
        EXPECT_EQ(W->pos(), QPoint(C.Left, C.Top)) << C.Name;
    }
    EXPECT_EQ(F.gbOptions->title().toStdString(), " Настройки конвертирования ");
    // A sample of the controls whose coordinates in the tables only make sense with gbOptions as
    // the parent.
    for (const char *Inside : {"lblBitrate", "cbQuality", "tbVBR", "cbSaveINI"})
        EXPECT_EQ(F.findChild<QWidget *>(Inside)->parentWidget(), F.gbOptions) << Inside;
    for (const auto &C : ComboItems) {
        const auto *Box = F.findChild<QComboBox *>(C.Name);
        ASSERT_NE(Box, nullptr) << C.Name;
        EXPECT_FALSE(Box->isEditable()) << C.Name;
        std::vector<std::string> Items;
        for (int I = 0; I < Box->count(); ++I) Items.push_back(Box->itemText(I).toStdString());
        EXPECT_EQ(Items, C.Items) << C.Name;
    }
}

TEST_F(FakeWindowTest, StatusLineTrackBarAndListStartAsDesigned) {
    TfrmMain &F = CreateForm();
    EXPECT_FALSE(F.lblStatusCommon->isEnabled());
    EXPECT_FALSE(F.lblStatusPercent->isEnabled());
    EXPECT_EQ(Text(F.lblStatusPercent), "0%");
    // QRect::right() is left + width - 1, so 1 is added to get the edge itself. The label is
    // pinned by its right edge, as its width depends on the text.
    EXPECT_EQ(F.lblStatusPercent->geometry().right() + 1, 545);
    EXPECT_EQ(F.lblStatusPercent->y(), 247);
    EXPECT_EQ(F.pbMain->minimum(), 0);
    EXPECT_EQ(F.pbMain->maximum(), 100);
    EXPECT_EQ(F.pbMain->value(), 0);
    EXPECT_EQ(F.tbVBR->minimum(), 0);
    EXPECT_EQ(F.tbVBR->maximum(), 9);
    EXPECT_EQ(F.tbVBR->tickInterval(), 1);
    EXPECT_NE(F.tbVBR->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(F.tbVBR->value(), 0);
    EXPECT_EQ(F.tbVBR->orientation(), Qt::Horizontal);
    EXPECT_EQ(F.lbFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    // A row has to exist before its height can be asked for; an empty list would answer -1 below.
    F.lbFiles->addItem("/a.wav");
    EXPECT_EQ(F.lbFiles->sizeHintForRow(0), 13);
    for (const QComboBox *Box : {F.cbBitrate, F.cbSampleRate, F.cbMaxBitrate, F.cbMode, F.cbQuality})
        EXPECT_EQ(Box->view()->sizeHintForRow(0), 13) << Box->objectName().toStdString();
    EXPECT_FALSE(F.lbFiles->isSortingEnabled());
    EXPECT_TRUE(F.cbSaveINI->isChecked());
    EXPECT_EQ(F.btnStart->text().toStdString(), "Начать");
    // Compares the handler bound to the button at the moment, not only its caption, so a window
    // that starts with another action behind "Начать" fails.
    EXPECT_EQ(F.btnStartOnClick(), &TfrmMain::btnStartClick);
    EXPECT_TRUE(F.btnExit->isEnabled());
    EXPECT_FALSE(InProgress);
    const QColor Colour = F.lblLameVersion->palette().color(QPalette::WindowText);
    EXPECT_EQ(Colour, QColor(24, 100, 133));
    EXPECT_TRUE(F.lblLameVersion->font().bold());
}

TEST_F(FakeWindowTest, TabOrderRunsAsTheFormLists) {
    TfrmMain &F = CreateForm();
    const std::vector<std::string> Expected = {
        "lbFiles", "btnStart", "btnHelp", "btnExit", "btnSelectFiles", "cbCopyright", "cbOriginal", "cbUseVBR",
        "tbVBR", "cbQuality", "cbCRC", "cbPrivate", "cbSampleRate", "cbBitrate", "cbMaxBitrate", "cbMode",
        "cbSaveINI"};
    std::vector<std::string> Order;
    QWidget *W = F.lbFiles;
    // The focus chain is a ring that also passes through widgets the Tab key skips, so those are
    // filtered out by their focus policy. The walk ends when it is back at lbFiles; the limit of
    // 40 collected names, against 17 expected, ends it if the ring does not lead back there.
    do {
        if (W->focusPolicy() & Qt::TabFocus) Order.push_back(W->objectName().toStdString());
        W = W->nextInFocusChain();
    } while (W != F.lbFiles && Order.size() < 40);
    EXPECT_EQ(Order, Expected);
}

TEST_F(FakeWindowTest, FontsMapToDejaVuSansAndEveryCaptionFits) {
    TfrmMain &F = CreateForm();
    for (const QWidget *W : F.findChildren<QWidget *>()) {
        const std::string Name = W->objectName().toStdString();
        const auto *Button = qobject_cast<const QPushButton *>(W);
        const auto *Box = qobject_cast<const QCheckBox *>(W);
        const auto *Label = qobject_cast<const QLabel *>(W);
        if (Button == nullptr && Box == nullptr && Label == nullptr) continue;
        // QFontInfo tells which font is really used, while QFont::family() returns the name that
        // was asked for. That is how the button can resolve to DejaVu Sans here and still report
        // Verdana at the end of the test.
        const QFontInfo Info(W->font());
        // The first 11 characters are exactly "DejaVu Sans", so variants with a longer family name
        // pass too.
        EXPECT_EQ(Info.family().left(11).toStdString(), "DejaVu Sans") << Name;
        EXPECT_EQ(Info.pixelSize(), 11) << Name;
        EXPECT_TRUE(W->parentWidget()->rect().contains(W->geometry())) << Name << " leaves its parent";
        if (Button != nullptr) {
            // Leaves 8 pixels for the button's frame: a button 75 wide may hold a caption of at
            // most 67.
            EXPECT_LE(Button->fontMetrics().horizontalAdvance(Button->text()) + 8, Button->width()) << Name;
        }
        if (Label != nullptr) {
            EXPECT_GE(Label->width(), Label->sizeHint().width()) << Name;
        }
        if (Box != nullptr) {
            EXPECT_LE(CheckBoxCaptionRight(Box), Box->width()) << Name << " cuts its caption";
            // The left column ends before the right one begins.
            if (Box->x() < 200) {
                // The right column starts at x = 200 inside the group box, so a check box that
                // grew with its caption must end at 199 or earlier.
                EXPECT_LT(Box->geometry().right(), 200) << Name;
            }
        }
    }
    // Complements the exact width test above: check boxes may be wider than designed, but nothing
    // may be narrower.
    for (const auto &P : Places)
        EXPECT_GE(F.findChild<QWidget *>(P.Name)->width(), P.Width) << P.Name;
    EXPECT_EQ(F.btnStart->font().family().toStdString(), "Verdana") << "the buttons keep their designed font";
    EXPECT_EQ(F.font().family().toStdString(), "MS Sans Serif");
}

TEST_F(FakeWindowTest, VersionLabelShowsTheLibrarysFourNumbers) {
    const struct {
        std::uint8_t Bytes[4];
        const char *Caption;
    } Cases[] = {
        {{1, 32, 3, 92}, "Версия кодера: 1.32.3.92"},
        {{0, 0, 0, 0}, "Версия кодера: 0.0.0.0"},
        {{255, 10, 7, 200}, "Версия кодера: 255.10.7.200"},
    };
    for (const auto &C : Cases) {
        // Each case starts from a fresh fake, so the count of beVersion below covers one window
        // only.
        ResetFake();
        // The caption lists the DLL pair first and the other pair after it: 1, 32 and 3, 92 become
        // 1.32.3.92. Four different numbers reveal a swapped pair.
        Fake().Version.byDLLMajorVersion = C.Bytes[0];
        Fake().Version.byDLLMinorVersion = C.Bytes[1];
        Fake().Version.byMajorVersion = C.Bytes[2];
        Fake().Version.byMinorVersion = C.Bytes[3];
        TfrmMain &F = CreateForm();
        EXPECT_EQ(Text(F.lblLameVersion), C.Caption);
        EXPECT_EQ(F.lblLameVersion->width(), F.lblLameVersion->sizeHint().width());
        // The window's own version object and the component's each ask once.
        EXPECT_EQ(Fake().Count("beVersion"), 2);
    }
}

TEST_F(FakeWindowTest, CreationSetsTheHelpFileAndTheComponent) {
    TfrmMain &F = CreateForm();
    EXPECT_EQ(Application->HelpFile(), Folder / "Помощь/Помощь.chm");
    EXPECT_EQ(F.LameCoder->Name(), "LameCoder");
    EXPECT_EQ(F.LameCoder->Bitrate(), 256u);
    EXPECT_EQ(F.LameCoder->DefaultExt(), ".mp3");
    EXPECT_EQ(F.LameCoder->SampleRate(), 44100u);
    EXPECT_EQ(F.LameCoder->CRC(), LongTrue);
    EXPECT_TRUE(F.LameCoder->OnBeginProcess);
    EXPECT_TRUE(F.LameCoder->OnBeginFile);
    EXPECT_TRUE(F.LameCoder->OnEndProcess);
    EXPECT_TRUE(F.LameCoder->OnProgress);
    // The window leaves this one event unbound, unlike the four above.
    EXPECT_FALSE(F.LameCoder->OnEndFile);
    EXPECT_EQ(F.Open.Title(), "Выберите файлы для конвертирования");
    EXPECT_EQ(F.Open.Filter(),
              "Аудиофайлы|*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.oga;*.ogg;*.opus;*.mp3;*.wv|"
              "WAV-файлы (*.wav)|*.wav|Все файлы (*.*)|*.*");
    EXPECT_EQ(F.Open.FilterIndex(), 1);
    // The whole set of flags is compared, so an additional option fails as well as a lost one.
    EXPECT_EQ(F.Open.Options(), ofHideReadOnly | ofAllowMultiSelect | ofFileMustExist | ofEnableSizing);
    EXPECT_EQ(frmMain, &F);
}

TEST_F(FakeWindowTest, ExitButtonClosesTheWindowAfterSavingTheSettings) {
    TfrmMain &F = CreateForm();
    F.show();
    F.btnExit->click();
    EXPECT_FALSE(F.isVisible());
    // Closing an idle window must not ask the user anything.
    EXPECT_TRUE(Boxes.empty());
    EXPECT_NE(ReadConfig().find("[CoderOptions]"), std::string::npos);
}

TEST_F(FakeWindowTest, ExitWithoutSaveTickClosesAndWritesNothing) {
    TfrmMain &F = CreateForm();
    F.show();
    // The box starts ticked, so it has to be cleared before the click for this path to be taken.
    F.cbSaveINI->setChecked(false);
    F.btnExit->click();
    EXPECT_FALSE(F.isVisible());
    // The absence of the file also shows that creating and showing the window did not write one.
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}
