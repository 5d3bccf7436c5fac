/*
 * Streams a file to standard output in blocks of at most 64 KiB until the size taken at the start
 * is copied.
 */
#include "StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Classes.h"

namespace {

std::string Reason(int Error) { return std::strerror(Error); }

void WriteAll(int Fd, const char *Data, std::size_t Count) {
    // One write may take fewer bytes than asked, so pointer and count advance by what it took; an
    // interrupted call is tried again.
    while (Count > 0) {
        const ssize_t Put = ::write(Fd, Data, Count);
        if (Put < 0 && errno == EINTR) continue;
        if (Put <= 0) throw std::runtime_error("cannot write to standard output: " + Reason(errno));
        Data += Put;
        Count -= static_cast<std::size_t>(Put);
    }
}

}  // namespace

void CopyToStandardOutput(const std::string &File) {
    TFileStream In(File, fmOpenRead);
    std::vector<char> Buffer(1 << 16);
    const auto Size = static_cast<std::uint64_t>(In.Size());
    for (std::uint64_t Done = 0; Done < Size;) {
        const std::uint32_t Got = In.Read(Buffer.data(), static_cast<std::uint32_t>(Buffer.size()));
        // Without this a file cut short during the copy would loop for ever, as Done would stop
        // growing.
        if (Got == 0) throw std::runtime_error("cannot read " + File + ": " + Reason(errno));
        WriteAll(STDOUT_FILENO, Buffer.data(), Got);
        Done += Got;
    }
}
