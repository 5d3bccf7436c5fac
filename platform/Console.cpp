#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace {
volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int Signal) {
    Interrupted = 1;
    std::signal(Signal, SIG_DFL);
}
}  // namespace

bool IsTerminal(std::FILE *Stream) { return ::isatty(::fileno(Stream)) != 0; }

std::size_t TerminalWidth(std::FILE *Stream) {
    winsize Size{};
    return ::ioctl(::fileno(Stream), TIOCGWINSZ, &Size) == 0 ? Size.ws_col : 0;
}

void CatchInterrupt() {
    Interrupted = 0;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool InterruptRequested() { return Interrupted != 0; }
