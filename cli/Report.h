// --report: one JSON object a line per input, appended as each ends, so that the shares of a
// batch on many machines can write to one file and a scheduler's side can read it while it grows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Options.h"

struct ReportLine {
    std::string Source;
    std::string Output;           // empty: none (refused before an output was named); written as null
    const char *Status = "done";  // done, skipped, failed, retry, busy or stopped
    std::string Message;
    double Seconds = 0;  // of audio
    std::uint64_t Bytes = 0;
    double Wall = 0;
};

// Where and by whom a line was written: the host, the Slurm job and array task when there is
// one (empty: none), the share, and the folder the run was started in, which relative source
// names are taken from (empty: unknown).
struct ReportOrigin {
    std::string Host, Job, Task;
    Share S;
    std::string Folder = {};
};

// The origin of this process, from its host name and Slurm's variables read through Get.
ReportOrigin ThisOrigin(const Share &S, const std::function<const char *(const char *)> &Get);

// Text as a JSON string, quotes included. Names come from outside and need not be UTF-8: a byte
// that is no part of a UTF-8 character becomes U+FFFD.
std::string JsonString(std::string_view Text);

// Whether Text is valid UTF-8 throughout.
bool IsUtf8(std::string_view Text);
// A name that is not UTF-8, losslessly in UTF-8: each byte that is no part of a UTF-8 character
// as \xNN, a backslash as two; UnescapeBytes undoes it (false: not such a text).
std::string EscapeBytes(std::string_view Name);
bool UnescapeBytes(std::string_view Text, std::string &Name);

// A time as UTC ISO 8601 with milliseconds: 2027-01-04T07:40:12.345Z.
std::string IsoTime(std::chrono::system_clock::time_point Time);

// The line's JSON object and a new line. A source or output that is not UTF-8 gets
// "source_escaped" or "output_escaped" beside it, its bytes kept. "path" is the source's
// absolute name (./, .. and // folded, no links resolved), which tells sources of one spelling
// from different folders apart; null for standard input or when the folder is unknown.
std::string ReportJson(const ReportLine &L, const ReportOrigin &Origin, const std::string &Time);

// The source's absolute name as "path" gives it; empty when there is none.
std::string AbsoluteSource(const std::string &Source, const std::string &Folder);

// The report's path with its placeholders filled in: {task} the Slurm array task id (else the
// share's number), {host} the host's name; so that each task of a large batch writes its own.
std::string ReportPath(const std::string &Pattern, const ReportOrigin &Origin);

// The report cannot be opened: nothing has been converted yet. Error: the system's reason.
class ReportUnopened : public std::runtime_error {
public:
    ReportUnopened(const std::string &Message, int SystemError)
        : std::runtime_error(Message), Error(SystemError) {}
    int Error;
};

class RunReport {
public:
    // Path empty: no report. Raises ReportUnopened "cannot open the report ...: <reason>".
    RunReport(const std::string &Path, const ReportOrigin &Origin);
    ~RunReport();
    RunReport(const RunReport &) = delete;
    RunReport &operator=(const RunReport &) = delete;

    // One write of the whole line at the end of the file, whoever else appends to it.
    void Add(const ReportLine &L);
    // The first write that failed, with the system's reason; empty when none did.
    const std::string &Failure() const { return FFailure; }

private:
    std::string FPath, FFailure;
    ReportOrigin FOrigin;
    int FFd = -1;
};
