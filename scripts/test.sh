#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test ($JOBS at a time; default: all cores).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh" -DBRISOLA_BUILD_TESTS=ON -DBRISOLA_BUILD_BENCH=ON
build="${BUILD_DIR:-$here/build}"
cd "$build"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
