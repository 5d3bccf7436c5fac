/*
 * Carries one converter run from the parsed options to an exit status. RunConverter makes the
 * plan, settles which existing outputs may stay, refuses clashing output names, runs the batch,
 * then writes totals, playlist and failure lists. The helpers before it each handle one such step
 * on the plan or on the batch's results. A position in P.Jobs is the key shared by Batch.Files,
 * Reported and AlbumResults, so the job list must not change once the batch is being set up.
 * Result lines reach the report while the batch runs, through the Ended callback; the exit status
 * is worked out from the results afterwards.
 */
#include "Converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>

#include "AlbumGain.h"
#include "Batch.h"
#include "CpuCount.h"
#include "DryRun.h"
#include "OutputCheck.h"
#include "PartLock.h"
#include "Plan.h"
#include "Playlist.h"
#include "Report.h"
#include "RunFileClash.h"
#include "Summary.h"

unsigned DefaultJobs() { return UsableCpus(); }

namespace {

// Gives the status word of a report line. A failure splits in two: Temporary set gives "retry",
// otherwise "failed", the same split RunConverter makes for refused files.
const char *StatusOf(const FileResult &R) {
    switch (R.Kind) {
        case FileResult::Done:
            return "done";
        case FileResult::Skipped:
            return "skipped";
        case FileResult::Failed:
            return R.Temporary ? "retry" : "failed";
        case FileResult::Busy:
            return "busy";
        default:
            return "stopped";
    }
}

// "N files <what>: a, b, c".
void ListFiles(std::ostream &Err, const std::vector<std::string> &Files, const char *What) {
    if (Files.empty()) return;
    std::string List;
    for (const std::string &F : Files) List += (List.empty() ? "" : ", ") + Printable(F);
    Err << "brisola-cli: " << Files.size() << (Files.size() == 1 ? " file " : " files ") << What << ": "
        << List << '\n';
}

// The parts of these outputs that dead writers left (a killed run, a node gone).
void RemoveLeftovers(const Plan &P, ProgressBoard &Board, bool Quiet) {
    std::vector<std::string> Outputs, Sources;
    for (const auto *Jobs : {&P.Jobs, &P.Skipped})
        for (const Job &J : *Jobs) {
            Sources.push_back(J.Source);
            // "-" stands for standard output, so there is no file name whose leftover parts could
            // be looked for; its source is still listed.
            if (J.Output != "-") Outputs.push_back(J.Output);
        }
    for (const Refusal &R : P.Refused) Sources.push_back(R.Label);  // a file refused is still given
    for (const std::string &Part : RemoveStaleParts(Outputs, Sources))
        if (!Quiet) Board.Message("brisola-cli: removed " + Part + ", left by a run that is gone");
}

// --skip-existing: an output that is not whole, is older than its source or was made with
// other settings is converted again (its worker looks once more and says why).
void KeepOnlyWholeOutputs(Plan &P, const ConverterOptions &O) {
    std::vector<Job> Done;
    // An empty answer from WhyNotDone means the output may stay. Otherwise the job is appended
    // behind those already in P.Jobs, so the order there need not be that of the inputs; Place
    // keeps that. A job without a track passes 0 frames.
    for (Job &J : P.Skipped)
        (WhyNotDone(J.Output, J.Source, O, J.Track ? J.Track->Frames : 0).empty() ? Done : P.Jobs)
            .push_back(std::move(J));
    P.Skipped = std::move(Done);
}

// --playlist: the outputs there are at the end (converted now or, with --skip-existing, before),
// in the order of their inputs.
std::string WriteRunPlaylist(const ConverterOptions &Options, const Plan &P, const BatchResult &Batch,
                             ProgressBoard &Board) {
    std::vector<const Job *> Listed;
    // Batch.Files is empty when the batch was not run at all, so both sizes bound the loop.
    for (std::size_t i = 0; i < Batch.Files.size() && i < P.Jobs.size(); ++i)
        if (Batch.Files[i].Kind == FileResult::Done || Batch.Files[i].Kind == FileResult::Skipped)
            Listed.push_back(&P.Jobs[i]);
    for (const Job &J : P.Skipped) Listed.push_back(&J);
    // Converted and skipped jobs were gathered one list after the other, so Place has to restore
    // the input order: jobs at places 0 and 2 with a skipped one at place 1 come in as 0, 2, 1 and
    // leave as 0, 1, 2.
    std::stable_sort(Listed.begin(), Listed.end(),
                     [](const Job *A, const Job *B) { return A->Place < B->Place; });
    std::vector<std::string> Outputs;
    for (const Job *J : Listed) Outputs.push_back(J->Output);
    const TPlaylist List = MakePlaylist(Options.Playlist, Outputs);
    for (const std::string &Name : List.Unlisted)
        Board.Message("brisola-cli: warning: " + Printable(Name) +
                      " is left out of the playlist: a line of it cannot hold a name with a line break");
    // A failure to write becomes the returned text instead of ending the run, so the caller can
    // still print its lists and choose the exit status; empty text means success.
    try {
        WritePlaylist(Options.Playlist, List.Text);
    } catch (const std::exception &E) {
        return E.what();
    }
    return "";
}

// Standard output that is a source (`-o - s.wav >> s.wav`) would have the MP3 written into it.
std::string StandardOutputClash(const Plan &P) {
    const auto Writes = [](const Job &J) { return J.Output == "-"; };
    struct stat Out {};
    // Without a job that writes to "-", or when descriptor 1 cannot be examined, there is nothing
    // to compare and the sources are not looked at.
    if (std::none_of(P.Jobs.begin(), P.Jobs.end(), Writes) || ::fstat(STDOUT_FILENO, &Out) != 0) return "";
    for (const auto *Jobs : {&P.Jobs, &P.Skipped})
        for (const Job &J : *Jobs) {
            const bool Piped = J.Label == "standard input";  // its source is a copy of it
            struct stat In {};
            // Device and inode together identify a file, so a source reached by another path or a
            // link is recognised as well. A source that cannot be examined is passed over here.
            if ((Piped ? ::fstat(STDIN_FILENO, &In) : ::stat(J.Source.c_str(), &In)) == 0 &&
                In.st_dev == Out.st_dev && In.st_ino == Out.st_ino)
                return "standard output is " + (Piped ? std::string("standard input") : J.Source) +
                       ", a source of this run";
        }
    return "";
}

}  // namespace

