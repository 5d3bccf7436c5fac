// One source through its own component into its output: the settings it takes from the
// source, the temporary output, the tags, the rename into place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Loudness.h"
#include "Options.h"
#include "Plan.h"

struct FileResult {
    // Skipped: --skip-existing, written meanwhile; Busy: another run's writer of the output lives
    enum Outcome { Done, Failed, Stopped, Skipped, Busy };
    Outcome Kind = Done;
    std::string Message;              // why it failed
    double Seconds = 0;               // of audio in the source
    double Wall = 0;                  // seconds the file took
    std::uint64_t Bytes = 0;          // of the output written
    std::vector<std::string> Left{};  // temporary files that could not be removed
    std::optional<Loudness> Measured{};  // with --replaygain, of a file done
    bool Temporary = false;           // a failure that may pass when tried again
};

struct FileEvents {
    std::function<void(int Percent)> Progress;
    std::function<bool()> Interrupted;                 // polled after every chunk
    std::function<void(const std::string &)> Warning;  // a setting the library changes
    std::function<void(const std::string &)> Detail;   // with -v: what the file is encoded with
};

FileResult ConvertFile(const Job &J, const ConverterOptions &Options, const FileEvents &Events);
