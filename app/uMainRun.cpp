// The conversion control: start, cancel, the close query and the status line of a run.
#include <QCloseEvent>
#include <filesystem>

#include "Mappings.h"
#include "OutputNames.h"
#include "uMain.h"

namespace {

const char *const CancelQuestion = "Идет процесс кодирования! Вы действительно хотите прервать его?";
const char *const CloseQuestion = "Идет процесс кодирования! Прекратить и закрыть программу?";

// A folder is no source file.
bool FileExists(const std::string &Name) {
    // With an error code the check doesn't throw: a name that can't be examined, for instance in a
    // folder without access, counts as not found.
    std::error_code Error;
    const auto Status = std::filesystem::status(Name, Error);
    return !Error && std::filesystem::exists(Status) && !std::filesystem::is_directory(Status);
}

LongBool Flag(const QCheckBox *Box) { return Box->isChecked() ? LongTrue : LongFalse; }

}  // namespace

// The checks come before the first change, so a refused start leaves the encoder's settings, its
// file lists and the buttons as they were. An empty list is ignored without a message.
void TfrmMain::btnStartClick(QObject *) {
    if (lbFiles->count() == 0) return;
    const TStringList Entries = lbFilesEntries();
    for (const std::string &Entry : Entries.Items()) {
        if (!FileExists(Entry)) {
            MessageBox("Файл " + Entry + " не найден!", "brisola", MB_ICONERROR);
            return;
        }
    }
    std::vector<std::string> Outputs;
    for (const std::string &Entry : Entries.Items())
        Outputs.push_back(AttachedOutputName(Entry, LameCoder->DefaultExt()));
    if (const std::string Collisions = CollisionMessage(Entries.Items(), Outputs); !Collisions.empty()) {
        MessageBox(Collisions, "brisola", MB_ICONERROR);
        return;
    }
    ApplySettings();
    SetStartButton("Отмена", &TfrmMain::btnStartClick2);
    // Takes the focus off btnStart, so a stray press of Space doesn't hit the button that now
    // cancels.
    btnHelp->setFocus();
    btnExit->setEnabled(false);
    // AttachToOutputFiles copies this list, so it has to be filled first.
    LameCoder->InputFiles()->Assign(&Entries);
    AttachToOutputFiles();
    // Set before Process, so that callbacks and a close query during the run find it true, and so
    // that it can't overwrite the false that LameCoderEndProcess stores.
    InProgress = true;
    LameCoder->Process();
}

// A combo box without a selection yields no value, and its setter is skipped: the encoder keeps
// what it had from SetUpLameCoder or an earlier run. Position 2 of cbBitrate gives 192.
void TfrmMain::ApplySettings() {
    LameCoder->SetPrivate(Flag(cbPrivate));
    LameCoder->SetCRC(Flag(cbCRC));
    LameCoder->SetCopyright(Flag(cbCopyright));
    LameCoder->SetOriginal(Flag(cbOriginal));
    LameCoder->SetEnableVBR(Flag(cbUseVBR));
    if (const auto V = ValueAt(SampleRateValues, cbSampleRate->currentIndex())) LameCoder->SetSampleRate(*V);
    if (const auto V = ValueAt(MaxBitrateValues, cbMaxBitrate->currentIndex())) LameCoder->SetMaxBitrate(*V);
    if (const auto V = ValueAt(BitrateValues, cbBitrate->currentIndex())) LameCoder->SetBitrate(*V);
    if (const auto V = ValueAt(QualityValues, cbQuality->currentIndex())) LameCoder->SetQuality(*V);
    if (const auto V = ValueAt(ModeValues, cbMode->currentIndex())) LameCoder->SetMode(*V);
    LameCoder->SetVBRQuality(tbVBR->value());
}

void TfrmMain::btnStartClick2(QObject *) {
    if (MessageBox(CancelQuestion, "brisola", MB_ICONWARNING | MB_YESNO) != IDYES) return;
    SetStartButton("Начать", &TfrmMain::btnStartClick);
    btnExit->setEnabled(true);
    MessageBox("Процесс кодирования прерван пользователем!", "Brisola", MB_ICONINFORMATION);
    LameCoder->Stop();
    InProgress = false;
    // Comes after Stop, so it clears the progress shown up to that point.
    ShowIdleStatus();
}

// Caption and handler change together, so the button does what it says; the click connection reads
// FbtnStartOnClick anew.
void TfrmMain::SetStartButton(const char *Caption, TClickHandler Handler) {
    btnStart->setText(Caption);
    FbtnStartOnClick = Handler;
}

void TfrmMain::ShowIdleStatus() {
    pbMain->setValue(0);
    SetLabelText(lblStatusCommon, "[]");
    SetLabelText(lblStatusPercent, "0%");
}

void TfrmMain::LameCoderBeginProcess(TObject *) {
    lblStatusCommon->setEnabled(true);
    lblStatusPercent->setEnabled(true);
}

void TfrmMain::LameCoderBeginFile(TObject *, std::uint16_t Num, const std::string &) {
    // Num counts from 0: file 0 of 12 is shown as 1 of 12.
    SetLabelText(lblStatusCommon,
                 QString("Файл %1 из %2").arg(Num + 1).arg(LameCoder->OutputFiles()->Count()));
}

void TfrmMain::LameCoderProgress(TObject *, std::uint16_t PercentComplete) {
    // The second % has no digit after it, so arg leaves it in place: 45 becomes "45%".
    SetLabelText(lblStatusPercent, QString("%1%").arg(PercentComplete));
    pbMain->setValue(PercentComplete);
}

// Undoes what btnStartClick and LameCoderBeginProcess changed: the start button, btnExit,
// InProgress and the enabled status labels.
void TfrmMain::LameCoderEndProcess(TObject *) {
    MessageBox("Процесс кодирования успешно завершен!", "brisola", MB_ICONINFORMATION);
    SetStartButton("Начать", &TfrmMain::btnStartClick);
    btnExit->setEnabled(true);
    InProgress = false;
    ShowIdleStatus();
    lblStatusCommon->setEnabled(false);
    lblStatusPercent->setEnabled(false);
}

// With cbSaveINI ticked the settings are saved on each path, even when the user decides to stay.
// The idle path leaves CanClose at the true that closeEvent preset.
void TfrmMain::FormCloseQuery(QObject *, bool &CanClose) {
    if (!InProgress) {
        if (cbSaveINI->isChecked()) SaveINI();
        return;
    }
    if (MessageBox(CloseQuestion, "Brisola", MB_ICONWARNING | MB_YESNO) == IDYES) {
        ShowIdleStatus();
        if (cbSaveINI->isChecked()) SaveINI();
        // The run is stopped before the window is allowed to close, as the encoder's callbacks use
        // this window.
        LameCoder->Stop();
        CanClose = true;
    } else {
        CanClose = false;
        if (cbSaveINI->isChecked()) SaveINI();
    }
}
