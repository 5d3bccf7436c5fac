/* Loaded before a program under test: every fsync of a folder is written to the file named by
   FOLDER_SYNC_LOG (one canonical path a line), and one of the folder named by FOLDER_SYNC_FAIL
   fails with EIO, as a disk that failed under it would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int fsync(int fd) {
    static int (*real_fsync)(int);
    if (!real_fsync) real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        char link[64], path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        if (n > 0) {
            path[n] = '\0';
            const char *log = getenv("FOLDER_SYNC_LOG");
            if (log) {
                const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                if (out >= 0) {
                    path[n] = '\n';
                    if (write(out, path, (size_t)n + 1) < 0) { /* the test sees the line missing */
                    }
                    path[n] = '\0';
                    close(out);
                }
            }
            const char *fail = getenv("FOLDER_SYNC_FAIL");
            if (fail && strcmp(fail, path) == 0) {
                errno = EIO;
                return -1;
            }
        }
    }
    return real_fsync(fd);
}
