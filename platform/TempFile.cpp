#include "TempFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FileDescriptor.h"
#include "HeldSignals.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *Suffix = ".part";
constexpr std::size_t RandomPart = 6;  // the XXXXXX of mkstemps

// The table of temporaries. A signal handler reads it, so it is plain memory of fixed size; a
// slot is filled before it is marked live and freed only after its file is gone or renamed.
enum SlotState : int { Free, Claimed, Live, Left };
struct Slot {
    std::atomic<int> State{Free};
    pid_t Owner = 0;  // a forked worker inherits the table but owns none of its parent's files
    int Error = 0;
    bool Locked = false;  // a lock file "<stem>.lock" stands beside "<stem>.part"
    char Path[PATH_MAX] = {};
};
Slot Table[64];

// A process with more temporaries than slots still works; those are just not removed on a
// signal that ends it at once.
int Claim(const std::string &Path, bool Locked) {
    if (Path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < static_cast<int>(std::size(Table)); ++i) {
        int Expected = Free;
        if (!Table[i].State.compare_exchange_strong(Expected, Claimed)) continue;
        std::memcpy(Table[i].Path, Path.c_str(), Path.size() + 1);
        Table[i].Owner = ::getpid();
        Table[i].Locked = Locked;
        Table[i].State.store(Live);
        return i;
    }
    return -1;
}

void Release(int &Slot) {
    if (Slot >= 0) Table[Slot].State.store(Free);
    Slot = -1;
}

std::string FullPath(const std::string &Name) {
    std::error_code Error;
    const fs::path Path = fs::absolute(Name, Error);
    return Error ? Name : Path.lexically_normal().string();
}

[[noreturn]] void CreateFailed(const std::string &Shown, int Error) {
    const std::string Text = "Cannot create file \"" + Shown + "\". " + SysErrorMessage(Error);
    errno = Error;  // for a caller that words the failure itself
    if (Error == EEXIST) throw EFileExists(Text);
    throw EFCreateError(Text);
}

