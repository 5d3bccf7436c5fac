// The jobs of a plan, one after another or in worker processes side by side. The component's
// run state is one set per program, so each worker is a process of its own (a fork of this one)
// converting one file.
#pragma once

#include <functional>
#include <vector>

#include "FileJob.h"
#include "Progress.h"

struct BatchResult {
    std::vector<FileResult> Files;  // one per job; Stopped for those never begun
    bool Stopped = false;
    std::vector<std::string> Left;  // temporary files of workers ended at once that remain
};

// Told of each file as it ends, with its place in Jobs.
using FileEnded = std::function<void(std::size_t, const FileResult &)>;

BatchResult RunBatch(const std::vector<Job> &Jobs, const ConverterOptions &Options, unsigned Workers,
                     ProgressBoard &Board, const std::function<bool()> &Interrupted,
                     const FileEnded &Ended = {});

// For a second Ctrl-C (a signal handler calls it): a run without workers removes its temporary
// files, says which could not be removed and ends at once; a run with workers ends them from
// its own loop.
void EndAtOnce();
