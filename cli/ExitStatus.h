// What a failure says to whoever runs the converter again: a file that cannot be read or encoded
// fails the same way every time, while a full disk, an I/O error or a writer of the same output
// still at work may be gone on the next try. Schedulers act on the exit status.
#pragma once

// 75 is EX_TEMPFAIL of sysexits.h: try again later.
enum ExitCode { ExitSuccess = 0, ExitError = 1, ExitUsage = 2, ExitTemporary = 75, ExitStopped = 130 };

// A system error after which the same work may pass later (no space, quota, I/O, a server
// that timed out, too many open files, no memory).
bool IsTemporaryError(int Error);

// A worker ended by this signal may pass when tried again (killed from outside, say by the
// memory limit); a crash (SIGSEGV, SIGABRT, ...) would crash again.
bool IsTemporarySignal(int Signal);