// Renames without replacing: where the file system cannot say "no replace", a link, which
// fails just the same on an existing name, then the old name's removal. Where it has no links
// either (FAT, exFAT), the name is looked up just before the rename: only a file made under it
// in that instant would be replaced.
int RenameNoReplace(const std::string &From, const std::string &To) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(From.c_str(), To.c_str()) == 0) {
        ::unlink(From.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return -1;
    struct stat Info {};
    if (::lstat(To.c_str(), &Info) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return ::rename(From.c_str(), To.c_str());
}

// The final name in its folder, cut (at a character's start) so that "<stem>.XXXXXX.part"
// fits the folder's longest name: a long source name never fails for the suffix's sake.
std::string Stem(const fs::path &Final) {
    const fs::path Folder = Final.parent_path();
    std::string Name = Final.filename().string();
    long NameMax = ::pathconf(Folder.empty() ? "." : Folder.c_str(), _PC_NAME_MAX);
    if (NameMax <= 0) NameMax = NAME_MAX;
    const std::size_t Extra = 1 + RandomPart + std::strlen(Suffix);
    if (Name.size() + Extra > static_cast<std::size_t>(NameMax)) {
        std::size_t Cut = NameMax > static_cast<long>(Extra) ? static_cast<std::size_t>(NameMax) - Extra : 0;
        while (Cut > 0 && (static_cast<unsigned char>(Name[Cut]) & 0xC0) == 0x80) --Cut;
        Name.resize(Cut);
    }
    return (Folder / Name).string();
}

// The lock file beside a part: the same stem, ".lock" for ".part". No allocation: a signal
// handler asks.
bool LockFileOf(const char *Part, char (&Lock)[PATH_MAX]) {
    const std::size_t Length = std::strlen(Part), SuffixLength = std::strlen(Suffix);
    if (Length < SuffixLength || Length >= PATH_MAX) return false;
    std::memcpy(Lock, Part, Length - SuffixLength);
    std::memcpy(Lock + Length - SuffixLength, ".lock", SuffixLength + 1);
    return true;
}

}  // namespace

void TTempFile::Created(int Fd, const std::string &Path, const std::string &Shown) {
    if (Fd < 0) CreateFailed(Shown, errno);
    FFd = Fd;
    FPath = Path;
    FSlot = Claim(FPath, FLock.Held());
}

TTempFile::TTempFile(const std::string &FinalName) : FFinal(FinalName) {
    const std::string Shown = FullPath(FinalName);
    THeldSignals Held;  // the table and the file system agree whenever a handler looks
    FLock = PartLock(Stem(FinalName));
    Created(::open(FLock.Part().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666), FLock.Part(), Shown);
}

std::unique_ptr<TTempFile> TTempFile::Scratch(const std::string &Prefix, const std::string &Shown) {
    std::unique_ptr<TTempFile> T(new TTempFile());
    std::string Name =
        (fs::temp_directory_path() / (Prefix + std::string(RandomPart, 'X') + Suffix)).string();
    THeldSignals Held;
    T->Created(::mkostemps(Name.data(), static_cast<int>(std::strlen(Suffix)), O_CLOEXEC), Name, Shown);
    return T;
}

TTempFile::~TTempFile() {
    if (!FPath.empty()) Remove();
}

bool TTempFile::Remove() {
    if (FFd >= 0) ::close(std::exchange(FFd, -1));
    if (FPath.empty()) return true;
    THeldSignals Held;
    if (::unlink(FPath.c_str()) == 0 || errno == ENOENT) {
        FLock.Release();
        Release(FSlot);
        FPath.clear();
        return true;
    }
    const int Error = errno;
    if (FSlot >= 0) {
        Table[FSlot].Error = Error;
        Table[FSlot].State.store(Left);
        FSlot = -1;  // the table keeps it now
    }
    FPath.clear();
    errno = Error;
    return false;
}

void TTempFile::Commit(bool Replace) {
    const std::string Shown = FullPath(FFinal);
    if (::fsync(FFd) != 0) CreateFailed(Shown, errno);
    {
        THeldSignals Held;
        const int Done = Replace ? ::rename(FPath.c_str(), FFinal.c_str()) : RenameNoReplace(FPath, FFinal);
        if (Done != 0) CreateFailed(Shown, errno);
        FLock.Release();
        Release(FSlot);
        FPath.clear();
    }
    ::close(std::exchange(FFd, -1));
    const fs::path Folder = fs::path(FFinal).parent_path();
    const std::string FolderName = Folder.empty() ? "." : Folder.string();
    if (const int Error = SyncFolder(FolderName)) {
        // The name may not survive a crash: the file is taken out again, so that a later try
        // writes it anew rather than finding an output it must not overwrite.
        std::string Text = "cannot sync folder " + FolderName + " after renaming " +
                           fs::path(FFinal).filename().string() + " into it: " + SysErrorMessage(Error);
        if (::unlink(FFinal.c_str()) == 0) {
            (void)SyncFolder(FolderName);
            Text += "; the file is taken out again";
        } else {
            Text += "; the file stays but may not survive a crash (it cannot be taken out: " +
                    SysErrorMessage(errno) + ")";
        }
        errno = Error;
        throw EFCreateError(Text);
    }
}

std::vector<TLeftFile> LeftTemporaries() {
    std::vector<TLeftFile> Found;
    for (const Slot &S : Table)
        if (S.State.load() == Left && S.Owner == ::getpid())
            Found.push_back({S.Path, SysErrorMessage(S.Error)});
    return Found;
}

void ForgetLeftTemporaries() {
    for (Slot &S : Table)
        if (S.State.load() == Left && S.Owner == ::getpid()) S.State.store(Free);
}

int RemoveTemporariesNow(void (*Left)(const char *Path)) {
    int Count = 0;
    const pid_t Self = ::getpid();
    for (Slot &S : Table) {
        const int State = S.State.load();
        if ((State != Live && State != SlotState::Left) || S.Owner != Self) continue;
        char Lock[PATH_MAX];
        const bool Removed = ::unlink(S.Path) == 0 || errno == ENOENT;
        if (Removed && S.Locked && LockFileOf(S.Path, Lock)) ::unlink(Lock);
        if (Removed) continue;
        ++Count;
        if (Left) Left(S.Path);
    }
    return Count;
}
