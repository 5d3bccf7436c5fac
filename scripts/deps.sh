#!/usr/bin/env bash
# The one list of Debian 12 packages brisola needs, in two sets:
#   deps.sh run    what building and running brisola needs (scripts/run.sh)
#   deps.sh test   that, and what the tests, benchmarks, sanitizers and fuzzers add (scripts/test.sh)
#   deps.sh list run|test    prints the set's packages, a line each, without installing
#   deps.sh allowed          prints the comparison encoder's packages, a line each
# install-packages.sh installs the missing ones and refuses any that would bring an MP3 encoder,
# except exactly the comparison encoder's packages below (the benchmark's side-by-side encoder).
# A library package's run-time libraries also go into libraries.allow: a library that the
# programs link or load and that is not named there fails the tests.
set -euo pipefail
run_packages=(
  build-essential cmake pkg-config python3
  qt6-base-dev qt6-translations-l10n shared-mime-info fonts-dejavu-core fonts-dejavu-extra
  libchm-dev fp-utils
  libsoxr-dev
  libcli11-dev libtag1-dev nlohmann-json3-dev
  libflac-dev libvorbis-dev libopusfile-dev libmpg123-dev libwavpack-dev
  libcue-dev
  xdg-utils
)
comparison_encoder=(libshine-dev libshine3)
test_packages=(
  git
  libgtest-dev libgmock-dev
  libebur128-dev  # the judge of the converter's loudness in the tests
  mp3val mediainfo
  libopus-dev libopusenc-dev
  libmad0-dev libjlayer-java default-jdk-headless
  "${comparison_encoder[@]}"
  python3-mutagen
  xvfb
  clang libclang-rt-14-dev llvm
  slurm-wlm munge parallel
  exfatprogs exfat-fuse
)
case "${1:-}" in
  list) shift; list=1 ;;
  allowed) printf '%s\n' "${comparison_encoder[@]}"; exit 0 ;;
  *) list=0 ;;
esac
case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [list] run|test | $0 allowed" >&2; exit 2 ;;
esac
[ "$list" = 0 ] || { printf '%s\n' "${packages[@]}"; exit 0; }
allow=()
for p in "${comparison_encoder[@]}"; do allow+=(--allow "$p"); done
exec "$(dirname "$0")/install-packages.sh" "${allow[@]}" "${packages[@]}"
