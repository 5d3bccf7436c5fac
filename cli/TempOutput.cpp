/*
 * Creates an output's temporary file and either renames it into place or, for a stream, copies it
 * to standard output. FOwned says whether this object must still delete the file: it is set once
 * the file exists and cleared by a move or a successful Commit. For a named output the lock comes
 * first, because it supplies the temporary path.
 */
#include "TempOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "Classes.h"

namespace {

std::string Reason(int Error) { return std::strerror(Error); }

// Renames without replacing: where the file system cannot say "no replace", a link, which
// fails just the same on an existing name, then the old name's removal.
int RenameNoReplace(const std::string &From, const std::string &To) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean that the flag is not supported. Others, EEXIST among them, must
    // reach Commit unchanged.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(From.c_str(), To.c_str()) != 0) return -1;
    ::unlink(From.c_str());
    return 0;
}

std::string MakeTemp(std::string Pattern, const std::string &Shown) {
    // The 5 is the length of ".part", which follows the X's. The call writes the chosen name into
    // Pattern, hence the copy taken by value and returned.
    const int Fd = ::mkstemps(Pattern.data(), 5);
    if (Fd < 0) throw std::runtime_error("Cannot create file \"" + Shown + "\". " + Reason(errno));
    // mkstemp makes the file private; an output gets the permissions of any new file.
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    ::fchmod(Fd, 0666 & ~Mask);
    ::close(Fd);
    return Pattern;
}

void WriteAll(int Fd, const char *Data, std::size_t Count) {
    while (Count > 0) {
        const ssize_t Put = ::write(Fd, Data, Count);
        if (Put < 0 && errno == EINTR) continue;
        if (Put <= 0) throw std::runtime_error("cannot write to standard output: " + Reason(errno));
        Data += Put;
        Count -= static_cast<std::size_t>(Put);
    }
}

}  // namespace

TempOutput::TempOutput(const std::string &Final) : FFinal(Final), FLock(Final) {
    FPath = FLock.Part();
    // O_EXCL refuses a name already in use, so the object never owns, and later deletes, a file it
    // did not create.
    const int Fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0)
        throw std::runtime_error("Cannot create file \"" + std::filesystem::absolute(Final).string() +
                                 "\". " + Reason(errno));
    ::close(Fd);
    FOwned = true;
}

TempOutput TempOutput::ForStream() {
    TempOutput T;
    T.FFinal = "-";
    T.FPath = MakeTemp((std::filesystem::temp_directory_path() / "brisola-cli-XXXXXX.part").string(),
                       "standard output");
    T.FOwned = true;
    return T;
}

TempOutput::TempOutput(TempOutput &&Other) noexcept
    : FFinal(std::move(Other.FFinal)),
      FPath(std::move(Other.FPath)),
      FOwned(Other.FOwned),
      FLock(std::move(Other.FLock)) {
    // Without this the moved-from object's destructor would delete the file under its new owner.
    Other.FOwned = false;
}

TempOutput::~TempOutput() {
    if (FOwned) ::unlink(FPath.c_str());  // its folder may be gone; then so is the file
}

void TempOutput::Commit(bool Replace) {
    const int Done = Replace ? ::rename(FPath.c_str(), FFinal.c_str()) : RenameNoReplace(FPath, FFinal);
    if (Done != 0) {
        // Saved at once, since building the message may change errno.
        const int Error = errno;
        if (Error == EEXIST) throw std::runtime_error(FFinal + " exists; use --force to overwrite it");
        throw std::runtime_error("cannot write " + FFinal + ": " + Reason(Error));
    }
    // Reached only after a successful rename; after a failure the temporary file is still owned
    // and goes with the object. The lock is held until the final name stands.
    FOwned = false;
    FLock.Release();
}

void TempOutput::CopyToStandardOutput() {
    TFileStream In(FPath, fmOpenRead);
    std::vector<char> Buffer(1 << 16);
    const auto Size = static_cast<std::uint64_t>(In.Size());
    for (std::uint64_t Done = 0; Done < Size;) {
        const std::uint32_t Got = In.Read(Buffer.data(), static_cast<std::uint32_t>(Buffer.size()));
        if (Got == 0) throw std::runtime_error("cannot read " + FPath + ": " + Reason(errno));
        WriteAll(STDOUT_FILENO, Buffer.data(), Got);
        Done += Got;
    }
}
