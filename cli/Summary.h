// What a batch's reports say, source by source: the last line of each source tells where it
// stands (by the lines' times; lines of one time in the order read). --summary counts them;
// --retry-from takes the sources that may pass when run again.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct SourceStanding {
    std::string Source;   // the name's bytes: its absolute name where the lines give it, else as given
    std::string Status;   // of the last line: done, skipped, failed, retry, busy or stopped
    std::string Message;  // of the last line
    double Seconds = 0;   // of audio, from the source's last "done" line
    std::uint64_t Bytes = 0;
};

struct BatchStanding {
    std::vector<SourceStanding> Sources;  // in the byte order of their names
    std::size_t Reports = 0, Lines = 0;
    std::vector<std::string> Unreadable;  // "report:line: why" of lines that are no report line
};

// Raises "cannot read the report ...: <reason>" when a report cannot be read; a line that is
// no report line (cut by a full disk, say) is named in Unreadable and left out.
BatchStanding ReadStanding(const std::vector<std::string> &Reports);

// The sources whose last line says they may pass when run again: retry, busy, stopped.
std::vector<std::string> SourcesToRetry(const BatchStanding &S);

// The counts, hours and bytes by status and the failures with their reasons, for a person, or
// as one JSON object. Gives the exit status: 0 when every source is done, 75 when any may
// pass when run again, else 1 (failures for good, or lines that could not be read).
int WriteSummary(const BatchStanding &S, bool Json, std::ostream &Out);
