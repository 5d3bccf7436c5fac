#!/usr/bin/env bash
# The one list of Debian 12 packages brisola needs, in two sets:
#   deps.sh run    what building and running brisola needs (scripts/run.sh)
#   deps.sh test   that, and what the tests, benchmarks, sanitizers and fuzzers add (scripts/test.sh)
# install-packages.sh installs the missing ones and refuses any that would bring an MP3 encoder.
# A library package's run-time libraries also go into libraries.allow: a library that the
# programs link or load and that is not named there fails the tests.
set -euo pipefail
run_packages=(
  build-essential cmake pkg-config python3
  qt6-base-dev qt6-translations-l10n shared-mime-info fonts-dejavu-core fonts-dejavu-extra
  libchm-dev fp-utils
  libsoxr-dev
  libcli11-dev libtag1-dev
  libflac-dev libvorbis-dev libopusfile-dev
  xdg-utils
)
test_packages=(
  git
  libgtest-dev libgmock-dev
  libmpg123-dev mp3val mediainfo
  libopus-dev libopusenc-dev
  libmad0-dev libjlayer-java default-jdk-headless
  libshine-dev
  python3-mutagen
  xvfb
  clang libclang-rt-14-dev
  slurm-wlm munge parallel
)
case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
exec "$(dirname "$0")/install-packages.sh" "${packages[@]}"
