/*
 * Routes message boxes and the open-file dialog through two replaceable handlers, which start out
 * as the Qt versions below. A call fetches the current handler, and the Qt one translates flags or
 * options into Qt terms, runs modally over DialogOwner and translates the answer back. The
 * handlers and the main window live in function-local statics, so they exist from their first use.
 */
#include "Dialogs.h"

#include "FileDialogColumns.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace {

QString Q(const std::string &S) { return QString::fromStdString(S); }

// The icon is a number in bits 4 to 7, not a set of separate bits: MB_ICONWARNING, 0x30, equals
// the error and question values combined. The whole field must therefore be masked and compared,
// as 0x34 & 0xF0 gives 0x30.
QMessageBox::Icon IconOf(unsigned Flags) {
    switch (Flags & 0xF0u) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsOf(unsigned Flags) {
    switch (Flags & 0x0Fu) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    default: return QMessageBox::Ok;
    }
}

// QPointer turns null when the widget is destroyed, so DialogOwner cannot return a main window
// that is gone.
QPointer<QWidget> &MainWindow() {
    static QPointer<QWidget> Window;
    return Window;
}

int QtMessageBox(const std::string &Text, const std::string &Caption, unsigned Flags) {
    QMessageBox Box(IconOf(Flags), Q(Caption), Q(Text), ButtonsOf(Flags), DialogOwner());
    Box.setWindowModality(Qt::ApplicationModal);
    // The first button is the default one, Yes in a question.
    Box.setDefaultButton((Flags & 0x0Fu) == MB_YESNO ? QMessageBox::Yes : QMessageBox::Ok);
    switch (Box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // Cancel arrives here as IDCANCEL. In a question, whatever is neither Yes nor No counts as No,
    // so only Yes gives consent.
    default: return (Flags & 0x0Fu) == MB_YESNO ? IDNO : IDCANCEL;
    }
}

bool QtOpenDialog(TOpenDialog &Dialog) {
    QFileDialog Box(DialogOwner(), Q(Dialog.Title()), Q(Dialog.InitialDir()));
    // Our own dialog everywhere, so the filter shows its descriptions alone.
    Box.setOption(QFileDialog::DontUseNativeDialog);
    Box.setOption(QFileDialog::HideNameFilterDetails);
    const bool Multi = (Dialog.Options() & ofAllowMultiSelect) != 0;
    const bool MustExist = (Dialog.Options() & ofFileMustExist) != 0;
    // Multiple selection takes precedence and admits existing files only, even without
    // ofFileMustExist.
    Box.setFileMode(Multi ? QFileDialog::ExistingFiles
                          : (MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    const QStringList Filters = QtNameFilters(Dialog.Filter());
    Box.setNameFilters(Filters);
    // FilterIndex counts from 1. An index outside the list leaves Qt's own choice of filter.
    if (Dialog.FilterIndex() >= 1 && Dialog.FilterIndex() <= Filters.size())
        Box.selectNameFilter(Filters[Dialog.FilterIndex() - 1]);
    if ((Dialog.Options() & ofEnableSizing) == 0) Box.setSizeGripEnabled(false);
    // The columns are looked up among the widgets of Qt's own dialog, so the native one has to be
    // switched off first.
    UseFileDialogColumns(Box);
    if (Box.exec() != QDialog::Accepted) return false;
    // The old choice is cleared only after acceptance; a cancelled dialog keeps its files and
    // filter index.
    Dialog.Files().Clear();
    for (const QString &File : Box.selectedFiles()) Dialog.Files().Add(File.toStdString());
    // indexOf gives -1 for a filter that is not found, which becomes 0, a value that selects
    // nothing next time.
    Dialog.SetFilterIndex(static_cast<int>(Filters.indexOf(Box.selectedNameFilter())) + 1);
    return true;
}

TMessageBoxHandler &MessageBoxHandler() {
    static TMessageBoxHandler Handler = QtMessageBox;
    return Handler;
}

TOpenDialogHandler &OpenDialogHandler() {
    static TOpenDialogHandler Handler = QtOpenDialog;
    return Handler;
}

// Both letter cases of a pattern, as a Windows file system would match it.
QString PatternsOf(const QString &Patterns) {
    QStringList Out;
    for (const QString &P : Patterns.split(';', Qt::SkipEmptyParts)) {
        const QString T = P.trimmed();
        // Here "*.*" would demand a dot in the name, so it becomes "*".
        if (T == "*.*" || T == "*") {
            Out << "*";
            continue;
        }
        // "*.Wav" yields "*.Wav *.wav *.WAV"; the comparisons avoid repeating a pattern that is
        // already in one case.
        Out << T;
        if (T.toLower() != T) Out << T.toLower();
        if (T.toUpper() != T) Out << T.toUpper();
    }
    return Out.join(' ');
}

}  // namespace

void SetMainWindow(QWidget *Window) { MainWindow() = Window; }

QWidget *DialogOwner() {
    if (QWidget *Main = MainWindow(); Main && Main->isVisible()) return Main->window();
    QWidget *Active = QApplication::activeWindow();
    return Active ? Active->window() : nullptr;
}

int MessageBox(const std::string &Text, const std::string &Caption, unsigned Flags) {
    return MessageBoxHandler()(Text, Caption, Flags);
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler) {
    TMessageBoxHandler Previous = std::move(MessageBoxHandler());
    MessageBoxHandler() = Handler ? std::move(Handler) : TMessageBoxHandler(QtMessageBox);
    return Previous;
}

bool TOpenDialog::Execute() { return OpenDialogHandler()(*this); }

TOpenDialogHandler SetOpenDialogHandler(TOpenDialogHandler Handler) {
    TOpenDialogHandler Previous = std::move(OpenDialogHandler());
    OpenDialogHandler() = Handler ? std::move(Handler) : TOpenDialogHandler(QtOpenDialog);
    return Previous;
}

QStringList QtNameFilters(const std::string &Filter) {
    const QStringList Parts = Q(Filter).split('|');
    QStringList Filters;
    // Parts are taken in pairs, so a last description without patterns is dropped.
    // "Sound|*.wav;*.mp3" becomes "Sound (*.wav *.WAV *.mp3 *.MP3)".
    for (qsizetype I = 0; I + 1 < Parts.size(); I += 2)
        Filters << Parts[I] + " (" + PatternsOf(Parts[I + 1]) + ")";
    return Filters;
}
