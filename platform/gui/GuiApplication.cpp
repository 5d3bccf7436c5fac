#include "GuiApplication.h"

#include <QFont>
#include <QLibraryInfo>

#include "Dialogs.h"

void InstallFontSubstitutes() {
    QFont::insertSubstitution("MS Sans Serif", "DejaVu Sans");
    QFont::insertSubstitution("Verdana", "DejaVu Sans");
}

TGuiApplication::TGuiApplication(int &Argc, char **Argv) : QApplication(Argc, Argv) {
    if (FQtTranslator.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&FQtTranslator);
    InstallFontSubstitutes();
    Application->SetExceptionBox([](const std::string &Caption, const std::string &Text) {
        MessageBox(Text, Caption, MB_OK | MB_ICONERROR);
    });
}

TGuiApplication::~TGuiApplication() { Application->SetExceptionBox(nullptr); }

bool TGuiApplication::notify(QObject *Receiver, QEvent *Event) {
    bool Handled = false;
    CallHandler([&] { Handled = QApplication::notify(Receiver, Event); });
    return Handled;
}
