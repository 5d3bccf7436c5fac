// The main window: the file list, the encoder settings with their settings file, the
// start/cancel, help and exit buttons, and the status line of a run.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Keys.h"
#include "LameCoder.h"
#include "ui_uMain.h"

class QLabel;

// True from the start of a run until it ends normally or is cancelled. One for the program.
extern bool InProgress;

class TfrmMain : public QWidget, public Ui_TfrmMain {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *Parent = nullptr);
    ~TfrmMain() override;

    std::unique_ptr<TLameCoder> LameCoder;
    TOpenDialog Open;

    void FormCreate(QObject *Sender);
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void btnStartClick(QObject *Sender);
    void btnStartClick2(QObject *Sender);
    void btnSelectFilesClick(QObject *Sender);
    void btnHelpClick(QObject *Sender);
    void btnExitClick(QObject *Sender);
    void lbFilesDblClick(QObject *Sender);
    void lbFilesKeyDown(QObject *Sender, std::uint16_t &Key, TShiftState Shift);
    void LameCoderBeginProcess(TObject *Sender);
    void LameCoderBeginFile(TObject *Sender, std::uint16_t Num, const std::string &FileName);
    void LameCoderEndProcess(TObject *Sender);
    void LameCoderProgress(TObject *Sender, std::uint16_t PercentComplete);

    void LoadINI();
    void SaveINI();
    void ResizeScroll();
    void AttachToOutputFiles();

    // The entries of lbFiles, in list order.
    TStringList lbFilesEntries() const;

    // The handler btnStart's click runs: btnStartClick while idle, btnStartClick2 in a run.
    using TClickHandler = void (TfrmMain::*)(QObject *Sender);
    TClickHandler btnStartOnClick() const { return FbtnStartOnClick; }
    // The width of lbFiles' scrollable content, in pixels.
    int HorizontalExtent() const { return FHorizontalExtent; }
    const TLameVersion &Version() const { return *FVersion; }

protected:
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void SetUpLook();
    void SetUpFonts();
    void SetUpLameCoder();
    void SetUpOpenDialog();
    void ConnectHandlers();
    void SetStartButton(const char *Caption, TClickHandler Handler);
    void ShowIdleStatus();
    void ApplySettings();
    std::string ConfigFileName() const;
    std::string HelpFileName() const;

    TClickHandler FbtnStartOnClick = &TfrmMain::btnStartClick;
    int FHorizontalExtent = 0;
    std::unique_ptr<TLameVersion> FVersion;
};

extern TfrmMain *frmMain;

// What keeps a run from starting: a source that another's output would overwrite, or sources
// that would share one output (each such line naming them); empty when there is none. An
// output that is its own source is refused by the component, as before.
std::string CollisionMessage(const std::vector<std::string> &Sources, const std::vector<std::string> &Outputs);

// Where a check box's caption ends, in the box's own coordinates.
int CheckBoxCaptionRight(const QCheckBox *Box);

// Sets a label's text and sizes the label to it; a right-aligned label keeps its right edge.
void SetLabelText(QLabel *Label, const QString &Text);
