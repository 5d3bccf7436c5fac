#include "Batch.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "Console.h"

namespace {

// Warnings are the same for many files; each is shown once.
class Warnings {
public:
    Warnings(ProgressBoard &Board, bool Quiet) : FBoard(Board), FQuiet(Quiet) {}
    void Show(const std::string &Text) {
        if (!FQuiet && FShown.insert(Text).second) FBoard.Message("brisola-cli: warning: " + Text);
    }

private:
    ProgressBoard &FBoard;
    bool FQuiet;
    std::set<std::string> FShown;
};

bool Failed(const FileResult &R) { return R.Kind == FileResult::Failed; }

void Report(ProgressBoard &Board, const Job &J, const FileResult &R) {
    if (Failed(R)) Board.Message("brisola-cli: " + J.Label + ": " + R.Message);
}

BatchResult OneAfterAnother(const std::vector<Job> &Jobs, const ConverterOptions &O, ProgressBoard &Board,
                            const std::function<bool()> &Interrupted, const FileEnded &Ended) {
    BatchResult Batch;
    Batch.Files.assign(Jobs.size(), {FileResult::Stopped, "", 0});
    Warnings Warn(Board, O.Quiet);
    for (std::size_t i = 0; i < Jobs.size(); ++i) {
        if (Interrupted()) return Batch.Stopped = true, Batch;
        Board.Start(i, Jobs[i].Label);
        FileEvents Events;
        Events.Progress = [&](int Percent) { Board.Update(i, Percent); };
        Events.Interrupted = Interrupted;
        Events.Warning = [&](const std::string &Text) { Warn.Show(Text); };
        if (O.Verbose) Events.Detail = [&](const std::string &Text) { Board.Message(Text); };
        Batch.Files[i] = ConvertFile(Jobs[i], O, Events);
        Board.Finish(i, Batch.Files[i].Kind == FileResult::Done);
        Report(Board, Jobs[i], Batch.Files[i]);
        if (Ended) Ended(i, Batch.Files[i]);
        if (Batch.Files[i].Kind == FileResult::Stopped) return Batch.Stopped = true, Batch;
        if (Failed(Batch.Files[i]) && O.StopOnError) return Batch;
    }
    return Batch;
}

// A worker tells its parent, one line each: "P <percent>", "W <warning>", "D <detail>", and last
// "R <kind> <seconds> <wall seconds> <bytes> <message>".
void Say(int Fd, char Kind, const std::string &Text) {
    std::string Line = std::string(1, Kind) + " " + Text;
    for (char &C : Line)
        if (C == '\n') C = ' ';
    Line += '\n';
    for (std::size_t Done = 0; Done < Line.size();) {
        const ssize_t Put = ::write(Fd, Line.data() + Done, Line.size() - Done);
        if (Put < 0 && errno == EINTR) continue;
        if (Put <= 0) return;  // the parent is gone; the file still finishes
        Done += static_cast<std::size_t>(Put);
    }
}

// SIGTERM held back from fork until the worker has its handler, so that an early stop is a stop.
class HeldTerm {
public:
    HeldTerm() {
        sigset_t Term;
        sigemptyset(&Term);
        sigaddset(&Term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &Term, &FOld);
    }
    ~HeldTerm() { ::sigprocmask(SIG_SETMASK, &FOld, nullptr); }
    HeldTerm(const HeldTerm &) = delete;
    HeldTerm &operator=(const HeldTerm &) = delete;

private:
    sigset_t FOld;
};

[[noreturn]] void Work(const Job &J, const ConverterOptions &O, int Fd,
                       const std::function<bool()> &Interrupted, std::optional<HeldTerm> &Held) {
    // The parent stops its workers with SIGTERM, whatever the program that runs the batch caught.
    CatchInterrupt();
    std::signal(SIGPIPE, SIG_IGN);  // a parent gone is no reason to leave the output half done
    Held.reset();
    FileEvents Events;
    // Every chunk reports; the parent needs to hear of each new percentage only.
    Events.Progress = [&, Told = -1](int Percent) mutable {
        if (Percent != Told) Say(Fd, 'P', std::to_string(Told = Percent));
    };
    Events.Interrupted = [&] { return InterruptRequested() || Interrupted(); };
    Events.Warning = [&](const std::string &Text) { Say(Fd, 'W', Text); };
    if (O.Verbose) Events.Detail = [&](const std::string &Text) { Say(Fd, 'D', Text); };
    const FileResult R = ConvertFile(J, O, Events);
    char Figures[96];
    std::snprintf(Figures, sizeof Figures, "%d %.17g %.17g %llu", static_cast<int>(R.Kind), R.Seconds, R.Wall,
                  static_cast<unsigned long long>(R.Bytes));
    Say(Fd, 'R', std::string(Figures) + " " + R.Message);
    ::_exit(0);
}

struct Worker {
    std::size_t Index;
    pid_t Pid;
    int Fd;
    std::string Pending;  // a line not yet complete
    bool Reported = false;
};

class Pool {
public:
    Pool(const std::vector<Job> &Jobs, const ConverterOptions &O, ProgressBoard &Board,
         const std::function<bool()> &Interrupted, const FileEnded &Ended)
        : FJobs(Jobs), FO(O), FBoard(Board), FInterrupted(Interrupted), FEnded(Ended), FWarn(Board, O.Quiet) {
        FBatch.Files.assign(Jobs.size(), {FileResult::Stopped, "", 0});
    }

