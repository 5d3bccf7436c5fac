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
(cd "$build" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600)

# Every report of either sanitizer ends the program that made it, so its test fails.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
BUILD_DIR="$build-asan" "$here/scripts/build.sh" -DBRISOLA_BUILD_TESTS=ON -DBRISOLA_BUILD_BENCH=OFF -DBRISOLA_SANITIZE=ON
(cd "$build-asan" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 1200)

# The fuzzers, with the same sanitizers; a finding fails the run (see fuzz/README.md).
CC=clang CXX=clang++ BUILD_DIR="$build-fuzz" "$here/scripts/build.sh" -DBRISOLA_SANITIZE=ON -DBRISOLA_BUILD_FUZZERS=ON \
  -DBRISOLA_BUILD_GUI=OFF -DBRISOLA_BUILD_TESTS=OFF -DBRISOLA_BUILD_BENCH=OFF
"$here/fuzz/run.sh" "$build-fuzz" "${FUZZ_SECONDS:-30}"
