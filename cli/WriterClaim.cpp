#include "WriterClaim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "PartLock.h"

WriterClaim::WriterClaim(const std::string &Output) : FPath(Output + ".writer.lock") {
    // A cleaner may take the file and remove it between its open and its lock here; then the
    // name is opened again.
    for (int Try = 0; Try < 10; ++Try) {
        const int Fd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (Fd < 0) return;  // the write itself will say why the folder refuses
        const int Error = TryLockFile(Fd);
        if (Error == EAGAIN || Error == EACCES) {
            ::close(Fd);
            FState = Busy;
            return;
        }
        if (Error != 0) {
            ::close(Fd);
            ::unlink(FPath.c_str());
            return;
        }
        if (!StillNamed(Fd, FPath)) {
            ::close(Fd);
            continue;
        }
        FFd = Fd;
        FState = Taken;
        return;
    }
}

WriterClaim::~WriterClaim() {
    if (FFd < 0) return;
    ::unlink(FPath.c_str());  // while still held, so that nobody takes a claim on a name going away
    ::close(FFd);
}

bool WriterClaim::HeldByOther(const std::string &Output) {
    const int Fd = ::open((Output + ".writer.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0) return false;
    struct flock Lock {};
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    const bool Held = ::fcntl(Fd, F_OFD_GETLK, &Lock) == 0 && Lock.l_type != F_UNLCK;
    ::close(Fd);
    return Held;
}
