// The application's Qt side: Russian standard texts, the font mapping, and the standard
// error box for every exception that leaves a handler.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <exception>

#include "Application.h"

class TGuiApplication : public QApplication {
public:
    // Also installs the standard error box as Application's exception box.
    TGuiApplication(int &Argc, char **Argv);
    ~TGuiApplication() override;

    // Shows an exception that reaches Qt's dispatch instead of letting it cross the event loop.
    bool notify(QObject *Receiver, QEvent *Event) override;

private:
    QTranslator FQtTranslator;
};

// The window's fonts are named as they were designed; this maps them onto a font that exists
// here and has Cyrillic.
void InstallFontSubstitutes();

// Runs a handler; an exception that leaves it is shown in the standard error box. Handlers
// are called through this wherever Qt calls them, so no exception unwinds through Qt.
template <typename F>
void CallHandler(F &&Handler) {
    try {
        Handler();
    } catch (const std::exception &E) {
        Application->ShowException(E);
    }
}
