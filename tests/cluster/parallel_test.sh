#!/usr/bin/env bash
# The GNU parallel recipe with its local login (:) and -j in place of machines over ssh: 40
# short WAVE files in 4 shares; then one share killed in the middle of a file, as by a machine
# that dies, and the same line again with --resume-failed.
# usage: parallel_test.sh BRISOLA_CLI MP3_DECODE_TOOL SOURCE_DIR [WAVE_TO_FLAC]   (exit 77: skipped)
set -euo pipefail
cli=$1 decoder=$2 src=$3 to_flac=${4:-}
here=$src/tests/cluster
command -v parallel >/dev/null && parallel --version 2>/dev/null | grep -q '^GNU parallel' ||
  { echo "SKIPPED: GNU parallel is not installed (scripts/deps.sh test installs it)"; exit 77; }
work=$(mktemp -d)
runner=
stop() {
  [ -z "$runner" ] || kill "$runner" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM
fail() { echo "parallel_test: $*" >&2; exit 1; }
lines() { python3 "$here/report_lines.py" "$@"; }

python3 "$here/make_tree.py" "$work/tree" 90 $to_flac
# The recipe of docs/cluster.md, with ":" for the machines.
recipe() {  # JOBLOG REPORT [parallel options...]
  local joblog=$1 report=$2
  shift 2
  parallel --will-cite --sshlogin : -j 2 --joblog "$joblog" "$@" \
    "$cli" -j 1 --files-from "$work/tree/list" --shard {}/4 --skip-existing --report "$report" ::: 1 2 3 4 \
    >>"$work/parallel.log" 2>&1
}

recipe "$work/first.log" "$work/first.jsonl" || fail "the first run failed: $(cat "$work/parallel.log")"
python3 "$here/check_outputs.py" "$work/tree" "$decoder" || fail "the outputs"
first=$(lines "$work/first.jsonl")
[ "$(grep -c '^done ' <<<"$first")" = 40 ] || fail "not 40 \"done\" lines: $first"
[ "$(cut -d' ' -f3- <<<"$first" | sort -u | wc -l)" = 40 ] || fail "a file reported twice"

find "$work/tree" -name '*.mp3' -delete
long=$(sed -n 18p "$work/tree/frames.txt" | cut -d' ' -f2-)  # a WAVE file
recipe "$work/second.log" "$work/second.jsonl" &
runner=$!
python3 "$here/kill_share.py" "$runner" "${long%.wav}.mp3.*.part" --arg 2/4 ||
  fail "share 2 was not caught in the middle of its long file"
wait "$runner" && fail "parallel saw no failure after the kill"
runner=
[ ! -e "${long%.wav}.mp3" ] || fail "the killed share's file in hand was finished after all"
[ "$(python3 "$here/check_outputs.py" --snapshot "$work/tree" "$work/snapshot")" = 34 ] ||
  fail "not 30 + the 4 outputs before the long file after the kill"
leftovers=$(find "$work/tree" -name '*.part' | wc -l)

recipe "$work/second.log" "$work/second.jsonl" --resume-failed || fail "the run again failed: $(cat "$work/parallel.log")"
python3 "$here/check_outputs.py" "$work/tree" "$decoder" "$work/snapshot" || fail "after the run again"
all=$(lines "$work/second.jsonl")
[ "$(grep -c '^done ' <<<"$all")" = 40 ] || fail "not 40 \"done\" lines over both runs: $all"
[ -z "$(grep '^done ' <<<"$all" | cut -d' ' -f3- | sort | uniq -d)" ] || fail "a file converted twice"
[ "$(grep -c '^skipped 2/4 ' <<<"$all")" = 4 ] || fail "share 2 run again did not skip its 4 finished files"
[ "$(grep -c '^skipped ' <<<"$all")" = 4 ] || fail "--resume-failed ran more than the failed share"
if [ "$leftovers" -gt 0 ]; then
  grep -q "left by a run that is gone" "$work/parallel.log" || fail "the dead share's part was not removed"
fi
# Under --halt now,fail=1: a corrupt source fails for good (--failed-exit 0: no halt for it, it
# is in the report), an output that another run is writing now (a claim held here) fails for
# a while (75): the engine halts; once the other run is gone the same line with --resume-failed
# finishes the list.
find "$work/tree" -name '*.mp3' -delete
corrupt=$(sed -n 5p "$work/tree/frames.txt" | cut -d' ' -f2-)
held=$(sed -n 22p "$work/tree/frames.txt" | cut -d' ' -f2-)
head -c 3000 /dev/urandom >"$corrupt"
python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1] + ".writer.lock", os.O_RDWR | os.O_CREAT, 0o644)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(300)' "${held%.*}.mp3" >"$work/holder.out" &
holder=$!
runner=$holder
for _ in $(seq 100); do grep -q held "$work/holder.out" && break; sleep 0.1; done
halting() {  # PARALLEL OPTIONS...
  parallel --will-cite --sshlogin : -j 2 --halt now,fail=1 --joblog "$work/halt.log" "$@" \
    "$cli" -q -j 1 --files-from "$work/tree/list" --shard {}/4 --skip-existing --failed-exit 0 \
    --report "$work/halt.jsonl" ::: 1 2 3 4 >>"$work/parallel.log" 2>&1
}
halting --resume-failed && fail "parallel did not halt at the file another run was writing"
grep -qF "busy $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$held")" \
  <(python3 "$here/report_lines.py" --messages "$work/halt.jsonl") || fail "the held output was not busy"
