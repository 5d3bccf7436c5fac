#!/bin/bash
# A Slurm job array that converts one list of audio files into MP3, each task its own share of the
# list; see docs/cluster.md.
#
#   sbatch --array=1-N brisola-array.sbatch LIST REPORT [brisola-cli options...]
#
# LIST: the inputs, one path a line (add -0 for a NUL-separated list), on a file system every
# node sees; REPORT: the JSON-lines report all tasks append to. Each output lies beside its
# source unless the options say otherwise (--output-dir). Submitting the same line again after
# a node died converts only what is missing: finished outputs are skipped, the dead writers'
# temporary files removed.
#SBATCH --job-name=brisola
#SBATCH --array=1-8
#SBATCH --cpus-per-task=8
#SBATCH --output=brisola-%A_%a.log
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=1-N $0 LIST REPORT [brisola-cli options...]" >&2
  exit 2
fi
list=$1 report=$2
shift 2
# The array's range makes the shares. With BRISOLA_SHARES=N the task ids are share numbers of N
# instead, to run some shares again: sbatch --array=3,17 --export=ALL,BRISOLA_SHARES=64 ...
shard=auto
[ -z "${BRISOLA_SHARES:-}" ] || shard=$SLURM_ARRAY_TASK_ID/$BRISOLA_SHARES
# One job per CPU the task was given; BRISOLA_CLI names another converter than the one in PATH.
exec "${BRISOLA_CLI:-brisola-cli}" -j "${SLURM_CPUS_PER_TASK:-1}" --files-from "$list" \
  --shard "$shard" --skip-existing --report "$report" "$@"
