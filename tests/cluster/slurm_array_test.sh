#!/usr/bin/env bash
# The Slurm job-array recipe on a real one-node cluster of its own: munged, slurmctld and slurmd
# started here on 127.0.0.1 with ports of their own, everything in a temporary folder, stopped
# and removed at the end whatever happens. 40 short WAVE and FLAC files in 4 tasks; then one task killed
# in the middle of a file, as by a node that dies, and the same submission again.
# usage: slurm_array_test.sh BRISOLA_CLI MP3_DECODE_TOOL SOURCE_DIR [WAVE_TO_FLAC]   (exit 77: skipped)
set -euo pipefail
cli=$1 decoder=$2 src=$3 to_flac=${4:-}
here=$src/tests/cluster
. "$here/slurm_cluster.sh"
slurm_cluster_start slurm_array_test

python3 "$here/make_tree.py" "$work/tree" 90 $to_flac
submit() {  # REPORT [sbatch options...]
  local report=$1; shift
  BRISOLA_CLI=$cli sbatch --parsable --cpus-per-task=1 --chdir="$work/jobs" \
    --output="$work/log/task-%A_%a.log" "$@" "$src/packaging/slurm/brisola-array.sbatch" "$work/tree/list" "$report"
}
lines() { python3 "$here/report_lines.py" "$@"; }

# The whole array: every output once, of its source's length; 40 "done" lines, 10 per share.
job=$(submit "$work/first.jsonl" --array=1-4)
wait_for 240 finished "$job" || fail "the array did not end"
python3 "$here/check_outputs.py" "$work/tree" "$decoder" || fail "the array's outputs"
[ "$(lines "$work/first.jsonl" | grep -c '^done ')" = 40 ] || fail "$(lines "$work/first.jsonl")"
[ "$(lines "$work/first.jsonl" | cut -d' ' -f3- | sort -u | wc -l)" = 40 ] || fail "a file reported twice"
for k in 1 2 3 4; do
  [ "$(lines "$work/first.jsonl" | grep -c "^done $k/4 ")" = 10 ] || fail "share $k/4 did not do 10 files"
done
cat "$work"/log/task-"${job}"_*.log >"$work/first.log"
grep -q '40 files\|10 files' "$work/first.log" || fail "no total in the tasks' logs"

# Outputs that are not finished ones are made again by a submission again: one cut short, one
# older than its changed source, one made with other settings; the 37 others are skipped.
cut=$(sed -n 3p "$work/tree/frames.txt" | cut -d' ' -f2-)
stale=$(sed -n 9p "$work/tree/frames.txt" | cut -d' ' -f2-)
other=$(sed -n 30p "$work/tree/frames.txt" | cut -d' ' -f2-)
truncate -s -100 "${cut%.*}.mp3"
touch -d '+1 second' "$stale"
"$cli" -q -f --bitrate 128 "$other" || fail "the output of other settings was not made"
job=$(submit "$work/again.jsonl" --array=1-4)
wait_for 240 finished "$job" || fail "the submission over unfinished outputs did not end"
python3 "$here/check_outputs.py" "$work/tree" "$decoder" || fail "the outputs made again"
again=$(python3 "$here/report_lines.py" --messages "$work/again.jsonl")
[ "$(grep -c '^skipped ' <<<"$again")" = 37 ] || fail "not 37 finished outputs skipped: $again"
for case in "$cut|it ends inside a frame" "$stale|it is older than its source" \
  "$other|it was made with other settings (bitrate=128 "; do
  grep -qF "done $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "${case%%|*}") converted again: ${case#*|}" <<<"$again" ||
    fail "${case%%|*} was not converted again saying \"${case#*|}\": $again"
done

# Again from nothing, task 2 killed (every process of it at once) while its long file is in hand.
find "$work/tree" -name '*.mp3' -delete
long=$(sed -n 18p "$work/tree/frames.txt" | cut -d' ' -f2-)  # a WAVE file
long_out=${long%.wav}.mp3
job=$(submit "$work/second.jsonl" --array=1-4)
# slurmstepd leaves slurmd's tree; the task's processes are told by their environment.
python3 "$here/kill_share.py" 0 "$long_out.*.part" --env "SLURM_CONF=$SLURM_CONF" --env SLURM_ARRAY_TASK_ID=2 \
  --env "SLURM_ARRAY_JOB_ID=$job" || fail "task 2 was not caught in the middle of its long file"
