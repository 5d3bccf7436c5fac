#include "Batch.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "Console.h"
#include "ExitStatus.h"
#include "HeldSignals.h"
#include "PartLock.h"
#include "TempFile.h"

namespace {

// Whether workers run, whose parent ends them itself on a second Ctrl-C.
volatile std::sig_atomic_t PoolRunning = 0, BatchEnded = 0;

// Temporary files of these outputs still in their folders.
std::vector<std::string> RemainingParts(const std::vector<std::string> &Outputs) {
    std::vector<std::string> Found;
    for (const std::string &Output : Outputs) {
        const std::filesystem::path P(Output);
        const std::string Folder = P.has_parent_path() ? P.parent_path().string() : ".";
        const std::string Stem = P.filename().string() + ".";
        DIR *D = ::opendir(Folder.c_str());
        if (!D) continue;
        while (const dirent *E = ::readdir(D)) {
            const std::string Name = E->d_name;
            if (Name.rfind(Stem, 0) == 0 && IsWorkFile(Name) && Name.size() > 5 &&
                Name.compare(Name.size() - 5, 5, ".part") == 0)
                Found.push_back((std::filesystem::path(Folder) / Name).string());
        }
        ::closedir(D);
    }
    return Found;
}

void WriteRaw(const char *Text) {
    for (std::size_t Left = std::strlen(Text); Left > 0;) {
        const ssize_t Put = ::write(STDERR_FILENO, Text, Left);
        if (Put <= 0) return;
        Text += Put;
        Left -= static_cast<std::size_t>(Put);
    }
}

// A name as the terminal should show it: control characters as octal escapes.
void WriteEscaped(const char *Name) {
    char Out[8];
    for (const char *C = Name; *C; ++C) {
        const auto Byte = static_cast<unsigned char>(*C);
        if (Byte >= 0x20 && Byte != 0x7F) {
            Out[0] = *C, Out[1] = '\0';
        } else {
            Out[0] = '\\', Out[1] = static_cast<char>('0' + (Byte >> 6)),
            Out[2] = static_cast<char>('0' + ((Byte >> 3) & 7)), Out[3] = static_cast<char>('0' + (Byte & 7)),
            Out[4] = '\0';
        }
        WriteRaw(Out);
    }
}

int LeftShown = 0;

void NameLeft(const char *Path) {
    WriteRaw(LeftShown++ == 0 ? "; incomplete files left: " : ", ");
    WriteEscaped(Path);
}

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
    if (Failed(R) || R.Kind == FileResult::Busy) Board.Message("brisola-cli: " + J.Label + ": " + R.Message);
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

// A worker tells its parent, one line each: "P <percent>", "W <warning>", "D <detail>", "S" when
// it stops on a signal of its own, "L <temporary file it could not remove>",
// "G <loudness figures>" with --replaygain, and last
// "R <kind> <temporary 0|1> <seconds> <wall seconds> <bytes> <message>".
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

[[noreturn]] void Work(const Job &J, const ConverterOptions &O, int Fd,
                       const std::function<bool()> &Interrupted, std::optional<THeldSignals> &Held) {
    // Stopped by the signal that reaches the whole group or by the parent's SIGTERM, whichever
    // comes first; the next ones change nothing.
    CatchInterrupt();
    std::signal(SIGPIPE, SIG_IGN);  // a parent gone is no reason to leave the output half done
    Held.reset();
    FileEvents Events;
    // Every chunk reports; the parent needs to hear of each new percentage only.
    Events.Progress = [&, Told = -1](int Percent) mutable {
        if (Percent != Told) Say(Fd, 'P', std::to_string(Told = Percent));
    };
    // The parent hears that this worker stops on its own, so that it sends no signal of its own.
    Events.Interrupted = [&, Told = false]() mutable {
        const bool Stop = InterruptRequested() || Interrupted();
        if (Stop && !Told) Say(Fd, 'S', ""), Told = true;
        return Stop;
    };
    Events.Warning = [&](const std::string &Text) { Say(Fd, 'W', Text); };
    if (O.Verbose) Events.Detail = [&](const std::string &Text) { Say(Fd, 'D', Text); };
    const FileResult R = ConvertFile(J, O, Events);
    for (const std::string &Left : R.Left) Say(Fd, 'L', Left);
    if (R.Measured) Say(Fd, 'G', LoudnessText(*R.Measured));
    char Figures[96];
    std::snprintf(Figures, sizeof Figures, "%d %d %.17g %.17g %llu", static_cast<int>(R.Kind),
                  static_cast<int>(R.Temporary), R.Seconds, R.Wall, static_cast<unsigned long long>(R.Bytes));
    Say(Fd, 'R', std::string(Figures) + " " + R.Message);
    ::_exit(0);
}

struct Worker {
    std::size_t Index;
    pid_t Pid;
    int Fd;
    std::string Pending;  // a line not yet complete
    bool Reported = false;
    bool Stopping = false;  // it had a signal of its own, or one from the parent
};

// A signal that reaches the whole group reaches the workers too; the parent signals only those
// that have not said by then that they stop.
constexpr auto OwnSignalGrace = std::chrono::milliseconds(200);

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
        std::chrono::steady_clock::time_point StopSeen;
        PoolRunning = 1;
        while (Next < FJobs.size() || !FWorkers.empty()) {
            if (!Ending && FInterrupted()) {
                Ending = FBatch.Stopped = true;
                StopSeen = std::chrono::steady_clock::now();
            }
            if (!Ending && FStopOnErrorSeen) {
                Ending = true;
                for (Worker &W : FWorkers) Signal(W);
            }
            if (FBatch.Stopped && std::chrono::steady_clock::now() - StopSeen >= OwnSignalGrace)
                for (Worker &W : FWorkers) Signal(W);
            if (InterruptRepeated()) {
                EndAtOnce();
                break;
            }
            while (!Ending && Next < FJobs.size() && FWorkers.size() < Size) Start(Next++);
            if (FWorkers.empty()) break;
            Wait();
        }
        PoolRunning = 0;
        return FBatch;
    }

