#!/usr/bin/env bash
# The README's two commands as a new user meets them: a fresh clone of this repository (its
# committed HEAD) in a fresh minimal Debian 12 root with nothing preinstalled, as root, without
# a display: scripts/run.sh, then scripts/test.sh with CI=true (exactly what .ci/run runs).
# Prints the time of each. JOBS passes on (default: the CPUs this process may use).
# Slow (the whole suite under debootstrap's root: most of an hour on few cores), needs root and
# Debian's package archive; not part of the tests.
# usage: scripts/check-deb12-commands.sh [ROOT_FOLDER]     (default: a new temporary folder)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
say() { echo "check-deb12-commands.sh: $*"; }
# shellcheck source=deb12-root.sh
. "$here/scripts/deb12-root.sh" "${1:-$(mktemp -d)/bookworm}"
jobs="${JOBS:-$(nproc)}"

# A minimal root has no git: the clone is made from outside, into it.
rm -rf "$root/root/brisola"
git clone -q --no-hardlinks "$here" "$root/root/brisola"
say "cloned $(git -C "$here" rev-parse --short HEAD) into $root/root/brisola"

for command in scripts/run.sh scripts/test.sh; do
  start=$SECONDS
  in_root "cd /root/brisola && $command" JOBS="$jobs" CI=true
  took=$((SECONDS - start))
  say "$command passed in $((took / 60)) min $((took % 60)) s (JOBS=$jobs)"
done
say "root left in $root"
