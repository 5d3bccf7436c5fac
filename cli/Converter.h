// The converter's run: the files of the command line through TLameCoder, with a progress
// line per file, stopped after the chunk in hand when an interrupt is asked for.
#pragma once

#include <functional>
#include <ostream>

#include "Options.h"

enum ExitCode { ExitSuccess = 0, ExitError = 1, ExitUsage = 2, ExitStopped = 130 };

struct ConverterConsole {
    std::ostream &Out;
    std::ostream &Err;
    bool Terminal = false;                 // progress drawn in place, else one line per file
    std::function<bool()> Interrupted;     // polled after every chunk and before every file
};

int RunConverter(const ConverterOptions &Options, ConverterConsole &Console);
