// A program's life with the real control beside it: start-up, a help window, and the end,
// with or without the end-of-program step. Exits 0 only when every step behaved; a crash
// in the teardown after main fails the test that runs it.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "Application.h"
#include "uReadsCHM.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <help file> finalize|no-finalize\n", argv[0]);
        return 2;
    }
    InitializeReadsCHM();
    if (!ChmViewer || !ChmViewer->HtmlHelpProc) {
        std::fprintf(stderr, "the control beside the program did not load\n");
        return 1;
    }
    {
        QApplication Qt(argc, argv);
        Application->SetHelpFile(argv[1]);
        Application->HelpTopic("index.html");
        QApplication::processEvents();
        int Shown = 0;
        for (QWidget *W : QApplication::topLevelWidgets())
            Shown += W->objectName() == "HelpWindow" && W->isVisible();
        if (Shown != 1) {
            std::fprintf(stderr, "%d help windows shown\n", Shown);
            return 1;
        }
        if (std::strcmp(argv[2], "finalize") == 0) FinalizeReadsCHM();
    }
    // The help system goes with the program's statics.
    return 0;
}
