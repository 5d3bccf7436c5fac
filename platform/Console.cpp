/*
 * Answers terminal queries and turns stop signals into flags that the program polls.
 * CatchInterrupt resets the flags and installs one handler for all four signals; the handler
 * records the first signal and treats a later SIGINT as a repeat.
 */
#include "Console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace {
volatile std::sig_atomic_t Interrupted = 0, Repeated = 0;
void (*volatile EndAtOnce)() = nullptr;

extern "C" void OnInterrupt(int Signal) {
    // The first signal may be any of the four: SIGTERM followed by one SIGINT already counts as
    // repeated.
    if (Interrupted == 0) {
        Interrupted = 1;
        return;
    }
    if (Signal != SIGINT) return;  // one stop is under way; the others say nothing new
    Repeated = 1;
    if (EndAtOnce) EndAtOnce();
}
}  // namespace

bool IsTerminal(std::FILE *Stream) { return ::isatty(::fileno(Stream)) != 0; }

std::size_t TerminalWidth(std::FILE *Stream) {
    winsize Size{};
    return ::ioctl(::fileno(Stream), TIOCGWINSZ, &Size) == 0 ? Size.ws_col : 0;
}

void CatchInterrupt(void (*AtOnce)()) {
    Interrupted = 0;
    Repeated = 0;
    EndAtOnce = AtOnce;
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    // Restartable system calls resume after the handler instead of failing with EINTR, so the
    // program has to poll the flag to notice a stop.
    Action.sa_flags = SA_RESTART;
    sigemptyset(&Action.sa_mask);
    // Blocking all four during the handler keeps them from nesting on the same thread.
    for (int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&Action.sa_mask, Signal);
    for (int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(Signal, &Action, nullptr);
}

bool InterruptRequested() { return Interrupted != 0; }

bool InterruptRepeated() { return Repeated != 0; }
