// A file the run writes beside its outputs (--playlist, --report) must be none of its sources
// or outputs: it would be written into a source, or replaced by an output.
#pragma once

#include <string>
#include <vector>

// "<Option> <Path> would be <file>, a source or output of this run" when Path is one of Files
// (by name or as the same file); empty when it is none. "-" in Files is standard input or output.
std::string RunFileClash(const std::string &Option, const std::string &Path,
                         const std::vector<std::string> &Files);
