#!/usr/bin/env bash
# The refusal rule: reads package names (one a line) and prints those that are an MP3 encoder's
# (their description says they encode MP3) or one of the audio libraries that pull one in
# (libsndfile, libavcodec), except the names given as arguments (the comparison encoder's own
# packages, which deps.sh names). One apt-cache look-up for all of them.
# usage: mp3-encoder-packages.sh [ALLOWED_PACKAGE...] <names
set -euo pipefail
allowed=" $* "
mapfile -t names < <(grep -v '^$' || true)
[ ${#names[@]} -gt 0 ] || exit 0
{
  printf '%s\n' "${names[@]}" | grep -E '^(libsndfile|libavcodec)' || true
  # Each record's name, then its description, flattened to a line.
  apt-cache show --no-all-versions "${names[@]}" 2>/dev/null |
    awk '/^Package:/ {p = $2} /^Description/ {d = 1; printf "%s\t%s", p, $0; next}
         /^[A-Za-z-]+:/ {if (d) print ""; d = 0; next} d {printf " %s", $0}
         END {if (d) print ""}' |
    grep -iE 'mp3 encod|encod(es|ing|er)? (to |into )?mp3' | cut -f1 || true
} | sort -u | while read -r p; do
  case "$allowed" in *" $p "*) ;; *) echo "$p" ;; esac
done
