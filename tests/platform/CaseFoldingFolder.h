// A real folder that takes names differing only in case for one: a small exFAT image (as on a
// memory stick) mounted through FUSE. Making one needs root, a loop device, mkfs.exfat and
// mount.exfat-fuse (Debian's exfatprogs and exfat-fuse); without them Reason() says what is
// missing and the test skips.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

class CaseFoldingFolder {
public:
    explicit CaseFoldingFolder(const std::filesystem::path &Work) : FReason(Mount(Work)) {}

private:
    std::string Mount(const std::filesystem::path &Work) {
        if (::geteuid() != 0) return "mounting an exFAT image needs root";
        for (const char *Tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse", "/usr/sbin/losetup"})
            if (::access(Tool, X_OK) != 0) return std::string(Tool) + " is not installed";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
        const std::string Image = (Work / "exfat.img").string(), Device = (Work / "loop.txt").string();
        FMount = (Work / "stick").string();
        std::filesystem::create_directories(FMount);
        if (!Run("truncate -s 8M '" + Image + "' && /usr/sbin/mkfs.exfat '" + Image + "'"))
            return "mkfs.exfat failed";
        if (!Run("/usr/sbin/losetup -f --show '" + Image + "' > '" + Device + "'"))
            return "no free loop device";
        std::ifstream In(Device);
        std::getline(In, FLoop);
        if (!Run("/usr/sbin/mount.exfat-fuse '" + FLoop + "' '" + FMount + "'"))
            return "mount.exfat-fuse failed";
        FMounted = true;
        return {};
    }

public:
    ~CaseFoldingFolder() {
        if (FMounted) Run("umount '" + FMount + "' || /usr/bin/fusermount -u -z '" + FMount + "'");
        if (!FLoop.empty()) Run("/usr/sbin/losetup -d '" + FLoop + "'");
    }
    CaseFoldingFolder(const CaseFoldingFolder &) = delete;
    CaseFoldingFolder &operator=(const CaseFoldingFolder &) = delete;

    // Empty when the folder is there.
    const std::string &Reason() const { return FReason; }
    const std::string &Path() const { return FMount; }

private:
    static bool Run(const std::string &Command) {
        return std::system(("(" + Command + ") >/dev/null 2>&1").c_str()) == 0;
    }

    std::string FMount, FLoop;
    bool FMounted = false;
    std::string FReason;  // last: made by Mount, which sets the others
};
