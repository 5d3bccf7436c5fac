#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test ($JOBS at a time; default:
# all cores); then runs the whole suite again, built with the address and undefined-behaviour
# sanitizers, in $BUILD_DIR-asan; then builds the fuzzers with clang in $BUILD_DIR-fuzz and
# runs each for $FUZZ_SECONDS seconds (default 30).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh" test
"$here/scripts/build.sh" -DBRISOLA_BUILD_TESTS=ON -DBRISOLA_BUILD_BENCH=ON
build="${BUILD_DIR:-$here/build}"

# One pass of the suite in build folder $1 (timeout $2 s per test). It runs with a temporary
# folder of its own, which the tests must leave empty, as they must leave /tmp: every test
# removes what it makes, also when it fails. On CI, where nothing else writes to /tmp, a new
# entry there fails the run; elsewhere it is shown.
suite() {
  local tmp before after new left rc=0
  tmp=$(mktemp -d)
  before=$(ls -A /tmp)
  (cd "$1" && TMPDIR="$tmp" ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout "$2") || rc=$?
  left=$(cd "$tmp" && find . -mindepth 1 -maxdepth 2 | sed 's|^\./||')
  rm -rf "$tmp"
  after=$(ls -A /tmp | grep -vxF "$(basename "$tmp")" || true)
  new=$(comm -13 <(echo "$before" | sort) <(echo "$after" | sort))
  [ "$rc" -eq 0 ] || exit "$rc"
  if [ -n "$left" ]; then
    echo "test.sh: the tests in $1 left in their temporary folder:" $left >&2
    exit 1
  fi
  if [ -n "$new" ]; then
    echo "test.sh: new in /tmp while the tests in $1 ran:" $new >&2
    [ "${CI:-}" != true ] || exit 1
  fi
  echo "test.sh: the tests in $1 left no temporary files"
}
suite "$build" 600

# The sanitizer and fuzzer builds keep line tables only (-g1): their reports still name file and
# line, at a fraction of the disk of full debug information.
lean=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

# Every report of either sanitizer ends the program that made it, so its test fails.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
BUILD_DIR="$build-asan" "$here/scripts/build.sh" -DBRISOLA_BUILD_TESTS=ON -DBRISOLA_BUILD_BENCH=OFF -DBRISOLA_SANITIZE=ON "${lean[@]}"
suite "$build-asan" 1200

# The fuzzers, with the same sanitizers; a finding fails the run (see fuzz/README.md).
CC=clang CXX=clang++ BUILD_DIR="$build-fuzz" "$here/scripts/build.sh" -DBRISOLA_SANITIZE=ON -DBRISOLA_BUILD_FUZZERS=ON \
  -DBRISOLA_BUILD_GUI=OFF -DBRISOLA_BUILD_TESTS=OFF -DBRISOLA_BUILD_BENCH=OFF "${lean[@]}"
"$here/fuzz/run.sh" "$build-fuzz" "${FUZZ_SECONDS:-30}"
