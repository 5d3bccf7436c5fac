#include "IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "SysUtils.h"

namespace {

struct TLine {
    std::string Text;  // without its line end
    std::string Eol;   // "\n", "\r\n" or "" for a last line without one
};

std::string Trim(std::string_view S) {
    const auto First = S.find_first_not_of(" \t");
    if (First == std::string_view::npos) return {};
    const auto Last = S.find_last_not_of(" \t");
    return std::string(S.substr(First, Last - First + 1));
}

bool SameName(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        auto Lower = [](char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; };
        if (Lower(A[I]) != Lower(B[I])) return false;
    }
    return true;
}

std::vector<TLine> SplitLines(const std::string &Content) {
    std::vector<TLine> Lines;
    std::size_t Start = 0;
    while (Start < Content.size()) {
        const auto End = Content.find('\n', Start);
        if (End == std::string::npos) {
            Lines.push_back({Content.substr(Start), ""});
            break;
        }
        const bool Crlf = End > Start && Content[End - 1] == '\r';
        const auto TextEnd = Crlf ? End - 1 : End;
        Lines.push_back({Content.substr(Start, TextEnd - Start), Crlf ? "\r\n" : "\n"});
        Start = End + 1;
    }
    return Lines;
}

std::string JoinLines(const std::vector<TLine> &Lines) {
    std::string Content;
    for (const auto &Line : Lines) Content += Line.Text + Line.Eol;
    return Content;
}

// The name of a "[Section]" line.
std::optional<std::string> SectionName(const std::string &Text) {
    const std::string T = Trim(Text);
    if (T.empty() || T.front() != '[') return std::nullopt;
    const auto Close = T.find(']');
    if (Close == std::string::npos) return std::nullopt;
    return Trim(std::string_view(T).substr(1, Close - 1));
}

// The key of a "key=value" line; comment lines have none.
std::optional<std::string> KeyName(const std::string &Text) {
    const std::string T = Trim(Text);
    if (T.empty() || T.front() == ';' || T.front() == '[') return std::nullopt;
    const auto Equals = T.find('=');
    if (Equals == std::string::npos) return std::nullopt;
    return Trim(std::string_view(T).substr(0, Equals));
}

// The lines of the first section of that name: [Begin, End) after its header.
struct TSectionRange {
    std::size_t Header, Begin, End;
};

std::optional<TSectionRange> FindSection(const std::vector<TLine> &Lines, const std::string &Section) {
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        const auto Name = SectionName(Lines[I].Text);
        if (!Name || !SameName(*Name, Trim(Section))) continue;
        std::size_t End = I + 1;
        while (End < Lines.size() && !SectionName(Lines[End].Text)) ++End;
        return TSectionRange{I, I + 1, End};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<TLine> &Lines, const TSectionRange &Range,
                                   const std::string &Key) {
    for (std::size_t I = Range.Begin; I < Range.End; ++I) {
        const auto Name = KeyName(Lines[I].Text);
        if (Name && SameName(*Name, Trim(Key))) return I;
    }
    return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string &FileName) {
    std::ifstream In(FileName, std::ios::binary);
    if (!In) return std::nullopt;
    std::ostringstream Content;
    Content << In.rdbuf();
    if (In.bad()) return std::nullopt;
    return Content.str();
}

// New lines follow the file's own line ends.
std::string EolOf(const std::vector<TLine> &Lines) {
    for (const auto &Line : Lines)
        if (!Line.Eol.empty()) return Line.Eol;
    return "\n";
}

void SetKey(std::vector<TLine> &Lines, const std::string &Section, const std::string &Key,
            const std::string &Value) {
    const std::string Eol = EolOf(Lines);
    const std::string Text = Trim(Key) + "=" + Value;
    const auto Range = FindSection(Lines, Section);
    if (Range) {
        if (const auto At = FindKey(Lines, *Range, Key)) {
            Lines[*At].Text = Text;
            return;
        }
        // After the section's last non-blank line, so blank lines before the next section stay.
        std::size_t After = Range->End;
        while (After > Range->Begin && Trim(Lines[After - 1].Text).empty()) --After;
        if (Lines[After - 1].Eol.empty()) Lines[After - 1].Eol = Eol;
        Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(After), TLine{Text, Eol});
        return;
    }
    if (!Lines.empty() && Lines.back().Eol.empty()) Lines.back().Eol = Eol;
    Lines.push_back({"[" + Trim(Section) + "]", Eol});
    Lines.push_back({Text, Eol});
}

class TFileHandle {
public:
    explicit TFileHandle(int Fd) : FFd(Fd) {}
    ~TFileHandle() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileHandle(const TFileHandle &) = delete;
    TFileHandle &operator=(const TFileHandle &) = delete;
    int Fd() const { return FFd; }
    bool Close() {
        const int Fd = FFd;
        FFd = -1;
        return ::close(Fd) == 0;
    }

private:
    int FFd;
};

