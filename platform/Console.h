// The text console of the command-line converter: whether output goes to a terminal, and
// the interrupt key as a flag that the program polls.
#pragma once

#include <cstddef>
#include <cstdio>

// Whether the stream is a terminal (progress can then be drawn in place).
bool IsTerminal(std::FILE *Stream);
// Its width in characters; 0 when it is no terminal or does not say.
std::size_t TerminalWidth(std::FILE *Stream);

// From now on an interrupt (Ctrl-C) or SIGTERM only raises a flag; a second one ends the program
// as usual.
void CatchInterrupt();
bool InterruptRequested();
