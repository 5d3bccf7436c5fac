// File streams over POSIX descriptors. The system does not enforce "no sharing", so this
// layer does: every open stream is registered by device and inode, and an exclusive open of a
// file already held (or a shared open of one held exclusively) fails before the file is
// changed. An advisory flock extends the same rule to other processes that use it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Classes.h"
#include "FileDescriptor.h"

namespace {

using FileId = std::pair<std::uint64_t, std::uint64_t>;

struct OpenFiles {
    std::mutex Lock;
    std::multimap<FileId, bool> Streams;  // value: held without sharing
};

OpenFiles &Registry() {
    static OpenFiles Files;
    return Files;
}

bool Conflicts(const FileId &Id, bool Exclusive) {
    auto [First, Last] = Registry().Streams.equal_range(Id);
    for (auto It = First; It != Last; ++It)
        if (Exclusive || It->second) return true;
    return false;
}

std::string FullPath(const std::string &FileName) {
    std::error_code Error;
    const auto Path = std::filesystem::absolute(FileName, Error);
    return Error ? FileName : Path.lexically_normal().string();
}

bool IsCreate(std::uint16_t Mode) { return (Mode & fmCreate) == fmCreate; }

bool IsExclusive(std::uint16_t Mode) {
    if (IsCreate(Mode)) return true;
    const auto Share = Mode & 0x00F0;
    return Share == 0 || Share == fmShareExclusive;
}

// A reader that denies writing shares the file with other such readers only.
bool IsSharedRead(std::uint16_t Mode) {
    return !IsCreate(Mode) && (Mode & 0x00F0) == fmShareDenyWrite && (Mode & 0x0003) == 0;
}

int OpenFlags(std::uint16_t Mode) {
    if (IsCreate(Mode)) return O_RDWR | O_CREAT;
    switch (Mode & 0x0003) {
        case 1: return O_WRONLY;
        case 2: return O_RDWR;
        default: return O_RDONLY;
    }
}

// A lock dropped by a close can linger for a moment when another task (one reading
// /proc/<pid>/fd, say) holds the last reference to the closed file; a real holder stays.
bool Lock(int Fd, int How) {
    for (int Try = 0; Try < 20; ++Try) {
        if (::flock(Fd, How | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

TFileStream::TFileStream(const std::string &FileName, std::uint16_t Mode) : FFileName(FileName) {
    const bool Create = IsCreate(Mode);
    auto Fail = [&](int Error) -> void {
        const std::string Text = "\"" + FullPath(FileName) + "\". " + SysErrorMessage(Error);
        if (Create) throw EFCreateError("Cannot create file " + Text);
        throw EFOpenError("Cannot open file " + Text);
    };

    // Opened without truncation: the file is emptied only once it is known to be free.
    TFileDescriptor Fd(::open(FileName.c_str(), OpenFlags(Mode) | O_CLOEXEC, 0666));
    if (Fd.Get() < 0) Fail(errno);
    struct stat Info {};
    if (::fstat(Fd.Get(), &Info) != 0) Fail(errno);
    if (S_ISDIR(Info.st_mode)) Fail(EISDIR);

    // Devices and pipes are shared by nature; the rule guards the contents of files.
    FExclusive = IsExclusive(Mode) && S_ISREG(Info.st_mode);
    const FileId Id{static_cast<std::uint64_t>(Info.st_dev), static_cast<std::uint64_t>(Info.st_ino)};
    std::lock_guard Guard(Registry().Lock);
    if (S_ISREG(Info.st_mode) && Conflicts(Id, FExclusive)) Fail(EBUSY);
    if (FExclusive && !Lock(Fd.Get(), LOCK_EX)) Fail(EBUSY);
    if (IsSharedRead(Mode) && S_ISREG(Info.st_mode) && !Lock(Fd.Get(), LOCK_SH)) Fail(EBUSY);
    if (Create && S_ISREG(Info.st_mode) && ::ftruncate(Fd.Get(), 0) != 0) Fail(errno);

    FDevice = Id.first;
    FInode = Id.second;
    FHandle = Fd.Release();
    Registry().Streams.emplace(Id, FExclusive);
}

TFileStream::~TFileStream() {
    {
        std::lock_guard Guard(Registry().Lock);
        auto [First, Last] = Registry().Streams.equal_range(FileId{FDevice, FInode});
        for (auto It = First; It != Last; ++It)
            if (It->second == FExclusive) {
                Registry().Streams.erase(It);
                break;
            }
    }
    ::close(FHandle);  // also drops the flock
}

std::uint32_t TFileStream::Read(void *Buffer, std::uint32_t Count) {
    auto *Bytes = static_cast<std::uint8_t *>(Buffer);
    std::uint32_t Done = 0;
    while (Done < Count) {
        const ssize_t Got = ::read(FHandle, Bytes + Done, Count - Done);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) break;
        Done += static_cast<std::uint32_t>(Got);
    }
    return Done;
}

std::uint32_t TFileStream::Write(const void *Buffer, std::uint32_t Count) {
    const auto *Bytes = static_cast<const std::uint8_t *>(Buffer);
    std::uint32_t Done = 0;
    while (Done < Count) {
        const ssize_t Put = ::write(FHandle, Bytes + Done, Count - Done);
        if (Put < 0 && errno == EINTR) continue;
        if (Put <= 0) break;
        Done += static_cast<std::uint32_t>(Put);
    }
    return Done;
}

std::int64_t TFileStream::Size() const {
    struct stat Info {};
    if (::fstat(FHandle, &Info) != 0) return 0;
    return Info.st_size;
}

std::int64_t TFileStream::Position() const { return ::lseek(FHandle, 0, SEEK_CUR); }

void TFileStream::SeekToStart() { ::lseek(FHandle, 0, SEEK_SET); }

bool TFileStream::Seek(std::int64_t Position) { return Position >= 0 && ::lseek(FHandle, Position, SEEK_SET) == Position; }

void RefuseHeldFile(const std::string &FileName) {
    struct stat Info {};
    if (::stat(FileName.c_str(), &Info) != 0) return;  // nothing there yet, or a link to nothing
    auto Fail = [&](int Error) {
        throw EFCreateError("Cannot create file \"" + FullPath(FileName) + "\". " + SysErrorMessage(Error));
    };
    if (S_ISDIR(Info.st_mode)) Fail(EISDIR);
    if (!S_ISREG(Info.st_mode)) return;
    if (::faccessat(AT_FDCWD, FileName.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
    {
        std::lock_guard Guard(Registry().Lock);
        if (Conflicts({static_cast<std::uint64_t>(Info.st_dev), static_cast<std::uint64_t>(Info.st_ino)},
                      true))
            Fail(EBUSY);
    }
    TFileDescriptor Fd(::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (Fd.Get() >= 0 && !Lock(Fd.Get(), LOCK_EX)) Fail(EBUSY);
}
