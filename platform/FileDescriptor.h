// Owns one open POSIX file descriptor and closes it once, on Close() or at the end of scope.
#pragma once

#include <unistd.h>

#include <utility>

class TFileDescriptor {
public:
    explicit TFileDescriptor(int Fd) : FFd(Fd) {}
    ~TFileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileDescriptor(const TFileDescriptor &) = delete;
    TFileDescriptor &operator=(const TFileDescriptor &) = delete;
    int Get() const { return FFd; }
    // Hands the descriptor to the caller, who closes it.
    int Release() { return std::exchange(FFd, -1); }
    // Closes now, so that the caller sees whether the close (the last write-back) failed.
    bool Close() { return ::close(Release()) == 0; }

private:
    int FFd;
};
