// The text console of the command-line converter: whether output goes to a terminal, and
// the interrupt key as a flag that the program polls.
#pragma once

#include <cstddef>
#include <cstdio>

// Whether the stream is a terminal (progress can then be drawn in place).
bool IsTerminal(std::FILE *Stream);
// Its width in characters; 0 when it is no terminal or does not say.
std::size_t TerminalWidth(std::FILE *Stream);

// From now on SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT only raise a flag, however often and
// from wherever they come. A second SIGINT, a user's second Ctrl-C, also raises a flag of its
// own and calls AtOnce when one is given; AtOnce runs in the signal handler, so it may do
// only what a handler may (write, unlink, _exit).
void CatchInterrupt(void (*AtOnce)() = nullptr);
bool InterruptRequested();
bool InterruptRepeated();
