// Opens a help file in the control and runs until its window closes.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "ControlDriver.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s \"<file>.chm::/topic.html\" [command] [data]\n", argv[0]);
        return 2;
    }
    QApplication Qt(argc, argv);
    // Help windows do not take part in Qt's count of last windows, so the timer below decides when
    // to quit.
    Qt.setQuitOnLastWindowClosed(false);
    if (!ControlEntry()) return 1;
    const unsigned Command = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : HH_DISPLAY_TOPIC;
    const std::string Data = argc > 3 ? argv[3] : "";
    // An index command takes a pointer to the keyword, and Data is a named string so that it
    // outlives the call. Other commands take a decimal number, 0 when it is left out.
    const HH_DATA Value = Command == HH_DISPLAY_INDEX
                              ? reinterpret_cast<HH_DATA>(Data.c_str())
                              : static_cast<HH_DATA>(Data.empty() ? 0 : std::stoul(Data));
    if (!CallControl(argv[1], Command, Value)) return 1;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [] {
        // Checked five times a second, so the program ends shortly after the window closes.
        if (HelpWindows().isEmpty()) QApplication::quit();
    });
    Watch.start(200);
    return Qt.exec();
}
