/*
 * Gives each temporary output a locked companion file and removes outputs whose companion is no
 * longer locked. Creating and cleaning share two steps: take the lock, then check that the name
 * still leads to the locked file. Either side leaves a file alone when another holds it or its
 * name is gone. The kernel drops the lock once the writer's last descriptor closes, even after a
 * crash, so a leftover companion alone does not protect its output.
 */
#include "PartLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LockSuffix = ".lock", PartSuffix = ".part";
constexpr std::size_t StemLength = 7;  // ".XXXXXX"

bool EndsWith(std::string_view Text, std::string_view End) {
    return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

std::string WithSuffix(const std::string &Path, std::string_view Suffix) {
    return Path.substr(0, Path.size() - Suffix.size()).append(Suffix == LockSuffix ? PartSuffix : LockSuffix);
}

}  // namespace

int TryLockFile(int Fd) {
    // Zeroed l_start and l_len cover the file from its first byte to any later end; l_pid must be
    // 0 for this kind of lock.
    struct flock Lock {};
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    return ::fcntl(Fd, F_OFD_SETLK, &Lock) == 0 ? 0 : errno;
}

// Compares device and inode, and must run after locking: a lock on an unlinked file guards nothing
// others can find. lstat keeps a symbolic link put under the name from matching.
bool StillNamed(int Fd, const std::string &Path) {
    struct stat Open {};
    struct stat Named {};
    return ::fstat(Fd, &Open) == 0 && ::lstat(Path.c_str(), &Named) == 0 && Open.st_dev == Named.st_dev &&
           Open.st_ino == Named.st_ino;
}

PartLock::PartLock(const std::string &Final) {
    // A cleaner that finds the lock file before it is locked takes it and removes it; then
    // another name is tried.
    for (int Try = 0; Try < 10; ++Try) {
        std::string Pattern = Final + ".XXXXXX" + std::string(LockSuffix);
        // The template's X's are overwritten in place, so Pattern then holds the real name; the
        // suffix length keeps ".lock" intact.
        const int Fd = ::mkostemps(Pattern.data(), static_cast<int>(LockSuffix.size()), O_CLOEXEC);
        if (Fd < 0)
            throw EFCreateError("Cannot create file \"" + fs::absolute(Final).string() + "\". " +
                                SysErrorMessage(errno));
        const int Error = TryLockFile(Fd);
        if ((Error == EAGAIN || Error == EACCES) || !StillNamed(Fd, Pattern)) {
            ::close(Fd);
            continue;
        }
        // Other errors: the file system keeps no locks; no cleaner can take one either.
        FFd = Fd;
        FPath = Pattern;
        FPart = WithSuffix(Pattern, LockSuffix);
        return;
    }
    throw EFCreateError("Cannot create file \"" + fs::absolute(Final).string() +
                        "\". its temporary names were taken away again and again");
}

PartLock::PartLock(PartLock &&Other) noexcept
    : FPath(std::move(Other.FPath)), FPart(std::move(Other.FPart)), FFd(Other.FFd) {
    // Otherwise the moved-from object's destructor would close the descriptor this one now owns.
    Other.FFd = -1;
}

PartLock &PartLock::operator=(PartLock &&Other) noexcept {
    if (this != &Other) {
        Release();
        FPath = std::move(Other.FPath);
        FPart = std::move(Other.FPart);
        FFd = Other.FFd;
        Other.FFd = -1;
    }
    return *this;
}

void PartLock::Release() {
    if (FFd < 0) return;
    ::unlink(FPath.c_str());  // while still locked, so that no cleaner sees it unlocked
    ::close(FFd);
    FFd = -1;
}

std::vector<std::string> RemoveStaleParts(const std::vector<std::string> &Outputs,
                                          const std::vector<std::string> &Sources) {
    // Sources are known both by file identity, which catches hard links and other spellings of a
    // path, and by normalized name, which still works when stat fails.
    std::set<std::pair<dev_t, ino_t>> SourceIds;
    std::set<std::string> SourceNames;
    for (const std::string &Source : Sources) {
        struct stat Info {};
        if (::stat(Source.c_str(), &Info) == 0) SourceIds.emplace(Info.st_dev, Info.st_ino);
        std::error_code Error;
        SourceNames.insert(fs::absolute(Source, Error).lexically_normal().string());
    }
    const auto IsSource = [&](const std::string &Path) {
        struct stat Info {};
        std::error_code Error;
        return (::lstat(Path.c_str(), &Info) == 0 && SourceIds.count({Info.st_dev, Info.st_ino}) != 0) ||
               SourceNames.count(fs::absolute(Path, Error).lexically_normal().string()) != 0;
    };
    // Grouping lets each folder string be scanned once; a bare "out.bin" goes under ".".
    std::map<std::string, std::set<std::string>> Folders;  // folder -> output names in it
    for (const std::string &Output : Outputs) {
        const fs::path P(Output);
        Folders[P.has_parent_path() ? P.parent_path().string() : "."].insert(P.filename().string());
    }
    std::vector<std::string> Removed;
    for (const auto &[Folder, Names] : Folders) {
        DIR *D = ::opendir(Folder.c_str());
        if (!D) continue;
        std::vector<std::string> Locks;
        while (const dirent *E = ::readdir(D)) {
            const std::string_view Name = E->d_name;
            if (!IsWorkFile(Name) || !EndsWith(Name, LockSuffix)) continue;
            // "out.bin.a1B2c3.lock" has 19 characters; less 7 and 5, the first 7 remain:
            // "out.bin".
            const std::string Final(Name.substr(0, Name.size() - StemLength - LockSuffix.size()));
            if (Names.count(Final) == 0) continue;
            const std::string Lock = (fs::path(Folder) / Name).string();
            if (!IsSource(WithSuffix(Lock, LockSuffix)) && !IsSource(Lock)) Locks.push_back(Lock);
        }
        ::closedir(D);
        for (const std::string &Lock : Locks) {
            // A write lock needs a descriptor open for writing.
            const int Fd = ::open(Lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (Fd < 0) continue;
            if (TryLockFile(Fd) == 0 && StillNamed(Fd, Lock)) {
                const std::string Part = WithSuffix(Lock, LockSuffix);
                // The part goes first: scans start from lock files, so stopping between the two
                // removals leaves a lock file that a later run can find.
                if (::unlink(Part.c_str()) == 0) Removed.push_back(Part);
                ::unlink(Lock.c_str());
            }
            ::close(Fd);
        }
    }
    return Removed;
}

bool IsWorkFile(std::string_view Name) {
    // At least one character must precede the 12 of stem and suffix: "a.XXXXXX.part" has 13, with
    // its dot at index 1. Both suffixes are five long, so one offset serves either.
    if (Name.size() <= StemLength + LockSuffix.size()) return false;
    if (!EndsWith(Name, LockSuffix) && !EndsWith(Name, PartSuffix)) return false;
    return Name[Name.size() - LockSuffix.size() - StemLength] == '.';
}
