// The signals that stop a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) held back for the life of the
// object, on this thread; one that comes meanwhile is delivered when it ends.
#pragma once

#include <pthread.h>
#include <signal.h>

class THeldSignals {
public:
    THeldSignals() {
        sigset_t Set;
        sigemptyset(&Set);
        for (int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&Set, Signal);
        ::pthread_sigmask(SIG_BLOCK, &Set, &FOld);
    }
    ~THeldSignals() { ::pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
    THeldSignals(const THeldSignals &) = delete;
    THeldSignals &operator=(const THeldSignals &) = delete;

private:
    sigset_t FOld;
};
