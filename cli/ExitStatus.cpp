/*
 * Sorts errno values and signals by whether the same work may pass later, with opposite defaults:
 * an unlisted error is lasting, an unlisted signal is not.
 */
#include "ExitStatus.h"

#include <cerrno>
#include <csignal>

bool IsTemporaryError(int Error) {
    switch (Error) {
        case ENOSPC:
        case EDQUOT:
        case EIO:
        case ESTALE:
        case ETIMEDOUT:
        case ENOMEM:
        case ENFILE:
        case EMFILE:
        case ENOLCK:
        case ECONNRESET:
        case EHOSTUNREACH:
            return true;
        default:
            return false;
    }
}

bool IsTemporarySignal(int Signal) {
    switch (Signal) {
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE:
        case SIGABRT:
        case SIGSYS:
        case SIGTRAP:
            return false;
        // SIGKILL and SIGTERM, sent from outside, end here.
        default:
            return true;
    }
}
