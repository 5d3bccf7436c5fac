/*
 * Builds the main window, connects its controls and the encoder to the handler methods, and
 * decides whether it may close. The constructor makes the controls, gives them their look, sets up
 * the encoder and the open dialog, binds the events and then lets FormCreate load the settings.
 * Clicks, list events and the close query run through CallHandler, while the encoder's callbacks
 * go straight to the window's methods. Two fields link the parts: FbtnStartOnClick names what the
 * start button does at the moment, and FHorizontalExtent is read by the file list's row delegate.
 */
#include "uMain.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStyleOptionButton>

#include "Application.h"
#include "AudioReader.h"
#include "GuiApplication.h"
#include "ListRowDelegate.h"
#include "ProgramFiles.h"
#include "SourceTags.h"
#include "SettingsLocation.h"
#include "SysUtils.h"

bool InProgress = false;
TfrmMain *frmMain = nullptr;

namespace {
constexpr int ListRowHeight = 13;
// Every kind the readers take, by the names such files usually have.
const char *const AudioFilePatterns = "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.oga;*.ogg;*.opus;*.mp3;*.wv";
const QColor VersionColour(24, 100, 133);

// Sized in pixels, not points, so the text keeps its proportion to a layout that is itself fixed
// in pixels, whatever the screen's DPI.
QFont DesignFont(const char *Family, bool Bold = false) {
    QFont Font(Family);
    Font.setPixelSize(11);
    Font.setBold(Bold);
    return Font;
}
}  // namespace

void SetLabelText(QLabel *Label, const QString &Text) {
    Label->setText(Text);
    const int Width = Label->sizeHint().width();
    QRect Box = Label->geometry();
    // right() is the last pixel inside the box, hence the + 1: a right edge of 199 and a width of
    // 50 give a left of 150, and 150 to 199 is 50 pixels.
    if (Label->alignment() & Qt::AlignRight)
        Box.setLeft(Box.right() + 1 - Width);
    else
        Box.setWidth(Width);
    Label->setGeometry(Box);
}

// The style tells where the caption area begins, past the tick box, and the text's advance is
// added to that: a left of 20 and an advance of 80 give 101. SetUpFonts takes the result as the
// least width of the box.
int CheckBoxCaptionRight(const QCheckBox *Box) {
    QStyleOptionButton Option;
    Option.initFrom(Box);
    Option.text = Box->text();
    const QRect Contents = Box->style()->subElementRect(QStyle::SE_CheckBoxContents, &Option, Box);
    return Contents.left() + Box->fontMetrics().horizontalAdvance(Box->text()) + 1;
}

// setupUi comes first because the other steps use the controls it creates. FormCreate comes last:
// its LoadINI replaces the empty combo box selections and the 0, 0 position that SetUpLook leaves.
// The first window made becomes frmMain.
TfrmMain::TfrmMain(QWidget *Parent) : QWidget(Parent) {
    if (frmMain == nullptr) frmMain = this;
    setupUi(this);
    SetUpLook();
    SetUpLameCoder();
    SetUpOpenDialog();
    ConnectHandlers();
    FormCreate(this);
}

// A window that isn't frmMain leaves the pointer alone, so a second window can go without cutting
// off the first.
TfrmMain::~TfrmMain() {
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::SetUpLook() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(549, 279);
    move(0, 0);
    SetUpFonts();
    // Nothing chosen until the settings file is read.
    for (QComboBox *Box : {cbBitrate, cbSampleRate, cbMaxBitrate, cbMode, cbQuality}) {
        // A view doesn't take ownership of its delegate, so the box is given as the parent that
        // deletes it.
        Box->setItemDelegate(new TDropDownRowDelegate(Box, ListRowHeight));
        Box->setCurrentIndex(-1);
    }
    // The frame's top line runs through the caption, as the layout was drawn for. Set after
    // the fonts: a style sheet stops the window's font from reaching the box's children.
    gbOptions->setStyleSheet("QGroupBox#gbOptions { border: 1px solid palette(mid); border-radius: 2px;"
                             " margin-top: 6px; }"
                             "QGroupBox#gbOptions::title { subcontrol-origin: margin; left: 8px; padding: 0; }");
    // The delegate keeps a reference to FHorizontalExtent, not its value. ResizeScroll can
    // therefore change the row width without setting a new delegate.
    lbFiles->setItemDelegate(new TListRowDelegate(lbFiles, FHorizontalExtent, ListRowHeight));
}

void TfrmMain::SetUpFonts() {
    setFont(DesignFont("MS Sans Serif"));
    for (QPushButton *Button : {btnStart, btnHelp, btnExit, btnSelectFiles}) Button->setFont(DesignFont("Verdana"));
    lblLameVersion->setFont(DesignFont("MS Sans Serif", true));
    QPalette Palette = lblLameVersion->palette();
    Palette.setColor(QPalette::WindowText, VersionColour);
    lblLameVersion->setPalette(Palette);
    // Setting a label's own text again measures it anew, so this has to follow the font changes
    // above, the bold version label included.
    for (QLabel *Label : findChildren<QLabel *>()) SetLabelText(Label, Label->text());
    // The substitute font runs a little wider than the designed one; a check box's empty
    // right part grows to take its caption whole.
    for (QCheckBox *Box : findChildren<QCheckBox *>())
        Box->resize(std::max(Box->width(), CheckBoxCaptionRight(Box)), Box->height());
}

