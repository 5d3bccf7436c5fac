/*
 * Reads report files back and works out where the sources of a batch stand. ReadStanding folds the
 * lines into one Latest record per source, keyed by the name's exact bytes, and then moves the
 * records into a sorted list. SourcesToRetry and WriteSummary work on that list and share
 * MayPassLater, so the number to be tried again matches what a retry picks up. Names are held
 * unescaped and made fit to show only on the way out.
 */
#include "Summary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

#include "ExitStatus.h"
#include "Progress.h"
#include "Report.h"

namespace {

using Json = nlohmann::json;

// Latest keeps an index into this, and ReadStanding takes the first entry for done, so done must
// stay first. The order is also that of the printed table.
constexpr const char *Statuses[] = {"done", "skipped", "failed", "retry", "busy", "stopped"};

bool MayPassLater(const std::string &Status) {
    return Status == "retry" || Status == "busy" || Status == "stopped";
}
bool IsDone(const std::string &Status) { return Status == "done" || Status == "skipped"; }

// What is kept of each source while the reports are read: small, for a million of them.
struct Latest {
    // At -1 even a line without a readable time, itself -1, passes the comparisons in
    // ReadStanding.
    std::int64_t Time = -1, DoneTime = -1;  // of its last line and its last "done" line
    std::uint8_t Status = 0;                // in Statuses
    bool Seen = false;
    std::string Message;
    double DoneSeconds = 0;
    std::uint64_t DoneBytes = 0;
};

std::string Text(const Json &Object, const char *Name) {
    const auto It = Object.find(Name);
    return It != Object.end() && It->is_string() ? It->get<std::string>() : std::string();
}

// 2027-01-04T07:40:12.345Z as 20270104074012345, which orders as the text does; -1 for none.
std::int64_t TimeOf(const std::string &Time) {
    std::int64_t Value = 0;
    int Digits = 0;
    for (const char C : Time)
        if (C >= '0' && C <= '9') Value = Value * 10 + (C - '0'), ++Digits;
    // 4+2+2 digits of date, 2+2+2 of time and 3 of milliseconds. Another count gives -1, which
    // ranks below every real time.
    return Digits == 17 ? Value : -1;
}

}  // namespace

BatchStanding ReadStanding(const std::vector<std::string> &Reports) {
    BatchStanding Result;
    std::unordered_map<std::string, Latest> By;
    for (const std::string &Report : Reports) {
        std::ifstream In(Report, std::ios::binary);
        if (!In) throw std::runtime_error("cannot read the report " + Report + ": " + std::strerror(errno));
        ++Result.Reports;
        std::size_t Number = 0;
        for (std::string Line; std::getline(In, Line);) {
            ++Number;
            if (Line.empty()) continue;
            const auto Unreadable = [&](const std::string &Why) {
                Result.Unreadable.push_back(Report + ":" + std::to_string(Number) + ": " + Why);
            };
            // With false as its third argument parse returns a discarded value instead of raising,
            // so a line that is cut short does not end the reading.
            const Json Object = Json::parse(Line, nullptr, false);
            if (Object.is_discarded() || !Object.is_object()) {
                Unreadable("not a JSON object (cut short?)");
                continue;
            }
            std::string Source = Text(Object, "source");
            const auto Status = std::find(std::begin(Statuses), std::end(Statuses), Text(Object, "status"));
            if (Source.empty() || Status == std::end(Statuses)) {
                Unreadable("no source or no known status");
                continue;
            }
            // The plain field shows bad bytes as U+FFFD, so two names could look alike there; the
            // escaped form puts the real bytes into Source.
            if (const std::string Escaped = Text(Object, "source_escaped");
                !Escaped.empty() && !UnescapeBytes(Escaped, Source)) {
                Unreadable("source_escaped is no escaped name");
                continue;
            }
            // By its absolute name where the line has one: x.wav of two folders are two sources,
            // ./x.wav and /here/x.wav one. Older lines have only the name as given.
            if (std::string Path = Text(Object, "path"); !Path.empty()) {
                if (const std::string Escaped = Text(Object, "path_escaped");
                    !Escaped.empty() && !UnescapeBytes(Escaped, Path)) {
                    Unreadable("path_escaped is no escaped name");
                    continue;
                }
                Source = std::move(Path);
            }
            ++Result.Lines;
            const std::int64_t Time = TimeOf(Text(Object, "time"));
            Latest &L = By[std::move(Source)];
            // Done lines are tracked apart from the last line: done at 10:00 with 60 s and skipped
            // at 11:00 stands as skipped, still with 60 s. This comes before the age test below,
            // so that an older done line read late can still give its amounts.
            if (Status == std::begin(Statuses) && Time >= L.DoneTime) {
                L.DoneSeconds = Object.value("seconds", 0.0);
                L.DoneBytes = Object.value("bytes", std::uint64_t{0});
                L.DoneTime = Time;
            }
            if (L.Seen && Time < L.Time) continue;  // an older line read later
            L.Seen = true;
            L.Time = Time;
            L.Status = static_cast<std::uint8_t>(Status - std::begin(Statuses));
            L.Message = Text(Object, "message");
        }
    }
    Result.Sources.reserve(By.size());
    // Taken out of the table one by one, so that a million names are not held twice.
    while (!By.empty()) {
        // A key inside the map is const; only an extracted node lets the name be moved out instead
        // of copied.
        auto Node = By.extract(By.begin());
        const Latest &L = Node.mapped();
        Result.Sources.push_back({std::move(Node.key()), Statuses[L.Status], std::move(Node.mapped().Message),
                                  L.DoneSeconds, L.DoneBytes});
    }
    std::sort(Result.Sources.begin(), Result.Sources.end(),
              [](const SourceStanding &A, const SourceStanding &B) { return A.Source < B.Source; });
    return Result;
}

