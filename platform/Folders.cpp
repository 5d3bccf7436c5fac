/*
 * Creates a folder along with its absent ancestors, outermost first, and syncs the parent after
 * each mkdir, so that a new entry is on disk before anything is built inside it.
 */
#include "Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "FileDescriptor.h"

namespace fs = std::filesystem;

// Returns 0 or the errno of a failed fsync; a folder that cannot be opened also gives 0.
int SyncFolder(const std::string &Folder) {
    TFileDescriptor Handle(::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Handle.Get() < 0) return 0;
    if (::fsync(Handle.Get()) == 0) return 0;
    const int Error = errno;
    // Some file systems cannot fsync a folder; that is no failure.
    return Error == EINVAL || Error == ENOTSUP ? 0 : Error;
}

// Returns "" on success, else a message; *Error is written only on failure, and folders already
// made stay.
std::string CreateFolders(const fs::path &Folder, int *Error) {
    std::vector<fs::path> Missing;  // innermost first
    std::error_code Checked;
    // With only "a" present, "a/b/c" collects a/b/c, then a/b.
    for (fs::path P = Folder.lexically_normal(); !P.empty(); P = P.parent_path()) {
        if (fs::exists(P, Checked)) break;
        if (!P.filename().empty()) Missing.push_back(P);  // "a/" is the folder "a"
        // The root is its own parent, so the walk would never end.
        if (P == P.parent_path()) break;
    }
    for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) {
        const fs::path &P = *It;
        if (::mkdir(P.c_str(), 0777) != 0) {
            // Saved because stat may overwrite errno.
            const int Made = errno;
            struct stat Info {};
            if (Made == EEXIST && ::stat(P.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
                continue;  // another run's
            if (Error) *Error = Made;
            return "cannot create folder " + P.string() + ": " + std::strerror(Made);
        }
        const fs::path Parent = P.has_parent_path() ? P.parent_path() : fs::path(".");
        if (const int Synced = SyncFolder(Parent.string())) {
            if (Error) *Error = Synced;
            return "cannot sync folder " + Parent.string() + " after creating " + P.filename().string() +
                   " in it: " + std::strerror(Synced);
        }
    }
    return "";
}