private:
    void Signal(Worker &W) {
        if (W.Stopping) return;
        ::kill(W.Pid, SIGTERM);
        W.Stopping = true;
    }

    // A second Ctrl-C: the workers end now, and their temporary files, whose locks died with
    // them, are removed here; what cannot be removed is named.
    void EndAtOnce() {
        std::vector<std::string> Outputs;
        for (const Worker &W : FWorkers) {
            ::kill(W.Pid, SIGKILL);
            Outputs.push_back(FJobs[W.Index].Output);
        }
        FAtOnce = true;
        while (!FWorkers.empty()) End(0);
        std::vector<std::string> Sources;
        for (const Job &J : FJobs) Sources.push_back(J.Source);
        RemoveStaleParts(Outputs, Sources);
        FBatch.Left = RemainingParts(Outputs);
    }

    void Start(std::size_t Index) {
        int Pipe[2];
        if (::pipe(Pipe) != 0)
            throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
        std::cout.flush();
        std::cerr.flush();
        // Held from fork until the worker has its handler, so that an early stop is a stop.
        std::optional<THeldSignals> Held(std::in_place);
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
            case 'S':
                W.Stopping = true;
                break;
            case 'L':
                FBatch.Files[W.Index].Left.push_back(Text);
                break;
            case 'G':
                FBatch.Files[W.Index].Measured = ParseLoudness(Text);
                break;
            case 'R': {
                FileResult &R = FBatch.Files[W.Index];
                char *After = nullptr;
                R.Kind = static_cast<FileResult::Outcome>(std::strtol(Text.c_str(), &After, 10));
                R.Temporary = std::strtol(After, &After, 10) != 0;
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
        if (!W.Reported && FAtOnce) {
            R = {FileResult::Stopped, "", R.Seconds};
        } else if (!W.Reported) {
            R.Kind = FileResult::Failed;
            R.Message = WIFSIGNALED(Status) ? "the worker ended by signal " + std::to_string(WTERMSIG(Status))
                                            : "the worker ended without a result";
            R.Temporary = !WIFSIGNALED(Status) || IsTemporarySignal(WTERMSIG(Status));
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
    bool FAtOnce = false;  // the workers in hand were ended by the parent
};

}  // namespace

void EndAtOnce() {
    // The pool's loop ends its workers itself; a batch that has ended has nothing left to end
    // and its closing line is on its way.
    if (PoolRunning || BatchEnded) return;
    WriteRaw("\nbrisola-cli: stopped at once");
    if (RemoveTemporariesNow(&NameLeft) == 0) WriteRaw("; nothing incomplete was kept");
    WriteRaw("\n");
    ::_exit(130);
}

BatchResult RunBatch(const std::vector<Job> &Jobs, const ConverterOptions &Options, unsigned Workers,
                     ProgressBoard &Board, const std::function<bool()> &Interrupted, const FileEnded &Ended) {
    BatchResult Result = Workers <= 1 || Jobs.size() <= 1
                             ? OneAfterAnother(Jobs, Options, Board, Interrupted, Ended)
                             : Pool(Jobs, Options, Board, Interrupted, Ended).Run(Workers);
    BatchEnded = 1;
    return Result;
}
