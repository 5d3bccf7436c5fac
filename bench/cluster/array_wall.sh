#!/usr/bin/env bash
# The wall time of the Slurm job array of docs/cluster.md against one brisola-cli run on the
# same machine, over the 40 files of the cluster test (tests/cluster/make_tree.py), on a
# one-node cluster started here as the test does (root, Slurm and munge installed). Prints the
# best of ROUNDS (default 3) for: one run with -j 1, one run with -j 4, and the array of 4 tasks
# of 1 CPU each, from sbatch to the last task's end (the array polled every 0.1 s). LONG: the
# seconds of the tree's one long file (default 90, as in the test; 2 makes all files alike).
# usage: bench/cluster/array_wall.sh BUILD_DIR [ROUNDS] [LONG]
set -euo pipefail
build=$(cd "$1" && pwd) rounds=${2:-3} long=${3:-90}
src=$(cd "$(dirname "$0")/../.." && pwd)
here=$src/tests/cluster
cli=$build/bin/brisola-cli
. "$here/slurm_cluster.sh"
slurm_cluster_start array_wall
python3 "$here/make_tree.py" "$work/tree" "$long"
now() { python3 -c 'import time; print(time.monotonic())'; }
best() { python3 -c 'import sys; print("%.2f" % min(map(float, sys.argv[1:])))' "$@"; }
clean() { find "$work/tree" -name '*.mp3' -delete; rm -f "$work"/*.jsonl; }

one1=() one4=() array=()
for _ in $(seq "$rounds"); do
  clean; t=$(now); "$cli" -q -j 1 --files-from "$work/tree/list"; one1+=("$(python3 -c "import time; print(time.monotonic() - $t)")")
  clean; t=$(now); "$cli" -q -j 4 --files-from "$work/tree/list"; one4+=("$(python3 -c "import time; print(time.monotonic() - $t)")")
  clean; t=$(now)
  job=$(BRISOLA_CLI=$cli sbatch --parsable --array=1-4 --cpus-per-task=1 --chdir="$work/jobs" \
    --output="$work/log/task-%A_%a.log" "$src/packaging/slurm/brisola-array.sbatch" "$work/tree/list" "$work/r.jsonl")
  wait_for 240 finished "$job" || fail "the array did not end"
  array+=("$(python3 -c "import time; print(time.monotonic() - $t)")")
  [ "$(grep -c '"status":"done"' "$work/r.jsonl")" = 40 ] || fail "the array did not convert the 40 files"
done
audio=$(python3 -c 'import json, sys; print("%.1f" % sum(json.loads(l)["seconds"] for l in open(sys.argv[1])))' "$work/r.jsonl")
echo "40 files ($audio s of audio), $(nproc) CPUs, best of $rounds:"
echo "  brisola-cli -j 1, one run:           $(best "${one1[@]}") s"
echo "  brisola-cli -j 4, one run:           $(best "${one4[@]}") s"
echo "  Slurm array, 4 tasks x 1 CPU (-j 1): $(best "${array[@]}") s"
