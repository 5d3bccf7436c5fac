/*
 * Walks a finished plan and prints a tab-separated line for each refusal, skipped job and job to
 * run, in that order. Jobs to run are first checked against the outputs on disk and the claims of
 * other runs. The verdicts are tallied by name, and both the closing count and the exit status
 * come from that tally.
 */
#include "DryRun.h"

#include <sys/stat.h>

#include <map>

#include "ExitStatus.h"
#include "OutputCheck.h"
#include "Progress.h"
#include "WriterClaim.h"

namespace {

void Say(std::ostream &Out, const char *What, const std::string &Source, const std::string &Output,
         const std::string &Why) {
    Out << What << '\t' << Printable(Source) << '\t' << Printable(Output) << '\t' << Printable(Why) << '\n';
}

}  // namespace

int ShowDryRun(const Plan &P, const ConverterOptions &O, unsigned Jobs, std::ostream &Out,
               std::ostream &Err) {
    std::map<std::string, std::size_t> Count;
    for (const Refusal &R : P.Refused) {
        const char *What = R.Temporary ? "retry" : "refuse";  // retry: may pass later (EIO, ESTALE...)
        Say(Out, What, R.Label, "", R.Message);
        ++Count[What];
    }
    for (const Job &J : P.Skipped) {
        Say(Out, "skip", J.Label, J.Output, "a finished output of these settings exists");
        ++Count["skip"];
    }
    for (const Job &J : P.Jobs) {
        struct stat Info {};
        const bool Exists = J.Output != "-" && ::stat(J.Output.c_str(), &Info) == 0;
        const char *What = "convert";
        std::string Why;
        // Asked first, because an output that another run holds is busy whatever lies there now.
        if (J.Output != "-" && WriterClaim::HeldByOther(J.Output)) {
            What = "busy", Why = "another run is writing " + J.Output + " now";
        } else if (Exists && O.SkipExisting) {
            // The frame count is that of a track cut from an image; 0 stands for a whole file.
            What = "again", Why = WhyNotDone(J.Output, J.Source, O, J.Track ? J.Track->Frames : 0);
        } else if (Exists) {
            What = "replace", Why = "--force";
        }
        Say(Out, What, J.Label, J.Output, Why);
        ++Count[What];
    }
    std::string Counts;
    // The map is sorted by name, so the counts come out alphabetically, as in "2 convert, 1 skip".
    for (const auto &[What, N] : Count)
        Counts += (Counts.empty() ? "" : ", ") + std::to_string(N) + " " + What;
    Err << "brisola-cli: dry run of share " << O.Shard.Text() << ": "
        << (Counts.empty() ? "no inputs" : Counts) << "; " << Jobs << (Jobs == 1 ? " job" : " jobs")
        << "; nothing was written\n";
    // As the run would end: what may pass later (busy, retry) over what will not.
    if (Count.count("busy") || Count.count("retry")) return ExitTemporary;
    // One refusal beside one retry has already returned ExitTemporary; only refusals without
    // either give ExitError.
    return Count.count("refuse") ? ExitError : ExitSuccess;
}
