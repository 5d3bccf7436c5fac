#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "FileDescriptor.h"
#include "TempFile.h"

namespace {

// The new file beside the target, removed again unless it has been renamed into place.
class TSiblingFile {
public:
    explicit TSiblingFile(const std::filesystem::path &Target)
        : FName((Target.parent_path() / ("." + Target.filename().string() + ".XXXXXX")).string()),
          FHandle(::mkstemp(FName.data())),
          FCreated(FHandle.Get() >= 0) {}
    ~TSiblingFile() {
        if (FCreated && !FRenamed) ::unlink(FName.c_str());
    }
    TSiblingFile(const TSiblingFile &) = delete;
    TSiblingFile &operator=(const TSiblingFile &) = delete;

    bool Created() const { return FCreated; }
    int Fd() const { return FHandle.Get(); }
    bool Close() { return FHandle.Close(); }
    bool RenameTo(const std::filesystem::path &Target) {
        FRenamed = ::rename(FName.c_str(), Target.c_str()) == 0;
        return FRenamed;
    }

private:
    std::string FName;
    TFileDescriptor FHandle;
    bool FCreated;
    bool FRenamed = false;
};

bool WriteAll(int Fd, std::string_view Content) {
    while (!Content.empty()) {
        const auto N = ::write(Fd, Content.data(), Content.size());
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        Content.remove_prefix(static_cast<std::size_t>(N));
    }
    return ::fsync(Fd) == 0;
}

mode_t ModeForNewFile() {
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

// The old file's mode; its owner and group too, where the system lets us hand them on.
bool TakeOver(int Fd, const struct stat *Old) {
    if (!Old) return ::fchmod(Fd, ModeForNewFile()) == 0;
    struct stat New {};
    if (::fstat(Fd, &New) != 0) return false;
    if (New.st_uid != Old->st_uid || New.st_gid != Old->st_gid) {
        // Refused for a file of someone else's: the replacement is then the writer's own.
        if (::fchown(Fd, Old->st_uid, Old->st_gid) != 0 && errno != EPERM) return false;
    }
    return ::fchmod(Fd, Old->st_mode & 07777) == 0;
}

}  // namespace

bool ReplaceFileContent(const std::string &FileName, std::string_view Content) {
    namespace fs = std::filesystem;
    std::error_code Error;
    fs::path Target(FileName);
    if (fs::is_symlink(fs::symlink_status(Target, Error))) {
        Target = fs::weakly_canonical(Target, Error);
        if (Error) return false;
    }
    if (!Target.has_parent_path()) Target = fs::path(".") / Target;
    struct stat Old {};
    const bool Exists = ::stat(Target.c_str(), &Old) == 0;
    if (!Exists && errno != ENOENT) return false;
    // A device, a pipe or a folder is not ours to replace; a read-only file stays as it is.
    if (Exists && (!S_ISREG(Old.st_mode) || ::faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;
    TSiblingFile New(Target);
    if (!New.Created()) return false;
    if (!TakeOver(New.Fd(), Exists ? &Old : nullptr) || !WriteAll(New.Fd(), Content) || !New.Close() ||
        !New.RenameTo(Target))
        return false;
    return SyncFolder(Target.parent_path().string()) == 0;
}
