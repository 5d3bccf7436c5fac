/*
 * Implements the single application object, whose optional callbacks let a GUI layer supply the
 * help file and the error box, with plain fallbacks when none is installed.
 */
#include "Application.h"

#include <QCoreApplication>
#include <filesystem>
#include <iostream>

#include "SysUtils.h"

namespace {
TApplication TheApplication;
}

TApplication *Application = &TheApplication;

void TApplication::Initialize() {}

std::string TApplication::CurrentHelpFile() const {
    if (FActiveFormHelpFile) {
        std::string Own = FActiveFormHelpFile();
        // An empty answer means the active window has no help file of its own.
        if (!Own.empty()) return Own;
    }
    return FHelpFile;
}

std::string TApplication::ExeName() const {
    // The path is looked up once and cached. A failed lookup leaves the name empty, so the next
    // call tries again; a name set beforehand prevents the lookup.
    if (FExeName.empty()) {
        std::error_code Error;
        const auto Path = std::filesystem::read_symlink("/proc/self/exe", Error);
        if (!Error) FExeName = Path.string();
    }
    return FExeName;
}

void TApplication::ProcessMessages() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

void TApplication::ShowException(const std::exception &E) {
    const std::string Text = ErrorBoxText(E.what());
    if (FExceptionBox) {
        FExceptionBox(FTitle, Text);
        return;
    }
    std::cerr << Text << '\n';
}
