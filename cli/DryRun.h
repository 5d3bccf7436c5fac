// --dry-run: what a run would do with each input of its share, told before anything is
// written: one line per input on Out, "<what>\t<source>\t<output>\t<why>" with what one of
// convert, again (an output there that is not a finished one), replace (--force), skip, busy
// (another run writes the output now) or refuse; then a count on Err.
#pragma once

#include <ostream>

#include "Options.h"
#include "Plan.h"

// Gives the exit status: 1 when an input would be refused, else 0.
int ShowDryRun(const Plan &P, const ConverterOptions &O, unsigned Jobs, std::ostream &Out, std::ostream &Err);
