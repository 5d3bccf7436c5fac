// How files were opened while watched. The system tells the close of an open for writing
// (IN_CLOSE_WRITE) apart from that of a read-only one (IN_CLOSE_NOWRITE), whichever process
// made it, so a test sees whether a source was ever opened for writing, even without effect.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class OpenWatch {
public:
    struct Opens {
        int ForReading = 0, ForWriting = 0;
    };

    explicit OpenWatch(const std::vector<std::string> &Files)
        : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (FFd < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
        for (const std::string &File : Files) {
            const int Watch = ::inotify_add_watch(FFd, File.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
            if (Watch < 0)
                throw std::runtime_error("inotify_add_watch " + File + ": " + std::strerror(errno));
            FNames[Watch] = File;
        }
    }
    ~OpenWatch() { ::close(FFd); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // The closes seen so far, per file (every open is closed by the time its program ends).
    std::map<std::string, Opens> Seen() {
        alignas(inotify_event) char Buffer[4096];
        for (;;) {
            const ssize_t Got = ::read(FFd, Buffer, sizeof Buffer);
            if (Got <= 0) break;
            for (const char *P = Buffer; P < Buffer + Got;) {
                const auto *E = reinterpret_cast<const inotify_event *>(P);
                if (const auto It = FNames.find(E->wd); It != FNames.end()) {
                    if (E->mask & IN_CLOSE_WRITE) ++FSeen[It->second].ForWriting;
                    if (E->mask & IN_CLOSE_NOWRITE) ++FSeen[It->second].ForReading;
                }
                P += sizeof(inotify_event) + E->len;
            }
        }
        return FSeen;
    }

private:
    int FFd;
    std::map<int, std::string> FNames;
    std::map<std::string, Opens> FSeen;
};