wait_for 240 finished "$job" || fail "the array did not end after the kill"
[ ! -e "$long_out" ] || fail "the killed task's file in hand was finished after all"
done_before=$(python3 "$here/check_outputs.py" --snapshot "$work/tree" "$work/snapshot")
[ "$done_before" = 34 ] || fail "$done_before outputs after the kill, not 30 + the 4 before the long file"
leftovers=$(find "$work/tree" -name '*.part' | wc -l)

# The same submission again completes the rest; nothing done before is written again.
job=$(submit "$work/second.jsonl" --array=1-4)
wait_for 240 finished "$job" || fail "the second submission did not end"
python3 "$here/check_outputs.py" "$work/tree" "$decoder" "$work/snapshot" || fail "after the second submission"
all=$(lines "$work/second.jsonl")
[ "$(grep -c '^done ' <<<"$all")" = 40 ] || fail "not 40 \"done\" lines over both submissions: $all"
[ -z "$(grep '^done ' <<<"$all" | cut -d' ' -f3- | sort | uniq -d)" ] || fail "a file converted twice"
[ "$(grep -c '^skipped ' <<<"$all")" = 34 ] || fail "not 34 skipped files in the second submission"
if [ "$leftovers" -gt 0 ]; then
  grep -q "left by a run that is gone" "$work"/log/task-"${job}"_2.log || fail "the dead task's part was not removed"
fi

# The same array submitted twice at once: every file encoded once, the second's tasks leaving
# to the first what it writes (busy, exit 75) and finding it done when they try again.
# The first's task 2 is held in the middle of its long file until the second has met it there.
find "$work/tree" -name '*.mp3' -delete
first=$(submit "$work/twice.jsonl" --array=1-4 --export=ALL,BRISOLA_RETRY_WAIT=1)
hold() {  # STOP|CONT: the first array's task 2
  python3 "$here/kill_share.py" 0 "$long_out.*.part" --env "SLURM_CONF=$SLURM_CONF" --env SLURM_ARRAY_TASK_ID=2 \
    --env "SLURM_ARRAY_JOB_ID=$first" --signal "$1" >/dev/null
}
hold STOP || fail "the first array's task 2 was not caught in its long file"
second=$(submit "$work/twice.jsonl" --array=1-4 --export=ALL,BRISOLA_RETRY_WAIT=1)
long_line="busy 2/4 $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$long")"
met=0
wait_for 120 sh -c "python3 '$here/report_lines.py' '$work/twice.jsonl' | grep -qF '$long_line'" || met=$?
hold CONT || fail "the first array's task 2 was not let go on"
[ "$met" = 0 ] || fail "the second array did not find the long file busy: $(lines "$work/twice.jsonl")"
wait_for 240 finished "$first" && wait_for 240 finished "$second" || fail "the arrays submitted twice did not end"
python3 "$here/check_outputs.py" "$work/tree" "$decoder" || fail "the outputs of the array submitted twice"
twice=$(lines "$work/twice.jsonl")
[ "$(grep -c '^done ' <<<"$twice")" = 40 ] || fail "not 40 \"done\" lines over the arrays submitted twice: $twice"
[ -z "$(grep '^done ' <<<"$twice" | cut -d' ' -f3- | sort | uniq -d)" ] || fail "a file encoded twice: $twice"
busy=$(grep -c '^busy ' <<<"$twice" || true)
# A second encoding would end at the rename, "written meanwhile".
! python3 "$here/report_lines.py" --messages "$work/twice.jsonl" | grep 'written meanwhile' ||
  fail "a file encoded by both arrays"
"$cli" --summary "$work/twice.jsonl" >"$work/twice.summary" || fail "the summary: $(cat "$work/twice.summary")"
grep -q '^40 sources in 1 report .*: 40 done, 0 failed for good, 0 to be tried again$' "$work/twice.summary" ||
  fail "the summary: $(cat "$work/twice.summary")"

