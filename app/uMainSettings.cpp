// The settings file: the state of the controls and the window's position.
#include <QGuiApplication>
#include <QScreen>
#include <array>

#include "IniFiles.h"
#include "ScreenPlacement.h"
#include "SettingsLocation.h"
#include "uMain.h"

namespace {

const char *const CoderOptions = "CoderOptions";
const char *const WindowOptions = "WindowOptions";

// A key of CoderOptions: a check box's tick or a combo box's list position.
struct TControlKey {
    const char *Key;
    QWidget *Control;
    int Default;
};

// In the order both operations handle them.
std::array<TControlKey, 10> ControlKeys(const Ui_TfrmMain &Form) {
    // The defaults are list positions, not values: SampleRate 1 means 44100 and Bitrate 2 means
    // 192 in the tables of Mappings.h. Reordering a list therefore changes what existing settings
    // files mean.
    return {{
        {"Copyright", Form.cbCopyright, 0},
        {"UseVBR", Form.cbUseVBR, 0},
        {"Original", Form.cbOriginal, 0},
        {"CRC", Form.cbCRC, 0},
        {"Private", Form.cbPrivate, 0},
        {"Quality", Form.cbQuality, 0},
        {"SampleRate", Form.cbSampleRate, 1},
        {"Bitrate", Form.cbBitrate, 2},
        {"MaxBitrate", Form.cbMaxBitrate, 0},
        {"Mode", Form.cbMode, 0},
    }};
}

}  // namespace

void TfrmMain::LoadINI() {
    const TIniFile Ini(ConfigFileName());
    for (const auto &[Key, Control, Default] : ControlKeys(*this)) {
        const int Value = Ini.ReadInteger(CoderOptions, Key, Default);
        if (auto *Box = qobject_cast<QCheckBox *>(Control)) {
            Box->setChecked(Value != 0);
        } else if (auto *List = qobject_cast<QComboBox *>(Control)) {
            List->setCurrentIndex(Value >= 0 && Value < List->count() ? Value : -1);
        }
    }
    move(x(), Ini.ReadInteger(WindowOptions, "Top", 0));
    move(Ini.ReadInteger(WindowOptions, "Left", 0), y());
    // A place saved on a screen since removed, or written by hand far off: on the nearest one.
    QList<QRect> Screens;
    for (const QScreen *Screen : QGuiApplication::screens()) Screens.push_back(Screen->availableGeometry());
    move(ReachablePosition(QRect(pos(), frameGeometry().size()), Screens));
}

void TfrmMain::SaveINI() {
    // The folder is prepared before the file in it is opened for writing.
    CreateSettingsFolder(ConfigFileName());
    TIniFile Ini(ConfigFileName());
    // A combo box without a selection is written as -1, which LoadINI turns back into no
    // selection.
    for (const auto &[Key, Control, Default] : ControlKeys(*this)) {
        if (const auto *Box = qobject_cast<QCheckBox *>(Control))
            Ini.WriteBool(CoderOptions, Key, Box->isChecked());
        else if (const auto *List = qobject_cast<QComboBox *>(Control))
            Ini.WriteInteger(CoderOptions, Key, List->currentIndex());
    }
    Ini.WriteInteger(WindowOptions, "Top", y());
    Ini.WriteInteger(WindowOptions, "Left", x());
}
