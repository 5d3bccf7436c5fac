// The real HTML Help control, loaded from the build as the viewer loads it, and the help
// windows it shows, found by their object names.
#pragma once

#include <QMainWindow>
#include <QString>
#include <string>

#include "HtmlHelp.h"

class QTextBrowser;

// Loads the control once; null when it cannot be loaded.
THtmlHelpProc ControlEntry();
HH_HWND CallControl(const std::string &File, unsigned Command, HH_DATA Data = 0);

// The control's help windows now open.
QList<QMainWindow *> HelpWindows();
QTextBrowser *PageOf(QMainWindow *Window);
// The path of the page a window shows ("/index.html").
QString ShownPath(QMainWindow *Window);
// Asserts that the application object the control needs is there (made for the whole test program).
void EnsureQtApplication();
