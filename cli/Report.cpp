/*
 * Turns the outcome of an input into one line of JSON and appends it to a file that other
 * processes may be appending to as well. ThisOrigin gathers what the lines of a run share,
 * RunReport opens the path that ReportPath makes of it, and Add builds a line through ReportJson
 * and writes it under a lock. Names and messages go through Utf8Length, which decides what can
 * stand in JSON as it is. A failed open raises, while a failed write is only remembered for
 * Failure.
 */
#include "Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace {

// The length of the UTF-8 character at the start of Text, 0 when it is none (overlong forms,
// surrogates and values past U+10FFFF included).
std::size_t Utf8Length(std::string_view Text) {
    // Text must not be empty: the first byte is read unchecked, and the callers test their index
    // first.
    const auto Byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char First = Byte(0);
    std::size_t Length;
    std::uint32_t Code;
    if (First < 0x80) return 1;
    if ((First & 0xE0) == 0xC0)
        Length = 2, Code = First & 0x1Fu;
    else if ((First & 0xF0) == 0xE0)
        Length = 3, Code = First & 0x0Fu;
    else if ((First & 0xF8) == 0xF0)
        Length = 4, Code = First & 0x07u;
    else
        return 0;
    if (Text.size() < Length) return 0;
    for (std::size_t i = 1; i < Length; ++i) {
        if ((Byte(i) & 0xC0) != 0x80) return 0;
        Code = Code << 6 | (Byte(i) & 0x3Fu);
    }
    // Indexed by Length: the smallest code that needs so many bytes. C0 AF has length 2 but code
    // 0x2F, below 0x80, so it is refused as overlong.
    static constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (Code < Least[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
    return Length;
}

std::string Number(double Value) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.3f", Value);
    return Text;
}

std::string HostName() {
    // Zero-filled and one byte longer than gethostname is told, so a name that is cut still ends
    // in a null.
    char Name[HOST_NAME_MAX + 1] = {};
    return ::gethostname(Name, sizeof Name - 1) == 0 ? Name : "";
}

// The whole file locked while a line goes in: on a network file system the lock also makes the
// client see the file's current end and send the line before the next writer's.
class AppendLock {
public:
    explicit AppendLock(int Fd) : FFd(Fd) { FHeld = Set(F_WRLCK); }
    ~AppendLock() {
        if (FHeld) Set(F_UNLCK);
    }
    AppendLock(const AppendLock &) = delete;
    AppendLock &operator=(const AppendLock &) = delete;

private:
    bool Set(short Type) {
        // Start and length stay 0, which means the whole file however far it grows; the zeroed
        // l_pid is what the F_OFD_ commands require.
        struct flock Lock {};
        Lock.l_type = Type;
        Lock.l_whence = SEEK_SET;
        // Waits for its turn. The lock belongs to the open file description, so two opens of one
        // file exclude each other even within one process.
        while (::fcntl(FFd, F_OFD_SETLKW, &Lock) != 0)
            if (errno != EINTR) return false;  // no locks here: O_APPEND alone
        return true;
    }
    int FFd;
    bool FHeld;
};

}  // namespace

std::string JsonString(std::string_view Text) {
    std::string Out = "\"";
    for (std::size_t i = 0; i < Text.size();) {
        const unsigned char C = static_cast<unsigned char>(Text[i]);
        if (C >= 0x80) {
            const std::size_t Length = Utf8Length(Text.substr(i));
            // Only one byte is given up, so reading picks up again at the next one: 41 FF 42
            // becomes A, U+FFFD, B.
            if (Length == 0) {
                Out += "\xEF\xBF\xBD";
                ++i;
            } else {
                Out.append(Text.substr(i, Length));
                i += Length;
            }
            continue;
        }
        ++i;
        switch (C) {
            case '"':
                Out += "\\\"";
                break;
            case '\\':
                Out += "\\\\";
                break;
            case '\n':
                Out += "\\n";
                break;
            case '\r':
                Out += "\\r";
                break;
            case '\t':
                Out += "\\t";
                break;
            default:
                if (C < 0x20 || C == 0x7F) {
                    char Escaped[8];
                    std::snprintf(Escaped, sizeof Escaped, "\\u%04x", C);
                    Out += Escaped;
                } else {
                    Out += static_cast<char>(C);
                }
        }
    }
    return Out + "\"";
}

bool IsUtf8(std::string_view Text) {
    for (std::size_t i = 0; i < Text.size();) {
        const std::size_t Length = Utf8Length(Text.substr(i));
        if (Length == 0) return false;
        i += Length;
    }
    return true;
}

std::string EscapeBytes(std::string_view Name) {
    std::string Out;
    for (std::size_t i = 0; i < Name.size();) {
        const std::size_t Length = Utf8Length(Name.substr(i));
        if (Length == 0) {
            char Escaped[8];
            std::snprintf(Escaped, sizeof Escaped, "\\x%02x", static_cast<unsigned char>(Name[i]));
            Out += Escaped;
            ++i;
        } else {
            // Doubled so that a name that really contains the four characters \xff is told apart
            // from one with the byte FF.
            if (Name[i] == '\\') Out += '\\';
            Out.append(Name.substr(i, Length));
            i += Length;
        }
    }
    return Out;
}

bool UnescapeBytes(std::string_view Text, std::string &Name) {
    Name.clear();
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\\') {
            Name += Text[i];
            continue;
        }
        if (i + 1 < Text.size() && Text[i + 1] == '\\') {
            Name += '\\';
            ++i;
            continue;
        }
        // The length is tested before the indexing, and the digits before stoi, which would raise
        // on zz and accept a sign.
        if (i + 3 >= Text.size() || Text[i + 1] != 'x' ||
            !std::isxdigit(static_cast<unsigned char>(Text[i + 2])) ||
            !std::isxdigit(static_cast<unsigned char>(Text[i + 3])))
            return false;
        Name += static_cast<char>(std::stoi(std::string(Text.substr(i + 2, 2)), nullptr, 16));
        i += 3;
    }
    return true;
}