bool WriteAll(int Fd, const std::string &Content) {
    std::size_t Done = 0;
    while (Done < Content.size()) {
        const auto N = ::write(Fd, Content.data() + Done, Content.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        Done += static_cast<std::size_t>(N);
    }
    return ::fsync(Fd) == 0;
}

mode_t ModeForNewFile() {
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

// Writes a sibling file and renames it over the target, so a failed write leaves the old
// content whole. A folder that refuses new files falls back to rewriting the file itself.
bool ReplaceContent(const std::string &FileName, const std::string &Content) {
    namespace fs = std::filesystem;
    std::error_code Error;
    fs::path Target(FileName);
    // A link keeps pointing at the file it names.
    if (fs::is_symlink(fs::symlink_status(Target, Error))) {
        Target = fs::weakly_canonical(Target, Error);
        if (Error) return false;
    }
    struct stat Old {};
    const bool Exists = ::stat(Target.c_str(), &Old) == 0;
    // A file the user made read-only stays as it is.
    if (Exists && ::access(Target.c_str(), W_OK) != 0) return false;
    const fs::path Folder = Target.has_parent_path() ? Target.parent_path() : fs::path(".");
    std::string Temp = (Folder / ("." + Target.filename().string() + ".XXXXXX")).string();
    TFileHandle Out(::mkstemp(Temp.data()));
    if (Out.Fd() < 0) {
        if (!Exists) return false;
        TFileHandle InPlace(::open(Target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        return InPlace.Fd() >= 0 && WriteAll(InPlace.Fd(), Content) && InPlace.Close();
    }
    const bool Written = ::fchmod(Out.Fd(), Exists ? (Old.st_mode & 07777) : ModeForNewFile()) == 0 &&
                         WriteAll(Out.Fd(), Content) && Out.Close();
    if (!Written || ::rename(Temp.c_str(), Target.c_str()) != 0) {
        ::unlink(Temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string GetPrivateProfileString(const std::string &Section, const std::string &Key,
                                    const std::string &Default, const std::string &FileName) {
    const auto Content = ReadWholeFile(FileName);
    if (!Content) return Default;
    const auto Lines = SplitLines(*Content);
    const auto Range = FindSection(Lines, Section);
    if (!Range) return Default;
    const auto At = FindKey(Lines, *Range, Key);
    if (!At) return Default;
    const std::string &Text = Lines[*At].Text;
    return Trim(std::string_view(Text).substr(Text.find('=') + 1));
}

bool WritePrivateProfileString(const std::string &Section, const std::string &Key, const std::string &Value,
                               const std::string &FileName) {
    std::string Content;
    // A name the system cannot look up is a write that fails, not an error of its own.
    std::error_code Error;
    const auto Status = std::filesystem::status(FileName, Error);
    if (Error && Status.type() != std::filesystem::file_type::not_found) return false;
    if (std::filesystem::exists(Status)) {
        // A file we cannot read is not rewritten: its content would be lost.
        const auto Old = ReadWholeFile(FileName);
        if (!Old) return false;
        Content = *Old;
    }
    auto Lines = SplitLines(Content);
    SetKey(Lines, Section, Key, Value);
    return ReplaceContent(FileName, JoinLines(Lines));
}

std::int32_t StrToIntDef(const std::string &S, std::int32_t Default) {
    std::string_view Rest(S);
    bool Negative = false;
    if (!Rest.empty() && (Rest.front() == '+' || Rest.front() == '-')) {
        Negative = Rest.front() == '-';
        Rest.remove_prefix(1);
    }
    int Base = 10;
    if (Rest.size() > 2 && Rest[0] == '0' && (Rest[1] == 'x' || Rest[1] == 'X')) {
        Base = 16;
        Rest.remove_prefix(2);
    }
    if (Rest.empty() || Rest.front() == '+' || Rest.front() == '-') return Default;
    std::int64_t Magnitude = 0;
    const auto [End, Error] = std::from_chars(Rest.data(), Rest.data() + Rest.size(), Magnitude, Base);
    if (Error != std::errc() || End != Rest.data() + Rest.size()) return Default;
    const std::int64_t Value = Negative ? -Magnitude : Magnitude;
    if (Value < INT32_MIN || Value > INT32_MAX) return Default;
    return static_cast<std::int32_t>(Value);
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Key,
                                 const std::string &Default) const {
    return GetPrivateProfileString(Section, Key, Default, FFileName);
}

std::int32_t TIniFile::ReadInteger(const std::string &Section, const std::string &Key, std::int32_t Default) const {
    return StrToIntDef(ReadString(Section, Key, ""), Default);
}

bool TIniFile::ReadBool(const std::string &Section, const std::string &Key, bool Default) const {
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string &Section, const std::string &Key, const std::string &Value) {
    if (!WritePrivateProfileString(Section, Key, Value, FFileName))
        throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::WriteInteger(const std::string &Section, const std::string &Key, std::int32_t Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string &Section, const std::string &Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}
