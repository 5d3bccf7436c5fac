// Runs a program with arguments, its standard output and error captured to files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramSetup {
    std::string Stdin = "/dev/null";
    std::string Stdout;         // default: stdout.txt in the folder
    long FileSizeLimit = -1;    // bytes a file may grow to (RLIMIT_FSIZE), -1 for no limit
    bool OwnGroup = false;      // a process group of its own, as a shell gives a job
    bool AppendStdout = false;  // Stdout opened as `>>` opens it, else emptied first
    bool ReaderGone = false;    // standard output and error a pipe whose reader is gone (`| head -1`)
    std::string TempDir = {};   // TMPDIR, when given
};

struct Program {
    pid_t Pid = -1;
    std::string OutFile, ErrFile;

    static Program Start(const std::string &Path, const std::vector<std::string> &Args,
                         const std::string &Folder, const ProgramSetup &Setup = {}) {
        Program P;
        P.OutFile = Setup.Stdout.empty() ? Folder + "/stdout.txt" : Setup.Stdout;
        P.ErrFile = Folder + "/stderr.txt";
        std::vector<std::string> Line{Path};
        Line.insert(Line.end(), Args.begin(), Args.end());
        P.Pid = ::fork();
        if (P.Pid == 0) {
            if (Setup.OwnGroup) ::setpgid(0, 0);
            const int Out = ::open(P.OutFile.c_str(),
                                   O_WRONLY | O_CREAT | (Setup.AppendStdout ? O_APPEND : O_TRUNC), 0644);
            const int Err = ::open(P.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int In = ::open(Setup.Stdin.c_str(), O_RDONLY);
            ::dup2(Out, 1);
            ::dup2(Err, 2);
            if (int Gone[2]; Setup.ReaderGone && ::pipe(Gone) == 0) {
                ::close(Gone[0]);
                ::dup2(Gone[1], 1);
                ::dup2(Gone[1], 2);
            }
            if (!Setup.TempDir.empty()) ::setenv("TMPDIR", Setup.TempDir.c_str(), 1);
            ::dup2(In, 0);
            if (Setup.FileSizeLimit >= 0) {
                const rlimit Limit{static_cast<rlim_t>(Setup.FileSizeLimit),
                                   static_cast<rlim_t>(Setup.FileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &Limit);
                ::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
            }
            std::vector<char *> Argv;
            for (auto &A : Line) Argv.push_back(A.data());
            Argv.push_back(nullptr);
            ::execv(Path.c_str(), Argv.data());
            ::_exit(127);
        }
        return P;
    }

    // The exit status, or 128 + the signal that ended it.
    int Wait() const {
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }

    static std::string Text(const std::string &File) {
        std::ifstream In(File);
        std::stringstream S;
        S << In.rdbuf();
        return S.str();
    }
    std::string Out() const { return Text(OutFile); }
    std::string Err() const { return Text(ErrFile); }
};
