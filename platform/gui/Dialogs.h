// Modal message boxes and the open-file dialog. Each goes through a handler that tests can
// replace; the program's own handlers show Qt dialogs with Russian standard buttons.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "Classes.h"

// Flags and results of MessageBox.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The program's main window: the boxes and the open-file dialog sit over it, centred, whichever
// window is active (without a window manager none is). Null: over the active window.
void SetMainWindow(QWidget *Window);
// The window a box is shown over now: the main window while it is shown, else the active one.
QWidget *DialogOwner();

// Shows Text under Caption with the icon and buttons of Flags; returns the button pressed.
int MessageBox(const std::string &Text, const std::string &Caption, unsigned Flags);

using TMessageBoxHandler = std::function<int(const std::string &Text, const std::string &Caption, unsigned Flags)>;
// Installs Handler (an empty one brings back the Qt box) and returns the previous one.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler);

enum TOpenOption : unsigned {
    ofHideReadOnly = 1u << 0,
    ofAllowMultiSelect = 1u << 1,
    ofFileMustExist = 1u << 2,
    ofEnableSizing = 1u << 3,
};

class TOpenDialog {
public:
    const std::string &Title() const { return FTitle; }
    void SetTitle(const std::string &V) { FTitle = V; }
    // "Description|patterns|Description|patterns", patterns separated by ';'.
    const std::string &Filter() const { return FFilter; }
    void SetFilter(const std::string &V) { FFilter = V; }
    // 1 is the first entry of Filter.
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int V) { FFilterIndex = V; }
    unsigned Options() const { return FOptions; }
    void SetOptions(unsigned V) { FOptions = V; }
    const std::string &InitialDir() const { return FInitialDir; }
    void SetInitialDir(const std::string &V) { FInitialDir = V; }

    // The chosen files, full paths in the dialog's order, after an Execute that returned true.
    TStrings &Files() { return FFiles; }
    const TStrings &Files() const { return FFiles; }

    // Shows the dialog; true when the user confirmed a choice.
    bool Execute();

private:
    std::string FTitle;
    std::string FFilter;
    int FFilterIndex = 1;
    unsigned FOptions = ofHideReadOnly | ofEnableSizing;
    std::string FInitialDir;
    TStringList FFiles;
};

// A handler fills Dialog.Files() and answers whether the choice was confirmed.
using TOpenDialogHandler = std::function<bool(TOpenDialog &Dialog)>;
TOpenDialogHandler SetOpenDialogHandler(TOpenDialogHandler Handler);

// The entries of a Filter as Qt name filters "Description (patterns)". The dialog shows the
// descriptions only; "*.*" matches every file, and patterns match either letter case.
QStringList QtNameFilters(const std::string &Filter);
