/*
 * Loads the help control's library at run time, calls its HtmlHelpA entry and finds what it shows
 * among the application's top-level widgets. CallControl goes through ControlEntry, which keeps
 * one library handle for the whole process; the other functions read the result from Qt's widgets.
 * The application object is made by a GoogleTest environment before the first test and destroyed
 * after the last.
 */
#include "ControlDriver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBrowser>
#include <memory>

THtmlHelpProc ControlEntry() {
    // The static keeps the result of the first attempt, a failed one included. RTLD_NOW resolves
    // the library's functions at once, so a missing one shows up here and not in a later call.
    static void *Module = dlopen(HHCTRL_FILE, RTLD_NOW | RTLD_LOCAL);
    return Module ? reinterpret_cast<THtmlHelpProc>(dlsym(Module, "HtmlHelpA")) : nullptr;
}

HH_HWND CallControl(const std::string &File, unsigned Command, HH_DATA Data) {
    // The entry is called unchecked, so callers first make sure that ControlEntry() is not null.
    // HH_CLOSE_ALL takes no file, and File may be empty then.
    return ControlEntry()(0, Command == HH_CLOSE_ALL ? nullptr : File.c_str(), Command, Data);
}

QList<QMainWindow *> HelpWindows() {
    QList<QMainWindow *> Result;
    // Hidden windows are listed as well: a closed one counts until it is deleted.
    for (QWidget *W : QApplication::topLevelWidgets())
        if (auto *Window = qobject_cast<QMainWindow *>(W); Window && Window->objectName() == "HelpWindow")
            Result.push_back(Window);
    return Result;
}

QTextBrowser *PageOf(QMainWindow *Window) { return Window->findChild<QTextBrowser *>("page"); }

QString ShownPath(QMainWindow *Window) { return PageOf(Window)->source().path(); }

namespace {

// The application object lives for the whole test program and goes before the program's
// statics do: Qt cannot be torn down from them.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps references to these arguments, so they must outlive it.
        static int Argc = 1;
        static char Name[] = "hhctrl_tests";
        static char *Argv[] = {Name, nullptr};
        FApplication = std::make_unique<QApplication>(Argc, Argv);
    }
    void TearDown() override { FApplication.reset(); }

private:
    std::unique_ptr<QApplication> FApplication;
};

// Handed to GoogleTest, which owns it.
[[maybe_unused]] ::testing::Environment *const Registered =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void EnsureQtApplication() { ASSERT_NE(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr); }
