// The converter's run: the plan of the command line, the batch, the summary and exit status.
#pragma once

#include <functional>
#include <ostream>

#include "ExitStatus.h"
#include "Options.h"

struct ConverterConsole {
    std::ostream &Out;  // progress and the total; standard error when the MP3 goes to standard output
    std::ostream &Err;
    bool Terminal = false;              // progress drawn in place, else one line per file
    std::function<bool()> Interrupted;  // polled after every chunk and before every file
    std::size_t Width = 0;              // of the terminal in characters; 0 when unknown
};

int RunConverter(const ConverterOptions &Options, ConverterConsole &Console);

// Files converted at the same time when -j is not given: one per CPU this process may use
// (its affinity, its control group's CPU quota).
unsigned DefaultJobs();