int RunConverter(const ConverterOptions &Given, ConverterConsole &Console) {
    // With Summary set, Files names reports to read, not sources to convert, so this returns
    // before a plan is made.
    if (Given.Summary) return WriteSummary(ReadStanding(Given.Files), Given.Json, Console.Out);
    ConverterOptions Options = Given;
    if (!Given.RetryFrom.empty()) {
        // Sources to try again are added behind the files given on the command line. Finding none
        // is only a notice: the run goes on with whatever files were given.
        std::vector<std::string> Again = SourcesToRetry(ReadStanding(Given.RetryFrom));
        if (Again.empty() && !Given.Quiet)
            Console.Err << "brisola-cli: the reports name nothing to try again\n";
        Options.Files.insert(Options.Files.end(), std::make_move_iterator(Again.begin()),
                             std::make_move_iterator(Again.end()));
    }
    // Taken before planning, so the wall time shown in the total includes the plan and its checks,
    // not just the converting.
    const auto Began = std::chrono::steady_clock::now();
    // Console.Interrupted may be left unset, and calling an empty std::function throws; this
    // wrapper can be called in either case and then answers false.
    const std::function<bool()> Interrupted = [&] { return Console.Interrupted && Console.Interrupted(); };
    const ReportOrigin Origin = ThisOrigin(Options.Shard, [](const char *Name) { return std::getenv(Name); });
    Plan P = MakePlan(Options);
    // Must come before the board, Reported and Albums are built, since it can lengthen P.Jobs and
    // they take their size or contents from it.
    KeepOnlyWholeOutputs(P, Options);
    // The playlist and the report are checked against the plan before either is opened.
    const std::vector<std::string> &Named = P.Touched;
    // Each entry is empty when its option is not given or nothing clashes; the first one with text
    // ends the run before a file is converted.
    for (const std::string &Why :
         {Options.Playlist.empty() ? std::string() : PlaylistRefusal(Options.Playlist, Named),
          Options.Report.empty() ? std::string()
                                 : RunFileClash("--report", ReportPath(Options.Report, Origin), Named),
          StandardOutputClash(P)})
        if (!Why.empty()) {
            Console.Err << "brisola-cli: " << Why << '\n';
            return ExitUsage;
        }
    if (!Options.Quiet)
        for (const std::string &W : P.Warnings)
            Console.Err << "brisola-cli: warning: " << Printable(W) << '\n';
    // A dry run passes no report name, whatever was asked for.
    RunReport Report(Options.DryRun ? std::string() : Options.Report, Origin);
    // Returns ahead of RemoveLeftovers and the batch, so a dry run does not reach the removal of
    // old parts or the converting.
    if (Options.DryRun)
        return ShowDryRun(P, Options, Options.Jobs ? Options.Jobs : DefaultJobs(), Console.Out, Console.Err);
    ProgressBoard Board(Console.Out, Console.Err, Console.Terminal, Options.Quiet, P.Jobs.size(),
                        Console.Width);
    for (const Refusal &R : P.Refused) {
        Board.Message("brisola-cli: " + R.Label + ": " + R.Message);
        Report.Add({R.Label, "", R.Temporary ? "retry" : "failed", R.Message});
    }
    for (const Job &J : P.Skipped) Report.Add({J.Label, J.Output, "skipped", "the output exists"});
    // Done before the batch starts, while this run has not yet begun any part of its own.
    RemoveLeftovers(P, Board, Options.Quiet);

    std::vector<std::string> Failures, Retries;  // for good; may pass when run again
    for (const Refusal &R : P.Refused) (R.Temporary ? Retries : Failures).push_back(R.Label);
    // Marks the jobs that already have their report line; those still unmarked after the batch get
    // a "not begun" line, so each job is accounted for.
    std::vector<bool> Reported(P.Jobs.size());
    const auto ReportFile = [&](std::size_t i, const FileResult &R) {
        Reported[i] = true;
        // Bytes are passed on for a finished file only; other outcomes report 0.
        Report.Add({P.Jobs[i].Label, P.Jobs[i].Output, StatusOf(R), R.Message, R.Seconds,
                    R.Kind == FileResult::Done ? R.Bytes : 0, R.Wall});
    };
    // With album values a file is done when its album is: its line waits for the album's tags.
    AlbumGains Albums(P.Jobs, P.Refused);
    // Results as they stand after the album step, which may turn a converted file into a failed
    // one. They are kept apart because Ended runs inside RunBatch, before Batch has been assigned,
    // and are copied over the batch's own results later.
    std::map<std::size_t, FileResult> AlbumResults;
    const auto AlbumEnded = [&](const std::vector<AlbumFile> &Files) {
        for (const auto &[i, R, TagFailed] : Files) {
            // RunBatch has already shown a failed conversion on the board, so only a failure of
            // the tags still needs its message.
            if (TagFailed) Board.Message("brisola-cli: " + P.Jobs[i].Label + ": " + R.Message);
            ReportFile(i, R);
            AlbumResults[i] = R;
        }
    };
    const auto Warn = [&](const std::string &Text) {
        if (!Options.Quiet) Board.Message("brisola-cli: warning: " + Text);
    };
    const auto Detail = [&](const std::string &Text) {
        if (Options.Verbose) Board.Message(Text);
    };
    // RunBatch calls this in the parent process, from its own loop and also when workers are used,
    // so the state captured here needs no lock.
    const FileEnded Ended = [&](std::size_t i, const FileResult &R) {
        if (Options.ReplayGain != ReplayGainMode::Album) return ReportFile(i, R);
        AlbumEnded(Albums.Ended(i, R, Warn, Detail));
    };
    BatchResult Batch;
    // With StopOnError a refused file already counts as the error, so no job is begun. Batch then
    // stays empty and not Stopped, and the refusals in Failures or Retries decide the exit status.
    if (P.Refused.empty() || !Options.StopOnError) {
        const unsigned Workers = Options.Jobs ? Options.Jobs : DefaultJobs();
        Batch = RunBatch(P.Jobs, Options, Workers, Board, Interrupted, Ended);
    }
    // Asked for after the batch, when no further file can complete an album, and before the copy
    // below, so that these results reach the counts too.
    const auto Unfinished = Albums.Unfinished();
    if (!Unfinished.empty())
        Warn("the run ended before every file of an album; their album ReplayGain values are not written");
    AlbumEnded(Unfinished);
    for (const auto &[i, R] : AlbumResults)
        if (i < Batch.Files.size()) Batch.Files[i] = R;
    for (std::size_t i = 0; i < P.Jobs.size(); ++i)
        if (!Reported[i]) Report.Add({P.Jobs[i].Label, P.Jobs[i].Output, "stopped", "not begun"});

    // Starts from the files skipped by the plan; the loop adds those that were found to be done
    // only when their turn came.
    std::size_t Done = 0, Skipped = P.Skipped.size();
    double Audio = 0;
    for (std::size_t i = 0; i < Batch.Files.size(); ++i) {
        const FileResult &R = Batch.Files[i];
        if (R.Kind == FileResult::Done) ++Done, Audio += R.Seconds;
        if (R.Kind == FileResult::Skipped) ++Skipped;
        if (R.Kind == FileResult::Failed && !R.Temporary) Failures.push_back(P.Jobs[i].Label);
        if (R.Kind == FileResult::Busy || (R.Kind == FileResult::Failed && R.Temporary))
            Retries.push_back(P.Jobs[i].Label);
    }
    // A stop outranks other outcomes: no total, playlist or failure list follows, even if some
    // files failed. Files left behind come from two places, the batch as a whole and each file's
    // own result.
    if (Batch.Stopped) {
        std::vector<std::string> Left = Batch.Left;
        for (const FileResult &R : Batch.Files) Left.insert(Left.end(), R.Left.begin(), R.Left.end());
        Console.Err << "brisola-cli: stopped; " << Done << " of " << P.Jobs.size() << " files converted, ";
        if (Left.empty()) Console.Err << "nothing incomplete was kept\n";
        // Writes one sentence piece by piece: for a and b it gives "2 incomplete files could not
        // be removed: a, b" and the line end after the last name.
        for (std::size_t i = 0; i < Left.size(); ++i)
            Console.Err << (i == 0 ? std::to_string(Left.size()) + " incomplete " +
                                         (Left.size() == 1 ? "file" : "files") + " could not be removed: "
                                   : ", ")
                        << Printable(Left[i]) << (i + 1 == Left.size() ? "\n" : "");
        return ExitStopped;
    }
    const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
    if (Done > 0) Board.Total(Done, Audio, Wall);
    if (Skipped > 0 && !Options.Quiet)
        Board.Message("brisola-cli: " + std::to_string(Skipped) + (Skipped == 1 ? " file" : " files") +
                      " skipped: " + (Skipped == 1 ? "its output exists" : "their outputs exist"));
    // A playlist that cannot be written is said; the files it would list are there.
    const std::string PlaylistFailure =
        Options.Playlist.empty() ? "" : WriteRunPlaylist(Options, P, Batch, Board);
    if (!PlaylistFailure.empty()) Console.Err << "brisola-cli: " << PlaylistFailure << '\n';
    ListFiles(Console.Err, Failures, "not converted");
    ListFiles(Console.Err, Retries, "to be tried again");
    // A report that lacks lines is no account of the run; a later run writes them.
    if (!Report.Failure().empty()) Console.Err << "brisola-cli: " << Report.Failure() << '\n';
    // Temporary trouble is tested first: with one file to retry and one failed for good the status
    // is ExitTemporary, as running again can still achieve something. A playlist failure alone
    // gives FailedExit.
    if (!Retries.empty() || !Report.Failure().empty()) return ExitTemporary;
    if (!Failures.empty() || !PlaylistFailure.empty()) return Options.FailedExit;
    return ExitSuccess;
}
