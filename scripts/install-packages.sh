#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing, with apt-get. Before anything is
# installed, apt-get -s tells every package that would come in; if one of them is an MP3
# encoder's (its description says it encodes MP3) or one of the audio libraries that pull one in
# (libsndfile, libavcodec), nothing is installed and this fails, naming it. Packages already on
# the machine are not ours to judge: nothing is ever removed.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PACKAGE..." >&2; exit 2; }
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
incoming="$(apt-get -s install --no-install-recommends "${missing[@]}" | awk '$1 == "Inst" {print $2}')"
refused=()
if [ -n "$incoming" ]; then
  # One look-up for all of them: each record's name, then its description, flattened to a line.
  # shellcheck disable=SC2086
  mapfile -t refused < <(
    { echo "$incoming" | grep -E '^(libsndfile|libavcodec)' || true
      apt-cache show --no-all-versions $incoming 2>/dev/null |
        awk '/^Package:/ {p = $2} /^Description/ {d = 1; printf "%s\t%s", p, $0; next}
             /^[A-Za-z-]+:/ {if (d) print ""; d = 0; next} d {printf " %s", $0}
             END {if (d) print ""}' |
        grep -iE 'mp3 encod|encod(es|ing|er)? (to |into )?mp3' | cut -f1
    } | sort -u)
fi
if [ ${#refused[@]} -gt 0 ]; then
  echo "$(basename "$0"): installing ${missing[*]} would bring in ${refused[*]} (an MP3 encoder, or a library that pulls one in); nothing installed" >&2
  exit 1
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
