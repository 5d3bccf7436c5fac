#include "Console.h"

#include <unistd.h>

#include <csignal>

namespace {
volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) {
    Interrupted = 1;
    std::signal(SIGINT, SIG_DFL);
}
}  // namespace

bool IsTerminal(std::FILE *Stream) { return ::isatty(::fileno(Stream)) != 0; }

void CatchInterrupt() {
    Interrupted = 0;
    std::signal(SIGINT, OnInterrupt);
}

bool InterruptRequested() { return Interrupted != 0; }