kill "$holder"
wait "$holder" 2>/dev/null || true
runner=
rm -f "${held%.*}.mp3.writer.lock"  # as a run that ended would; a dead holder's is removed anyway
halting --resume-failed || fail "--resume-failed did not finish the list: $(tail -n 20 "$work/parallel.log")"
"$cli" --summary "$work/halt.jsonl" >"$work/halt.summary" && fail "the summary hid the corrupt source"
grep -q '^40 sources in 1 report .*: 39 done, 1 failed for good, 0 to be tried again$' "$work/halt.summary" ||
  fail "the summary: $(cat "$work/halt.summary")"
grep -qF "  $corrupt: " "$work/halt.summary" || fail "the summary does not name the corrupt source"
done_once=$(lines "$work/halt.jsonl" | grep '^done ' | cut -d' ' -f3- | sort | uniq -d)
[ -z "$done_once" ] || fail "files converted twice: $done_once"
# Two sources of one output in different shares, run at once: both fail, each naming the other;
# neither share writes the output.
mkdir -p "$work/dup"
first_wav=$(sed -n 1p "$work/tree/frames.txt" | cut -d' ' -f2-)
cp "$first_wav" "$work/dup/song.wav"
cp "$first_wav" "$work/dup/song.flac"  # WAVE bytes: the content, not the name, tells the kind
cp "$first_wav" "$work/dup/other.wav"
printf '%s\n' "$work/dup/song.wav" "$work/dup/other.wav" "$work/dup/song.flac" >"$work/dup/list"
status=0
parallel --will-cite --sshlogin : -j 2 "$cli" -q -j 1 --files-from "$work/dup/list" --shard {}/2 \
  --report "$work/dup.jsonl" ::: 1 2 >>"$work/parallel.log" 2>&1 || status=$?
[ "$status" = 2 ] || fail "not both shares failed (parallel said $status): $(tail -n 5 "$work/parallel.log")"
[ ! -e "$work/dup/song.mp3" ] || fail "the output of two sources was written"
[ -e "$work/dup/other.mp3" ] || fail "the third source was not converted"
dup=$(python3 "$here/report_lines.py" --messages "$work/dup.jsonl")
for pair in "song.flac|song.wav" "song.wav|song.flac"; do
  grep -qF "failed \"$work/dup/${pair%|*}\" its output $work/dup/song.mp3 is also the output of $work/dup/${pair#*|}" <<<"$dup" ||
    fail "${pair%|*} does not fail naming ${pair#*|}: $dup"
done

echo "parallel_test: 40 files in 4 shares; share 2 killed with $leftovers part(s) left, finished by --resume-failed;" \
  "under --halt a corrupt source in the report and a busy one finished by --resume-failed; two sources of one output failed in both shares"