void TfrmMain::SetUpLameCoder() {
    LameCoder = std::make_unique<TLameCoder>(nullptr);
    LameCoder->SetName("LameCoder");
    // Stays in force for a run when cbBitrate has no selection, since ApplySettings then skips the
    // bitrate.
    LameCoder->SetBitrate(256);
    LameCoder->SetDefaultExt(".mp3");
    LameCoder->OnBeginProcess = [this](TObject *Sender) { LameCoderBeginProcess(Sender); };
    LameCoder->OnBeginFile = [this](TObject *Sender, std::uint16_t Num, const std::string &FileName) {
        LameCoderBeginFile(Sender, Num, FileName);
    };
    LameCoder->OnEndProcess = [this](TObject *Sender) { LameCoderEndProcess(Sender); };
    LameCoder->OnProgress = [this](TObject *Sender, std::uint16_t PercentComplete) {
        LameCoderProgress(Sender, PercentComplete);
    };
    // An album converted without its tags is of little use: each output carries its source's.
    LameCoder->OnOutputComplete = [this](TObject *, std::uint16_t Num, const std::string &Written) {
        // Num is a position in both lists, which AttachToOutputFiles keeps parallel: output 2 gets
        // the tags of input 2.
        const std::string Source = LameCoder->InputFiles()->Strings(Num);
        WriteId3Tag(Written, ReadSourceTags(Source, ReadAudioFile(Source)), LameCoder->OutputFiles()->Strings(Num));
    };
}

void TfrmMain::SetUpOpenDialog() {
    Open.SetTitle("Выберите файлы для конвертирования");
    // Captions and patterns alternate, split by |, which makes three choices; a semicolon
    // separates the masks within one pattern.
    Open.SetFilter(std::string("Аудиофайлы|") + AudioFilePatterns + "|WAV-файлы (*.wav)|*.wav|Все файлы (*.*)|*.*");
    Open.SetFilterIndex(1);
    Open.SetOptions(ofHideReadOnly | ofAllowMultiSelect | ofFileMustExist | ofEnableSizing);
}

void TfrmMain::ConnectHandlers() {
    // Handler is a function that returns the method to run, and it is asked at the click, not
    // here. That lets SetStartButton switch btnStart between start and cancel without a new
    // connection; the other three return a fixed method.
    auto Bind = [this](QPushButton *Button, auto Handler) {
        connect(Button, &QPushButton::clicked, this, [this, Button, Handler] {
            CallHandler([&] { (this->*Handler())(Button); });
        });
    };
    Bind(btnStart, [this] { return FbtnStartOnClick; });
    Bind(btnSelectFiles, [] { return &TfrmMain::btnSelectFilesClick; });
    Bind(btnHelp, [] { return &TfrmMain::btnHelpClick; });
    Bind(btnExit, [] { return &TfrmMain::btnExitClick; });
    // Key presses reach the list itself but mouse events reach its viewport, so the filter is
    // needed on both.
    lbFiles->installEventFilter(this);
    lbFiles->viewport()->installEventFilter(this);
}

// The base class returns false, so the list still handles the event after the handler has run. Key
// is a local copy, and a handler's change to it goes no further.
bool TfrmMain::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == lbFiles && Event->type() == QEvent::KeyPress) {
        const auto *Press = static_cast<QKeyEvent *>(Event);
        std::uint16_t Key = VirtualKeyOf(Press->key());
        CallHandler([&] { lbFilesKeyDown(lbFiles, Key, ShiftStateOf(Press->modifiers())); });
    } else if (Watched == lbFiles->viewport() && Event->type() == QEvent::MouseButtonDblClick) {
        CallHandler([&] { lbFilesDblClick(lbFiles); });
    }
    return QWidget::eventFilter(Watched, Event);
}

void TfrmMain::FormCreate(QObject *) {
    LoadINI();
    FVersion = std::make_unique<TLameVersion>();
    SetLabelText(lblLameVersion, QString("Версия кодера: %1.%2.%3.%4")
                                     .arg(FVersion->DLLMajorVersion())
                                     .arg(FVersion->DLLMinorVersion())
                                     .arg(FVersion->MajorVersion())
                                     .arg(FVersion->MinorVersion()));
    Application->SetHelpFile(HelpFileName());
}

void TfrmMain::btnExitClick(QObject *) { close(); }

void TfrmMain::btnHelpClick(QObject *) {
    // Worked out again at the click, so a change of the help file setting since FormCreate doesn't
    // matter.
    Application->SetHelpFile(HelpFileName());
    Application->HelpTopic("index.html");
}

// FormCloseQuery leaves CanClose untouched while idle, so it has to start as true. Answered is set
// after the query returns: if the handler is broken off before that, the window stays open instead
// of closing on the preset value.
void TfrmMain::closeEvent(QCloseEvent *Event) {
    bool CanClose = true;
    bool Answered = false;
    CallHandler([&] {
        FormCloseQuery(this, CanClose);
        Answered = true;
    });
    if (Answered && CanClose)
        Event->accept();
    else
        Event->ignore();
}

// LoadINI and SaveINI both take the name from here, so they agree on the file.
std::string TfrmMain::ConfigFileName() const {
    return SettingsFileName(ExtractFilePath(Application->ExeName()));
}

std::string TfrmMain::HelpFileName() const {
    return ProgramDataFile(ExtractFilePath(Application->ExeName()), "Помощь/Помощь.chm");
}
