#include "RunFileClash.h"

#include "OutputCollisions.h"

std::string RunFileClash(const std::string &Option, const std::string &Path,
                         const std::vector<std::string> &Files) {
    // The run's file is judged as one more output over every file named: by identity and by
    // the names as their folders compare them (case folded where a folder folds case).
    std::vector<TPlannedOutput> Planned;
    for (const std::string &File : Files)
        if (File != "-") Planned.push_back({File, "", ""});
    Planned.push_back({Path, Path, Option});
    for (const TCollision &C : FindCollisions(Planned))
        if (C.Index + 1 == Planned.size() && C.Kind == TCollisionKind::OverwritesSource)
            return Option + " " + Path + " would be " + Planned[C.Others.front()].Source +
                   ", a source or output of this run";
    return "";
}
