// The program's entry: the help viewer, the application object, the main window and the
// message loop, in that order. No command-line argument is read.
#include <QIcon>

#include "Application.h"
#include "Dialogs.h"
#include "GuiApplication.h"
#include "uMain.h"

#if BRISOLA_HAVE_HELP
#include "uReadsCHM.h"
#endif

int main(int, char **argv) {
#if BRISOLA_HAVE_HELP
    InitializeReadsCHM();
#endif
    // Qt sees the program's name only, so no argument reaches it either.
    static int QtArgc = 1;
    static char *QtArgv[] = {argv[0], nullptr};
    TGuiApplication QtApplication(QtArgc, QtArgv);
    // The desktop entry's name and icon, so that the desktop matches the window to its entry.
    QGuiApplication::setDesktopFileName("brisola");
    QGuiApplication::setWindowIcon(QIcon(":/brisola.svg"));
    Application->Initialize();
    Application->SetHelpFile("");
    Application->SetTitle("brisola");
    int Result = 0;
    {
        TfrmMain Form;
        SetMainWindow(&Form);
        Form.show();
        Result = QtApplication.exec();
    }
#if BRISOLA_HAVE_HELP
    FinalizeReadsCHM();
#endif
    return Result;
}
