#include "FolderCase.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace {

// Unicode's case tables without touching the program's own locale.
locale_t Utf8Locale() {
    static const locale_t Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return Locale;
}

// One code point of Text at At, or -1 for a byte that starts none; At moves past what was read.
long NextCodePoint(std::string_view Text, std::size_t &At) {
    const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = Byte(At);
    const int Length = Lead < 0x80         ? 1
                       : (Lead >> 5) == 6  ? 2
                       : (Lead >> 4) == 14 ? 3
                       : (Lead >> 3) == 30 ? 4
                                           : 0;
    if (Length == 0 || At + Length > Text.size()) return ++At, -1;
    long Code = Length == 1 ? Lead : Lead & (0x7F >> Length);
    for (int I = 1; I < Length; ++I) {
        if ((Byte(At + I) & 0xC0) != 0x80) return ++At, -1;
        Code = (Code << 6) | (Byte(At + I) & 0x3F);
    }
    At += Length;
    return Code;
}

void AppendCodePoint(std::string &Out, long Code) {
    if (Code < 0x80) return Out.push_back(static_cast<char>(Code));
    if (Code < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
    } else {
        if (Code < 0x10000) {
            Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
        } else {
            Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
        }
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    }
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
}

enum class TLetters { Ascii, Other };

// Name with the case of its letters of one kind swapped; unchanged when it has none.
std::string Swapped(std::string_view Name, TLetters Kind) {
    std::string Out;
    for (std::size_t At = 0; At < Name.size();) {
        const std::size_t From = At;
        const long Code = NextCodePoint(Name, At);
        const bool Ascii = Code >= 0 && Code < 0x80;
        if (Code < 0 || Ascii != (Kind == TLetters::Ascii)) {
            Out.append(Name.substr(From, At - From));
            continue;
        }
        const auto C = static_cast<wint_t>(Code);
        const wint_t Upper = towupper_l(C, Utf8Locale()), Lower = towlower_l(C, Utf8Locale());
        AppendCodePoint(Out, static_cast<long>(Upper != C ? Upper : Lower));
    }
    return Out;
}

bool Exists(const std::string &Path) {
    struct stat Info {};
    return ::lstat(Path.c_str(), &Info) == 0;
}

bool MarkedCaseFolding(const std::string &Folder) {
    const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return false;
    long Flags = 0;
    const bool Marked = ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0 && (Flags & FS_CASEFOLD_FL) != 0;
    ::close(Fd);
    return Marked;
}

std::set<std::string> Entries(const std::string &Folder) {
    std::set<std::string> Names;
    DIR *Dir = ::opendir(Folder.c_str());
    if (Dir == nullptr) return Names;
    while (const dirent *Entry = ::readdir(Dir)) Names.insert(Entry->d_name);
    ::closedir(Dir);
    return Names;
}

// Told by an entry whose letters of that kind, swapped, name no entry of its own: the
// swapped name then finds a file only where the folder folds case.
std::optional<bool> FoldsByEntry(const std::string &Folder, const std::set<std::string> &Names,
                                 TLetters Kind) {
    for (const std::string &Name : Names) {
        const std::string Other = Swapped(Name, Kind);
        if (Other == Name) continue;
        if (Names.count(Other) != 0) return false;  // both spellings are entries of their own
        return Exists(Folder + "/" + Other);
    }
    return std::nullopt;
}

// A new file with letters of both kinds, looked up by each kind swapped. Named like a run's
// temporary file, so that a folder walk never takes it for a source.
std::optional<TCaseFolding> FoldsByProbe(const std::string &Folder) {
    std::string Path = Folder + "/.brisola-case-Probe-Проба.XXXXXX.part";
    const int Fd = ::mkstemps(Path.data(), 5);
    if (Fd < 0) return std::nullopt;
    ::close(Fd);
    const std::string Name = Path.substr(Folder.size() + 1);
    const TCaseFolding Found{Exists(Folder + "/" + Swapped(Name, TLetters::Ascii)),
                             Exists(Folder + "/" + Swapped(Name, TLetters::Other))};
    ::unlink(Path.c_str());
    return Found;
}

}  // namespace

TCaseFolding ProbeCaseFolding(const std::string &Folder, bool MayWrite) {
    if (MarkedCaseFolding(Folder)) return {true, true};
    const std::set<std::string> Names = Entries(Folder);
    const std::optional<bool> Ascii = FoldsByEntry(Folder, Names, TLetters::Ascii),
                              Other = FoldsByEntry(Folder, Names, TLetters::Other);
    if ((!Ascii || !Other) && MayWrite)
        if (const auto Probed = FoldsByProbe(Folder))
            return {Ascii.value_or(Probed->Ascii), Other.value_or(Probed->Other)};
    return {Ascii.value_or(false), Other.value_or(false)};
}

std::string FoldedName(std::string_view Name, TCaseFolding Folding) {
    if (!Folding.Any()) return std::string(Name);
    std::string Out;
    Out.reserve(Name.size());
    for (std::size_t At = 0; At < Name.size();) {
        const std::size_t From = At;
        const long Code = NextCodePoint(Name, At);
        const bool Ascii = Code >= 0 && Code < 0x80;
        if (Code < 0 || !(Ascii ? Folding.Ascii : Folding.Other)) {
            Out.append(Name.substr(From, At - From));
            continue;
        }
        // Through the upper case first, so that final sigma and sigma, long s and s fold alike.
        const auto C = static_cast<wint_t>(Code);
        AppendCodePoint(Out, static_cast<long>(towlower_l(towupper_l(C, Utf8Locale()), Utf8Locale())));
    }
    return Out;
}
