// Which outputs of a run would destroy a source or another output, told before anything is
// written. One rule for the converter and the window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "FolderCase.h"

struct TPlannedOutput {
    std::string Source;     // a file the run reads
    std::string Output;     // the file it writes; empty when it writes none (refused, kept, standard output)
    std::string Label;      // how reasons name the source; empty: Source
    std::string Part = {};  // which part of the source it converts (a track of an image); empty: all
};

enum class TCollisionKind {
    OwnSource,         // the output is the entry's own source
    OverwritesSource,  // the output is another entry's source
    Overwritten,       // the source is another entry's output
    SharedOutput,      // the output is another entry's output too
    Repeated,          // the same source, part and output as an earlier entry: one job named twice
};

struct TCollision {
    std::size_t Index;  // the entry
    TCollisionKind Kind;
    std::vector<std::size_t> Others;  // the other entries of the collision, in order
    std::string Reason;               // e.g. "its output x.mp3 is also the output of a/x.wav"
};

// Says how a folder compares names; MayWrite when the run will write into it.
using TCaseProbe = std::function<TCaseFolding(const std::string &Folder, bool MayWrite)>;

// Every output compared with every source (its own included) and every other output: two are
// one file when both exist and are one file (device and inode, through links), or when their
// names are one as the folder that holds them compares names (its case folding, probed only
// where two names differ in nothing but case; a folder not there yet as the nearest existing
// one above it). In entry order, each entry's kinds in the order above.
std::vector<TCollision> FindCollisions(const std::vector<TPlannedOutput> &Plan,
                                       const TCaseProbe &Probe = ProbeCaseFolding);
