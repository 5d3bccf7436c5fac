// How many CPUs this process may keep busy: those its affinity lets it run on (taskset, a
// container's or Slurm's CPU set), no more than its control group's CPU quota allows
// (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us, in its own group and every one above).
#pragma once

#include <string>

unsigned UsableCpus();

// The same from a given file tree: Root stands for /sys/fs/cgroup, Membership is the text of
// /proc/self/cgroup, Affinity the count of the affinity mask.
unsigned UsableCpus(const std::string &Root, const std::string &Membership, unsigned Affinity);
