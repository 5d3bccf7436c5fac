#!/usr/bin/env bash
# Runs every fuzzer of a fuzzing build (BRISOLA_BUILD_FUZZERS=ON) for SECONDS each with
# WORKERS processes, on a corpus that grows in $CORPUS (default BUILD/fuzz/corpus) from the
# seeds that make_seeds.py writes. Findings land in BUILD/fuzz/artifacts/<fuzzer>/; the
# script fails when there is one.
#   usage: fuzz/run.sh BUILD [SECONDS [WORKERS [FUZZER...]]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-30}"
workers="${3:-1}"
shift $(($# < 3 ? $# : 3))
corpus="${CORPUS:-$build/fuzz/corpus}"
seeds="$build/fuzz/seeds"
python3 "$here/make_seeds.py" "$seeds"
"$build/fuzz/tools/make_decoding_seeds" "$seeds/source_dispatch"
# Streams of our encoder library and libwavpack's encoder for the MP3 and WavPack readers.
if [ -x "$build/fuzz/tools/make_codec_seeds" ]; then "$build/fuzz/tools/make_codec_seeds" "$seeds"; fi

# The leak suppressions name functions, which only a symbolizer gives.
command -v llvm-symbolizer >/dev/null ||
  { echo "fuzz/run.sh: llvm-symbolizer is missing (scripts/deps.sh test installs llvm)" >&2; exit 1; }
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Leaks inside the decoder libraries themselves, each named there with its reason.
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=($(cd "$build/fuzz/bin" && ls fuzz_* | sed 's/^fuzz_//'))
status=0
for name in "${fuzzers[@]}"; do
  mkdir -p "$corpus/$name" "$build/fuzz/artifacts/$name"
  args=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
        -artifact_prefix="$build/fuzz/artifacts/$name/")
  if [ "$workers" -gt 1 ]; then args+=(-fork="$workers" -ignore_crashes=1); fi
  echo "== $name: $seconds s, $workers worker(s)"
  log="$build/fuzz/$name.log"
  # The decoders are built without frame pointers: only a full unwind names the library
  # function that a suppression in lsan.supp stands for.
  asan="$ASAN_OPTIONS"
  [ "$name" != source_dispatch ] || asan="$asan:fast_unwind_on_malloc=0"
  if ! (cd "$build/fuzz" && ASAN_OPTIONS="$asan" "$build/fuzz/bin/fuzz_$name" "${args[@]}" "$corpus/$name" "$seeds/$name") >"$log" 2>&1; then
    status=1
  fi
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs|DONE|^#[0-9]+: cov:' "$log" | tail -3 || true
  if ls "$build/fuzz/artifacts/$name"/* >/dev/null 2>&1; then
    echo "$name: findings in $build/fuzz/artifacts/$name (log: $log)"
    status=1
  fi
done
exit $status
