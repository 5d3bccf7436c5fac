// One writer per output at a time, across runs and machines. Before it encodes, a run claims
// the output: it locks "<output>.writer.lock" (an open-file-description lock, seen by other
// machines on a network file system too) and holds it until the output is in place or given
// up. A claim held by another living run makes the source busy: it is tried again later
// rather than encoded twice. A claim whose holder died is taken over; the lock file of a dead
// holder is also removed by the next run's clean-up of dead writers' parts.
#pragma once

#include <string>

class WriterClaim {
public:
    enum State {
        Taken,     // this run writes the output
        Busy,      // another living run does
        Unchecked  // the folder keeps no locks or refuses the lock file: nobody can tell
    };
    explicit WriterClaim(const std::string &Output);
    ~WriterClaim();
    WriterClaim(const WriterClaim &) = delete;
    WriterClaim &operator=(const WriterClaim &) = delete;

    // Whether a living run holds the claim of Output now; looks without creating anything.
    static bool HeldByOther(const std::string &Output);

    State Result() const { return FState; }
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
    State FState = Unchecked;
    int FFd = -1;
};