    BatchResult Run(unsigned Size) {
        std::size_t Next = 0;
        bool Ending = false;
        while (Next < FJobs.size() || !FWorkers.empty()) {
            if (!Ending && FInterrupted()) {
                Ending = FBatch.Stopped = true;
                for (const Worker &W : FWorkers) ::kill(W.Pid, SIGTERM);
            }
            if (!Ending && FStopOnErrorSeen) {
                Ending = true;
                for (const Worker &W : FWorkers) ::kill(W.Pid, SIGTERM);
            }
            while (!Ending && Next < FJobs.size() && FWorkers.size() < Size) Start(Next++);
            if (FWorkers.empty()) break;
            Wait();
        }
        return FBatch;
    }

private:
    void Start(std::size_t Index) {
        int Pipe[2];
        if (::pipe(Pipe) != 0)
            throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
        std::cout.flush();
        std::cerr.flush();
        std::optional<HeldTerm> Held(std::in_place);
        const pid_t Parent = ::getpid();
        const pid_t Pid = ::fork();
        if (Pid < 0) throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
        if (Pid == 0) {
            // A parent that dies stops its workers as a Ctrl-C would, their outputs not kept.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != Parent) ::raise(SIGTERM);
            ::close(Pipe[0]);
            for (const Worker &W : FWorkers) ::close(W.Fd);
            Work(FJobs[Index], FO, Pipe[1], FInterrupted, Held);
        }
        Held.reset();
        ::close(Pipe[1]);
        FWorkers.push_back({Index, Pid, Pipe[0], "", false});
        FBoard.Start(Index, FJobs[Index].Label);
    }

    void Wait() {
        std::vector<pollfd> Fds;
        for (const Worker &W : FWorkers) Fds.push_back({W.Fd, POLLIN, 0});
        if (::poll(Fds.data(), Fds.size(), 100) <= 0) return;  // a signal or the time: look at the flag
        for (std::size_t k = Fds.size(); k-- > 0;)
            if (Fds[k].revents != 0) Read(k);
    }

    void Read(std::size_t k) {
        Worker &W = FWorkers[k];
        char Buffer[4096];
        const ssize_t Got = ::read(W.Fd, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR) return;
        if (Got > 0) {
            W.Pending.append(Buffer, static_cast<std::size_t>(Got));
            for (std::size_t End; (End = W.Pending.find('\n')) != std::string::npos;) {
                Handle(W, W.Pending.substr(0, End));
                W.Pending.erase(0, End + 1);
            }
            return;
        }
        End(k);
    }

    void Handle(Worker &W, const std::string &Line) {
        if (Line.size() < 2) return;
        const std::string Text = Line.substr(2);
        switch (Line[0]) {
            case 'P':
                FBoard.Update(W.Index, std::atoi(Text.c_str()));
                break;
            case 'W':
                FWarn.Show(Text);
                break;
            case 'D':
                FBoard.Message(Text);
                break;
            case 'R': {
                FileResult &R = FBatch.Files[W.Index];
                char *After = nullptr;
                R.Kind = static_cast<FileResult::Outcome>(std::strtol(Text.c_str(), &After, 10));
                R.Seconds = std::strtod(After, &After);
                R.Wall = std::strtod(After, &After);
                R.Bytes = std::strtoull(After, &After, 10);
                R.Message = *After == ' ' ? std::string(After + 1) : std::string();
                W.Reported = true;
                break;
            }
            default:
                break;
        }
    }

    void End(std::size_t k) {
        Worker W = std::move(FWorkers[k]);
        FWorkers.erase(FWorkers.begin() + static_cast<std::ptrdiff_t>(k));
        ::close(W.Fd);
        int Status = 0;
        while (::waitpid(W.Pid, &Status, 0) < 0 && errno == EINTR) {
        }
        FileResult &R = FBatch.Files[W.Index];
        if (!W.Reported) {
            R.Kind = FileResult::Failed;
            R.Message = WIFSIGNALED(Status) ? "the worker ended by signal " + std::to_string(WTERMSIG(Status))
                                            : "the worker ended without a result";
        }
        FBoard.Finish(W.Index, R.Kind == FileResult::Done);
        Report(FBoard, FJobs[W.Index], R);
        if (FEnded) FEnded(W.Index, R);
        if (R.Kind == FileResult::Stopped && !FStopOnErrorSeen) FBatch.Stopped = true;
        if (Failed(R) && FO.StopOnError) FStopOnErrorSeen = true;
    }

    const std::vector<Job> &FJobs;
    const ConverterOptions &FO;
    ProgressBoard &FBoard;
    const std::function<bool()> &FInterrupted;
    const FileEnded &FEnded;
    Warnings FWarn;
    BatchResult FBatch;
    std::vector<Worker> FWorkers;
    bool FStopOnErrorSeen = false;
};

}  // namespace

BatchResult RunBatch(const std::vector<Job> &Jobs, const ConverterOptions &Options, unsigned Workers,
                     ProgressBoard &Board, const std::function<bool()> &Interrupted, const FileEnded &Ended) {
    if (Workers <= 1 || Jobs.size() <= 1) return OneAfterAnother(Jobs, Options, Board, Interrupted, Ended);
    return Pool(Jobs, Options, Board, Interrupted, Ended).Run(Workers);
}