# One share run alone: the task id as its number, the count in BRISOLA_SHARES.
find "$work/tree" -name '*.mp3' -delete
job=$(submit "$work/third.jsonl" --array=3 --export=ALL,BRISOLA_SHARES=4)
wait_for 240 finished "$job" || fail "share 3 alone did not end"
[ "$(lines "$work/third.jsonl" | grep -c '^done 3/4 ')" = 10 ] || fail "share 3 alone: $(lines "$work/third.jsonl")"
[ "$(python3 "$here/check_outputs.py" --snapshot "$work/tree" /dev/null)" = 10 ] || fail "share 3 alone wrote others"
# The runbook of docs/cluster.md as written (the script from the source tree): look, submit with a
# report per task and a tree of its own, summarise, retry what is left, finish. One output is
# being written by "another run" (a claim held here) during the submission, and the task gives
# up at once (no retries, no requeue), so the retry step has something to do.
cd "$work/jobs"
script=$src/packaging/slurm/brisola-array.sbatch
find "$work/tree" -name '*.mp3' -delete
"$cli" --dry-run --files-from "$work/tree/list" --shard 1/4 --output-dir "$work/mp3" --base "$work/tree" \
  >"$work/dry.txt" 2>"$work/dry.err" || fail "the dry run: $(cat "$work/dry.err")"
[ "$(grep -c '^convert	' "$work/dry.txt")" = 10 ] && [ ! -e "$work/mp3" ] || fail "the dry run: $(cat "$work/dry.txt")"
held=$(sed -n 7p "$work/tree/frames.txt" | cut -d' ' -f2-)
held_out=$work/mp3/${held#"$work/tree/"}
held_out=${held_out%.*}.mp3
mkdir -p "$(dirname "$held_out")"
python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1] + ".writer.lock", os.O_RDWR | os.O_CREAT, 0o644)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(300)' "$held_out" >"$work/holder.out" &
holder=$!
wait_for 10 grep -q held "$work/holder.out" || fail "the claim was not held"
job=$(BRISOLA_CLI=$cli sbatch --parsable --cpus-per-task=1 --output="$work/log/runbook-%A_%a.log" \
  --array=1-4 --export=ALL,BRISOLA_RETRIES=0,BRISOLA_REQUEUES=0 \
  "$script" "$work/tree/list" 'report-{task}.jsonl' --output-dir "$work/mp3" --base "$work/tree")
wait_for 240 finished "$job" || fail "the runbook's submission did not end"
kill "$holder"; wait "$holder" 2>/dev/null || true
status=0
"$cli" --summary report-*.jsonl >"$work/runbook.summary" || status=$?
[ "$status" = 75 ] && grep -q '^40 sources in 4 reports (40 lines): 39 done, 0 failed for good, 1 to be tried again$' \
  "$work/runbook.summary" || fail "the summary after the submission ($status): $(cat "$work/runbook.summary")"
cat report-*.jsonl >all.jsonl
: >empty
job=$(BRISOLA_CLI=$cli sbatch --parsable --cpus-per-task=1 --output="$work/log/retry-%A_%a.log" --array=1-4 \
  "$script" empty 'retry-{task}.jsonl' --retry-from all.jsonl --output-dir "$work/mp3" --base "$work/tree")
wait_for 240 finished "$job" || fail "the runbook's retry did not end"
"$cli" --summary report-*.jsonl retry-*.jsonl >"$work/runbook.summary" ||
  fail "not finished after the retry: $(cat "$work/runbook.summary")"
[ "$(lines retry-*.jsonl | grep -c '^done ')" = 1 ] || fail "the retry did more than the one file: $(lines retry-*.jsonl)"
[ "$(find "$work/mp3" -name '*.mp3' | wc -l)" = 40 ] || fail "not 40 outputs in the tree of their own"
cd "$work"

echo "slurm_array_test: 40 files in 4 tasks; 3 unfinished outputs made again; task 2 killed with $leftovers part(s) left, finished by the second submission; submitted twice at once, each file encoded once ($busy busy); the runbook from dry run to finish"
