#include "GuiApplication.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>

#include "Dialogs.h"

// DejaVu Sans in its condensed cut: at the same pixel size its captions are about as wide
// as the designed ones, where the regular cut would run into the neighbouring controls.
void InstallFontSubstitutes() {
    QFont::insertSubstitution("MS Sans Serif", "DejaVu Sans Condensed");
    QFont::insertSubstitution("Verdana", "DejaVu Sans Condensed");
}

TGuiApplication::TGuiApplication(int &Argc, char **Argv) : QApplication(Argc, Argv) {
    // Russian whatever the process's locale: the standard dialogs' sizes and dates, and the
    // file types' names, which the MIME database gives in the default locale's language.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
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
