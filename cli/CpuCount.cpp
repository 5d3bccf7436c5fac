/*
 * Works out how many CPUs this process may use, as the smaller of its affinity and its control
 * groups' CPU quotas. UsableCpus() gathers the system's values and hands them to the overload with
 * parameters, which reads each membership line and picks the version 2 or version 1 reader.
 * LowestUpwards applies that reader to the group and its ancestors, because a quota on a parent
 * limits its children too.
 */
#include "CpuCount.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty line, which both quota readers turn into no quota.
std::string FirstLine(const fs::path &File) {
    std::ifstream In(File);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

// CPUs a quota of Quota microseconds per Period gives, rounded up; none for no quota.
std::optional<unsigned> FromQuota(double Quota, double Period) {
    // Version 1 writes -1 for no quota, which ends here. Otherwise 150000 per 100000 gives 1.5,
    // rounded up to 2, and 50000 per 100000 gives 1.
    if (Quota <= 0 || Period <= 0) return std::nullopt;
    return static_cast<unsigned>(std::max(1.0, std::ceil(Quota / Period)));
}

// The lowest quota from Group up to the root of a hierarchy.
template <typename Read>
std::optional<unsigned> LowestUpwards(const fs::path &Root, const std::string &Group, Read QuotaOf) {
    std::optional<unsigned> Lowest;
    // For "/a/b" this visits Root/a/b, Root/a and Root itself. relative_path drops the leading
    // slash; joined with it, the group's path would replace Root.
    for (fs::path P = fs::path(Group).lexically_normal();; P = P.parent_path()) {
        const fs::path Folder = Root / P.relative_path();
        if (const auto Cpus = QuotaOf(Folder); Cpus && (!Lowest || *Cpus < *Lowest)) Lowest = Cpus;
        if (P == P.parent_path() || P.relative_path().empty()) break;
    }
    return Lowest;
}

std::optional<unsigned> Version2(const fs::path &Folder) {
    std::istringstream In(FirstLine(Folder / "cpu.max"));
    std::string Quota;
    double Period = 0;
    if (!(In >> Quota >> Period) || Quota == "max") return std::nullopt;
    try {
        return FromQuota(std::stod(Quota), Period);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<unsigned> Version1(const fs::path &Folder) {
    try {
        // An empty or unreadable number makes std::stod throw, which counts as no quota.
        return FromQuota(std::stod(FirstLine(Folder / "cpu.cfs_quota_us")),
                         std::stod(FirstLine(Folder / "cpu.cfs_period_us")));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace

unsigned UsableCpus(const std::string &Root, const std::string &Membership, unsigned Affinity) {
    unsigned Cpus = std::max(1u, Affinity);
    std::istringstream Lines(Membership);
    for (std::string Line; std::getline(Lines, Line);) {
        // "0::/path" (v2) or "4:cpu,cpuacct:/path" (v1).
        const auto First = Line.find(':'), Second = Line.find(':', First + 1);
        // Only the first two colons split the line, so a group path may contain more of them.
        if (First == std::string::npos || Second == std::string::npos) continue;
        const std::string Controllers = Line.substr(First + 1, Second - First - 1),
                          Group = Line.substr(Second + 1);
        std::optional<unsigned> Quota;
        if (Line.compare(0, First, "0") == 0 && Controllers.empty()) {
            Quota = LowestUpwards(Root, Group, Version2);
        } else {
            std::istringstream Names(Controllers);
            bool HasCpu = false;
            for (std::string Name; std::getline(Names, Name, ',');) HasCpu |= Name == "cpu";
            if (!HasCpu) continue;
            // The folder may carry the full controller list or a shorter name; the first that
            // exists is used.
            for (const std::string &Mount : {Controllers, std::string("cpu"), std::string("cpu,cpuacct")})
                if (fs::exists(fs::path(Root) / Mount)) {
                    Quota = LowestUpwards(fs::path(Root) / Mount, Group, Version1);
                    break;
                }
        }
        // A quota can only lower the count: affinity 8 with a quota of 2.5 CPUs gives 3, while a
        // quota of 16 leaves 8.
        if (Quota) Cpus = std::min(Cpus, *Quota);
    }
    return Cpus;
}

unsigned UsableCpus() {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    unsigned Affinity = 0;
    if (::sched_getaffinity(0, sizeof Set, &Set) == 0) Affinity = static_cast<unsigned>(CPU_COUNT(&Set));
    // Reached when the affinity call fails, for instance when the system's CPU mask is larger than
    // cpu_set_t; the CPUs online stand in, or 1.
    if (Affinity == 0) {
        const long Online = ::sysconf(_SC_NPROCESSORS_ONLN);
        Affinity = Online > 0 ? static_cast<unsigned>(Online) : 1;
    }
    std::ifstream In("/proc/self/cgroup");
    std::stringstream Membership;
    // If the membership file cannot be read the text stays empty, and the affinity alone decides.
    Membership << In.rdbuf();
    return UsableCpus("/sys/fs/cgroup", Membership.str(), Affinity);
}
