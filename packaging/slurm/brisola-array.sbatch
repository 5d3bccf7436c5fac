#!/bin/bash
# A Slurm job array that converts one list of audio files into MP3, each task its own share of the
# list; see docs/cluster.md.
#
#   sbatch --array=1-N brisola-array.sbatch LIST REPORT [brisola-cli options...]
#
# LIST: the inputs, one path a line (add -0 for a NUL-separated list), on a file system every
# node sees; REPORT: the JSON-lines report the tasks append to ({task} in it gives each task a
# file of its own). Each output lies beside its source unless the options say otherwise
# (--output-dir). Submitting the same line again converts only what is missing: whole outputs
# are skipped, the dead writers' temporary files removed, files another run is writing left to it.
#
# The converter's exit status 75 says that some files may pass later (no space, an I/O error,
# another run writing them): the task tries again after BRISOLA_RETRY_WAIT seconds (60), up to
# BRISOLA_RETRIES times (3), and then puts itself back in the queue, up to BRISOLA_REQUEUES
# times (3). Status 1 (files that fail for good) ends the task as failed: they are in the report.
#SBATCH --job-name=brisola
#SBATCH --array=1-8
#SBATCH --cpus-per-task=8
#SBATCH --output=brisola-%A_%a.log
#SBATCH --requeue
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
convert() {
  "${BRISOLA_CLI:-brisola-cli}" -j "${SLURM_CPUS_PER_TASK:-1}" --files-from "$list" \
    --shard "$shard" --skip-existing --report "$report" "$@"
}
retries=${BRISOLA_RETRIES:-3} pause=${BRISOLA_RETRY_WAIT:-60} requeues=${BRISOLA_REQUEUES:-3}
for ((try = 0; ; try++)); do
  status=0
  convert "$@" || status=$?
  [ "$status" = 75 ] || exit "$status"
  [ "$try" -lt "$retries" ] || break
  echo "brisola-array: some files may pass later; trying again in ${pause} s" >&2
  sleep "$pause"
done
task=${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-}}${SLURM_ARRAY_TASK_ID:+_$SLURM_ARRAY_TASK_ID}
if [ -n "$task" ] && [ "${SLURM_RESTART_COUNT:-0}" -lt "$requeues" ]; then
  echo "brisola-array: some files may still pass later; task $task goes back into the queue" >&2
  scontrol requeue "$task" || true
fi
exit 75
