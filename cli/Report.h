// --report: one JSON object a line per input, appended as each ends, so that the shares of a
// batch on many machines can write to one file and a scheduler's side can read it while it grows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Options.h"

struct ReportLine {
    std::string Source;
    std::string Output;           // empty: none (refused before an output was named); written as null
    const char *Status = "done";  // done, skipped, failed or stopped
    std::string Message;
    double Seconds = 0;  // of audio
    std::uint64_t Bytes = 0;
    double Wall = 0;
};

// Text as a JSON string, quotes included. Names come from outside and need not be UTF-8: a byte
// that is no part of a UTF-8 character becomes U+FFFD.
std::string JsonString(std::string_view Text);

// The line's JSON object with the host's name and the share that wrote it, and a new line.
std::string ReportJson(const ReportLine &L, const std::string &Host, const Share &S);

class RunReport {
public:
    // Path empty: no report. Raises "cannot open the report ...: <reason>".
    RunReport(const std::string &Path, const Share &S);
    ~RunReport();
    RunReport(const RunReport &) = delete;
    RunReport &operator=(const RunReport &) = delete;

    // One write of the whole line at the end of the file, whoever else appends to it.
    void Add(const ReportLine &L);
    // The first write that failed, with the system's reason; empty when none did.
    const std::string &Failure() const { return FFailure; }

private:
    std::string FPath, FHost, FFailure;
    Share FShare;
    int FFd = -1;
};
