// From the command line's arguments to the files to convert and their outputs. What cannot be
// converted is refused here, before anything is written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CueSheet.h"
#include "Options.h"

struct Job {
    std::string Source;               // a file's path (standard input is first copied to a file)
    std::string Label;                // how the source is shown: the argument as given
    std::string Output;               // the final name; "-" is standard output
    std::optional<CueTrack> Track{};  // a track of a disc image: that part of the source only
    std::size_t Place = 0;            // of its input in the order given
};

struct Refusal {
    std::string Label, Message;
    bool Temporary = false;  // the system's error may be gone on a later try (EIO, ESTALE...)
    std::string Source{};    // the file refused (an image for its tracks): its album lacks it
};

struct Plan {
    std::vector<Job> Jobs;
    std::vector<Refusal> Refused;
    std::vector<Job> Skipped;  // --skip-existing: their outputs exist
    // Every file the run named, found or read (sources, sheets, images) and every output it
    // planned, whether or not its conversion goes ahead: none of them may become the run's
    // playlist or report.
    std::vector<std::string> Touched;
    std::vector<std::string> Warnings;  // choices the plan made that the user should know of
    std::shared_ptr<void> Keep;         // the copy of standard input, removed with the plan
};

// The extension after the last dot (of the last path component) replaced by .mp3; a name
// without one gets .mp3 appended.
std::string Mp3Name(std::string_view Path);

// The inputs of the command line and of --files-from, folders walked with -r; with --shard
// sorted, de-duplicated and cut to the share before any file is looked at, so that what other
// runs are writing meanwhile does not move the shares.
Plan MakePlan(const ConverterOptions &Options);

// A message about a source as the user knows it: standard input is read from a copy whose name
// means nothing to anyone, so a message that names the copy names "standard input" instead.
std::string AsLabelled(std::string Message, const std::string &Source, const std::string &Label);