std::vector<std::string> SourcesToRetry(const BatchStanding &S) {
    std::vector<std::string> Names;
    for (const SourceStanding &Source : S.Sources)
        if (MayPassLater(Source.Status)) Names.push_back(Source.Source);
    return Names;
}

int WriteSummary(const BatchStanding &S, bool AsJson, std::ostream &Out) {
    struct Count {
        std::size_t Files = 0;
        double Seconds = 0;
        std::uint64_t Bytes = 0;
    };
    std::map<std::string, Count> By;
    std::size_t Done = 0, Later = 0, ForGood = 0;
    // A failed source is neither done nor to be tried later, so for the known statuses the three
    // counts add up to the number of sources.
    for (const SourceStanding &Source : S.Sources) {
        Count &C = By[Source.Status];
        ++C.Files, C.Seconds += Source.Seconds, C.Bytes += Source.Bytes;
        if (IsDone(Source.Status)) ++Done;
        if (MayPassLater(Source.Status)) ++Later;
        if (Source.Status == "failed") ++ForGood;
    }
    // The order decides: with one source to retry and five failed for good the result is still
    // ExitTemporary, and unreadable lines alone are enough for ExitError.
    const int Status = Later > 0                              ? ExitTemporary
                       : ForGood > 0 || !S.Unreadable.empty() ? ExitError
                                                              : ExitSuccess;
    if (AsJson) {
        Json Object = {
            {"reports", S.Reports}, {"lines", S.Lines},  {"sources", S.Sources.size()},     {"done", Done},
            {"to_retry", Later},    {"failed", ForGood}, {"unreadable_lines", S.Unreadable}};
        Json &Statuses = Object["statuses"] = Json::object();
        for (const auto &[Name, C] : By)
            Statuses[Name] = {{"files", C.Files}, {"hours", C.Seconds / 3600}, {"bytes", C.Bytes}};
        Json &Open = Object["not_done"] = Json::array();
        for (const SourceStanding &Source : S.Sources) {
            if (IsDone(Source.Status)) continue;
            // As in the report: a name that is not UTF-8 gets U+FFFD in source and its bytes in
            // source_escaped.
            Json Entry = {{"source", Source.Source}, {"status", Source.Status}, {"message", Source.Message}};
            if (!IsUtf8(Source.Source)) Entry["source_escaped"] = EscapeBytes(Source.Source);
            Open.push_back(std::move(Entry));
        }
        // Without replace, dump raises on bytes that are not UTF-8, which a name here may hold; -1
        // keeps the object on one line.
        Out << Object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        return Status;
    }
    Out << S.Sources.size() << (S.Sources.size() == 1 ? " source" : " sources") << " in " << S.Reports
        << (S.Reports == 1 ? " report" : " reports") << " (" << S.Lines << " lines): " << Done << " done, "
        << ForGood << " failed for good, " << Later << " to be tried again\n";
    // Goes by the array and not by the map, whose order is alphabetical; a status that no source
    // has gets no row.
    for (const char *Name : Statuses) {
        const auto It = By.find(Name);
        if (It == By.end()) continue;
        char Line[160];
        std::snprintf(Line, sizeof Line, "  %-8s %9zu files %10.2f hours %15llu bytes\n", Name,
                      It->second.Files, It->second.Seconds / 3600,
                      static_cast<unsigned long long>(It->second.Bytes));
        Out << Line;
    }
    // Two passes over the same list: true shows the failed sources, false those to be tried again.
    // A heading waits for its first source, so an empty group prints nothing.
    for (const bool Good : {true, false}) {
        bool First = true;
        for (const SourceStanding &Source : S.Sources) {
            if (IsDone(Source.Status) || (Source.Status == "failed") != Good) continue;
            if (First) Out << (Good ? "failed for good:\n" : "to be tried again (--retry-from):\n");
            First = false;
            // The second group mixes several statuses, so the status leads there: busy, a colon
            // and the message, or busy alone when there is no message.
            std::string Why = Good ? "" : Source.Status;
            if (!Source.Message.empty()) Why += (Why.empty() ? "" : ": ") + Source.Message;
            Out << "  " << Printable(Source.Source) << ": " << Why << '\n';
        }
    }
    for (const std::string &Line : S.Unreadable) Out << "unreadable: " << Printable(Line) << '\n';
    return Status;
}
