#!/usr/bin/env bash
# Installs the dependencies, builds brisola and starts it. Without a display it starts
# inside a virtual one (Xvfb), where it runs but cannot be seen.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh" -DBRISOLA_BUILD_TESTS=OFF -DBRISOLA_BUILD_BENCH=OFF
exe="${BUILD_DIR:-$here/build}/bin/brisola"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; starting brisola in a virtual display (xvfb-run)" >&2
  exec xvfb-run -a "$exe"
fi
exec "$exe"
