// Which temporary outputs have a living writer. Beside "<final>.XXXXXX.part" its writer keeps
// "<final>.XXXXXX.lock" locked (an open-file-description lock, which other machines on a
// network file system see too) from before the part exists until after it is renamed or
// removed. A lock that can be taken tells that the writer is gone: its part is stale. The
// lock is on a file of its own because the part's own streams take a lock of their own kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class PartLock {
public:
    PartLock() = default;
    // Creates and locks "<Final>.XXXXXX.lock"; raises "Cannot create file ..." when the folder
    // refuses it.
    explicit PartLock(const std::string &Final);
    ~PartLock() { Release(); }
    PartLock(PartLock &&Other) noexcept;
    PartLock &operator=(PartLock &&Other) noexcept;
    PartLock(const PartLock &) = delete;
    PartLock &operator=(const PartLock &) = delete;

    // "<Final>.XXXXXX.part", the name the lock covers; not created here.
    const std::string &Part() const { return FPart; }
    bool Held() const { return FFd >= 0; }
    // Removes the lock file and lets the lock go; the part must be gone or renamed by then.
    void Release();

private:
    std::string FPath, FPart;
    int FFd = -1;
};

// Removes the parts (and their lock files) of these outputs whose writer is gone; the names
// removed are returned. A part without a lock file, or one whose lock cannot be tested, is
// kept, and so is one that is among Sources (a file given to the run is never removed, whatever
// its name).
std::vector<std::string> RemoveStaleParts(const std::vector<std::string> &Outputs,
                                          const std::vector<std::string> &Sources = {});

// An open-file-description write lock on the whole of Fd, not waiting: 0 when taken, EAGAIN or
// EACCES when someone holds it, another error when locks cannot be had here.
int TryLockFile(int Fd);

// The open file still is the one under that name (a cleaner may have removed it between).
bool StillNamed(int Fd, const std::string &Path);

// "<name>.XXXXXX.part" or "<name>.XXXXXX.lock": a run's temporary file, never an input.
bool IsWorkFile(std::string_view Name);
