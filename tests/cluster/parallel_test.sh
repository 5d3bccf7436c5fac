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
python3 "$here/kill_share.py" "$runner" "${long%.wav}.mp3.*.lock" --arg 2/4 ||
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
echo "parallel_test: 40 files in 4 shares; share 2 killed with $leftovers part(s) left, finished by --resume-failed"
