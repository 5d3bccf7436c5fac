#!/usr/bin/env bash
# Configures and builds brisola into build/ (or $BUILD_DIR), with $JOBS jobs (default: all cores).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
