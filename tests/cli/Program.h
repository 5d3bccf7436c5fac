// Runs a program with arguments, its standard output and error captured to files.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Program {
    pid_t Pid = -1;
    std::string OutFile, ErrFile;

    static Program Start(const std::string &Path, const std::vector<std::string> &Args, const std::string &Folder) {
        Program P;
        P.OutFile = Folder + "/stdout.txt";
        P.ErrFile = Folder + "/stderr.txt";
        std::vector<std::string> Line{Path};
        Line.insert(Line.end(), Args.begin(), Args.end());
        P.Pid = ::fork();
        if (P.Pid == 0) {
            const int Out = ::open(P.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int Err = ::open(P.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int Null = ::open("/dev/null", O_RDONLY);
            ::dup2(Out, 1);
            ::dup2(Err, 2);
            ::dup2(Null, 0);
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