std::string IsoTime(std::chrono::system_clock::time_point Time) {
    // Seconds and milliseconds come from one count, so they cannot disagree at a second's edge.
    // The text below has 17 digits, which TimeOf in Summary.cpp counts on.
    const auto Millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count();
    const std::time_t Seconds = static_cast<std::time_t>(Millis / 1000);
    std::tm Utc{};
    ::gmtime_r(&Seconds, &Utc);
    char Text[64];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", Utc.tm_year + 1900,
                  Utc.tm_mon + 1, Utc.tm_mday, Utc.tm_hour, Utc.tm_min, Utc.tm_sec,
                  static_cast<int>(Millis % 1000));
    return Text;
}

ReportOrigin ThisOrigin(const Share &S, const std::function<const char *(const char *)> &Get) {
    const auto Value = [&](const char *Name) {
        const char *V = Get(Name);
        return std::string(V ? V : "");
    };
    // Tasks of a Slurm array have job ids of their own; the array's id is the one they share, so
    // it goes first.
    std::string Job = Value("SLURM_ARRAY_JOB_ID");
    if (Job.empty()) Job = Value("SLURM_JOB_ID");
    std::error_code Error;
    // The error_code form does not raise when the working folder is gone; Folder is then empty and
    // relative sources get a null path.
    const std::filesystem::path Here = std::filesystem::current_path(Error);
    return {HostName(), Job, Value("SLURM_ARRAY_TASK_ID"), S, Error ? std::string() : Here.string()};
}

std::string AbsoluteSource(const std::string &Source, const std::string &Folder) {
    namespace fs = std::filesystem;
    if (Source.empty() || Source == "standard input") return {};  // the label of no file
    const fs::path Name(Source);
    if (Name.is_absolute()) return Name.lexically_normal().string();
    if (Folder.empty()) return {};
    // Worked on the text alone, so the file need not exist: ../b/./x.wav in /data/a gives
    // /data/b/x.wav.
    return (fs::path(Folder) / Name).lexically_normal().string();
}

std::string ReportJson(const ReportLine &L, const ReportOrigin &Origin, const std::string &Time) {
    const auto OrNull = [](const std::string &Text) {
        return Text.empty() ? std::string("null") : JsonString(Text);
    };
    // Brings its own leading comma, or is nothing at all for a valid name, so it can be joined on
    // straight after a field.
    const auto Escaped = [](const char *Field, const std::string &Name) {
        return IsUtf8(Name) ? std::string()
                            : ",\"" + std::string(Field) + "_escaped\":" + JsonString(EscapeBytes(Name));
    };
    const std::string Path = AbsoluteSource(L.Source, Origin.Folder);
    // Status, Time and the share's text go in as they are and must need no escaping.
    return "{\"source\":" + JsonString(L.Source) + Escaped("source", L.Source) +
           ",\"output\":" + (L.Output.empty() ? "null" : JsonString(L.Output)) + Escaped("output", L.Output) +
           ",\"status\":\"" + L.Status + "\",\"message\":" + JsonString(L.Message) +
           ",\"seconds\":" + Number(L.Seconds) + ",\"bytes\":" + std::to_string(L.Bytes) +
           ",\"wall\":" + Number(L.Wall) + ",\"time\":\"" + Time + "\",\"host\":" + JsonString(Origin.Host) +
           ",\"job\":" + OrNull(Origin.Job) + ",\"task\":" + OrNull(Origin.Task) + ",\"share\":\"" +
           Origin.S.Text() + "\",\"path\":" + OrNull(Path) + Escaped("path", Path) + "}\n";
}

std::string ReportPath(const std::string &Pattern, const ReportOrigin &Origin) {
    const std::string Task = Origin.Task.empty() ? std::to_string(Origin.S.K) : Origin.Task;
    std::string Path = Pattern;
    // Stepping over the inserted value keeps a host name that contains a placeholder from being
    // replaced without end.
    for (const auto &[Name, Value] :
         {std::pair{std::string("{task}"), Task}, std::pair{std::string("{host}"), Origin.Host}})
        for (std::size_t At = 0; (At = Path.find(Name, At)) != std::string::npos; At += Value.size())
            Path.replace(At, Name.size(), Value);
    return Path;
}

RunReport::RunReport(const std::string &Path, const ReportOrigin &Origin)
    : FPath(ReportPath(Path, Origin)), FOrigin(Origin) {
    if (Path.empty()) return;
    FFd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (FFd < 0) {
        // Kept at once, since building the message may change errno.
        const int Error = errno;
        throw ReportUnopened("cannot open the report " + FPath + ": " + std::strerror(Error), Error);
    }
}

RunReport::~RunReport() {
    if (FFd >= 0) ::close(FFd);
}

void RunReport::Add(const ReportLine &L) {
    if (FFd < 0) return;
    const std::string Line = ReportJson(L, FOrigin, IsoTime(std::chrono::system_clock::now()));
    // Taken after the line is built, so that others wait for the write alone; let go when Add
    // returns.
    AppendLock Held(FFd);
    ssize_t Put;
    // Repeated only when a signal came before a byte was written. A short write is not continued
    // but becomes a failure.
    while ((Put = ::write(FFd, Line.data(), Line.size())) < 0 && errno == EINTR) {
    }
    if (Put == static_cast<ssize_t>(Line.size()) || !FFailure.empty()) return;
    FFailure = "cannot write the report " + FPath + ": " +
               (Put < 0 ? std::strerror(errno) : "the line was cut (the disk is full?)");
}
