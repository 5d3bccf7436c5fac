#include "Shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

void DesktopOpen(const std::string &Path) { SpawnDetached("xdg-open", {Path}); }

TShellOpener &CurrentOpener() {
    static TShellOpener Opener = DesktopOpen;
    return Opener;
}

}  // namespace

void ShellOpen(const std::string &Path) { CurrentOpener()(Path); }

TShellOpener SetShellOpener(TShellOpener Opener) {
    TShellOpener Previous = std::move(CurrentOpener());
    CurrentOpener() = Opener ? std::move(Opener) : TShellOpener(DesktopOpen);
    return Previous;
}

void SpawnDetached(const std::string &Program, const std::vector<std::string> &Args) {
    // Built before the fork: the child only calls what is safe there.
    std::vector<std::string> Strings{Program};
    Strings.insert(Strings.end(), Args.begin(), Args.end());
    std::vector<char *> Argv;
    for (auto &S : Strings) Argv.push_back(S.data());
    Argv.push_back(nullptr);

    // The middle process exits at once, so the opener is adopted by init and never left a zombie.
    const pid_t Middle = ::fork();
    if (Middle == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::execvp(Argv[0], Argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    if (Middle > 0)
        while (::waitpid(Middle, nullptr, 0) < 0 && errno == EINTR) {
        }
}
