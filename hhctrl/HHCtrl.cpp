// The HTML Help control: HtmlHelpA shows the topics, contents and index of a compiled help
// file in help windows of its own, one per file, made on first use and raised after.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <map>
#include <vector>

#include "ChmFile.h"
#include "HelpWindow.h"
#include "HtmlHelp.h"

namespace {

// Set when the window list itself is gone at the end of the program, so a late HH_CLOSE_ALL
// (a help system torn down after this library's statics) finds nothing to close.
bool WindowsGone = false;

struct OpenWindows {
    ~OpenWindows() { WindowsGone = true; }
    std::map<QString, QPointer<HelpWindow>> ByFile;
    std::vector<QPointer<QWidget>> Notices;
    bool CleanupRegistered = false;
};

OpenWindows &Windows() {
    static OpenWindows Instance;
    return Instance;
}

void CloseAll() {
    if (WindowsGone) return;
    auto &W = Windows();
    for (auto &[File, Window] : std::exchange(W.ByFile, {})) delete Window.data();
    for (auto &Notice : std::exchange(W.Notices, {})) delete Notice.data();
}

// Help windows go before the application object that their widgets need. Qt forgets its
// routines once it has run them, so a later application object gets it anew.
void CloseAllAtEnd() {
    CloseAll();
    if (!WindowsGone) Windows().CleanupRegistered = false;
}

void RegisterCleanup() {
    if (std::exchange(Windows().CleanupRegistered, true)) return;
    qAddPostRoutine(CloseAllAtEnd);
}

// Not modal: the program goes on (and a conversion with it) while the notice stands.
void ShowCannotOpen(const QString &FileName) {
    auto *Box =
        new QMessageBox(QMessageBox::Warning, "Справка",
                        QStringLiteral("Не удаётся открыть файл справки\n%1").arg(FileName), QMessageBox::Ok);
    Box->setAttribute(Qt::WA_DeleteOnClose);
    Box->setAttribute(Qt::WA_QuitOnClose, false);
    Box->setModal(false);
    Box->show();
    Windows().Notices.emplace_back(Box);
}

HelpWindow *WindowFor(const QString &FileName) {
    const QFileInfo Info(FileName);
    const QString Key = Info.exists() ? Info.canonicalFilePath() : Info.absoluteFilePath();
    auto &Slot = Windows().ByFile[Key];
    if (!Slot) {
        try {
            Slot = new HelpWindow(std::make_shared<const ChmFile>(Key.toStdString()), Key);
        } catch (const std::exception &) {
            Windows().ByFile.erase(Key);
            ShowCannotOpen(FileName);
            return nullptr;
        }
    }
    RegisterCleanup();
    return Slot.data();
}

HH_HWND Present(HelpWindow *Window) {
    if (Window->isMinimized()) Window->showNormal();
    Window->show();
    Window->raise();
    Window->activateWindow();
    return static_cast<HH_HWND>(Window->winId());
}

// "help.chm::/topic.html" or "help.chm>window": the file part and the topic part.
std::pair<QString, QString> SplitFileArgument(const char *File) {
    QString Text = QString::fromUtf8(File);
    QString Topic;
    if (const qsizetype Colons = Text.indexOf("::"); Colons >= 0) {
        Topic = Text.mid(Colons + 2);
        Text.truncate(Colons);
    }
    if (const qsizetype Window = Text.indexOf('>'); Window >= 0) Text.truncate(Window);
    return {Text, Topic};
}

HH_HWND Dispatch(const char *File, unsigned Command, HH_DATA Data) {
    if (Command == HH_CLOSE_ALL) {
        CloseAll();
        return 0;
    }
    if (!File || WindowsGone || !qobject_cast<QApplication *>(QCoreApplication::instance())) return 0;
    const auto [FileName, Topic] = SplitFileArgument(File);
    switch (Command) {
        case HH_DISPLAY_TOPIC:
            if (auto *Window = WindowFor(FileName)) {
                Window->ShowTopic(Topic);
                return Present(Window);
            }
            return 0;
        case HH_DISPLAY_TOC:
            if (auto *Window = WindowFor(FileName)) {
                Window->ShowContents();
                return Present(Window);
            }
            return 0;
        case HH_DISPLAY_INDEX:
            if (auto *Window = WindowFor(FileName)) {
                Window->ShowIndex(Data ? QString::fromUtf8(reinterpret_cast<const char *>(Data)) : QString());
                return Present(Window);
            }
            return 0;
        case HH_HELP_CONTEXT:
            if (auto *Window = WindowFor(FileName)) {
                Window->ShowContext(static_cast<uint32_t>(Data));
                return Present(Window);
            }
            return 0;
        default:
            return 0;
    }
}

}  // namespace

// The owner window is not used: help windows stand on their own beside the program's.
extern "C" __attribute__((visibility("default"))) HH_HWND HtmlHelpA(HH_HWND, const char *File,
                                                                    unsigned Command, HH_DATA Data) {
    try {
        return Dispatch(File, Command, Data);
    } catch (...) {
        // Nothing may cross into the caller; the caller does not look at the result.
        return 0;
    }
}
