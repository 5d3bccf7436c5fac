#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing, with apt-get. Before anything is
# installed, apt-get -s tells every package that would come in; if one of them is an MP3
# encoder's (its description says it encodes MP3) or one of the audio libraries that pull one in
# (libsndfile, libavcodec), nothing is installed and this fails, naming it
# (mp3-encoder-packages.sh is the rule). Only the packages named with --allow pass although
# they encode MP3 (the comparison encoder of the benchmark); whatever else they would pull in is
# judged as usual. Packages already on the machine are not ours to judge: nothing is ever removed.
# usage: install-packages.sh [--allow PACKAGE]... PACKAGE...
set -euo pipefail
allowed=()
while [ "${1:-}" = --allow ]; do allowed+=("$2"); shift 2; done
[ $# -gt 0 ] || { echo "usage: $0 [--allow PACKAGE]... PACKAGE..." >&2; exit 2; }
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
incoming="$(apt-get -s install --no-install-recommends "${missing[@]}" | awk '$1 == "Inst" {print $2}')"
refused="$(echo "$incoming" | "$(dirname "$0")/mp3-encoder-packages.sh" "${allowed[@]}")"
if [ -n "$refused" ]; then
  echo "$(basename "$0"): installing ${missing[*]} would bring in" $refused "(an MP3 encoder, or a library that pulls one in); nothing installed" >&2
  exit 1
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
