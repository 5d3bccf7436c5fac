// One source through its own component into its output: the settings it takes from the
// source, the temporary output, the tags, the rename into place.
#pragma once

#include <functional>
#include <string>

#include "Options.h"
#include "Plan.h"

struct FileResult {
    enum Outcome { Done, Failed, Stopped };
    Outcome Kind = Done;
    std::string Message;  // why it failed
    double Seconds = 0;   // of audio in the source
};

struct FileEvents {
    std::function<void(int Percent)> Progress;
    std::function<bool()> Interrupted;                 // polled after every chunk
    std::function<void(const std::string &)> Warning;  // a setting the library changes
    std::function<void(const std::string &)> Detail;   // with -v: what the file is encoded with
};

FileResult ConvertFile(const Job &J, const ConverterOptions &Options, const FileEvents &Events);
