// A small file system in memory, filled by the test and then made read-only, so that any open
// for writing of a file in it fails with EROFS, for root too. Mounting needs the right to
// (root outside a restricted container): Error() says why it could not be made.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::filesystem::path &Folder) : FFolder(Folder) {
        std::filesystem::create_directories(Folder);
        if (::mount("tmpfs", Folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") != 0)
            FError = std::string("mount -t tmpfs: ") + std::strerror(errno);
        else
            FMounted = true;
    }
    ~ReadOnlyMount() {
        if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;

    const std::string &Error() const { return FError; }
    const std::filesystem::path &Folder() const { return FFolder; }
    // Once the files are in: false, with Error() set, when the remount is refused.
    bool MakeReadOnly() {
        if (::mount(nullptr, FFolder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                    nullptr) == 0)
            return true;
        FError = std::string("mount -o remount,ro: ") + std::strerror(errno);
        return false;
    }

private:
    std::filesystem::path FFolder;
    std::string FError;
    bool FMounted = false;
};
