#!/bin/sh
# scripts/install-packages.sh against stand-ins for dpkg-query, apt-get and apt-cache: what is
# installed already is never judged, and nothing is installed when apt would bring in a package
# that encodes MP3 or pulls such a library in.
# usage: install_packages_test.sh SCRIPTS_DIR
set -eu
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
mkdir "$work/bin" "$work/desc"

# dpkg-query -W -f=... PKG: installed when PKG is a line of $work/installed.
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
for p; do :; done
grep -qx "$p" "$STANDIN/installed" && printf 'install ok installed' && exit 0
echo "dpkg-query: no packages found matching $p" >&2; exit 1
SH
# apt-get: -s prints $work/sim; update does nothing; install is recorded.
cat >"$work/bin/apt-get" <<'SH'
#!/bin/sh
case " $* " in
  *" -s "*) cat "$STANDIN/sim" ;;
  *" update "*) ;;
  *" install "*) echo "$*" >>"$STANDIN/installs" ;;
esac
SH
# apt-cache show --no-all-versions PKG...: a record for each, its description from $work/desc/PKG.
cat >"$work/bin/apt-cache" <<'SH'
#!/bin/sh
for p; do
  case "$p" in -*|show) continue ;; esac
  printf 'Package: %s\nVersion: 1\n' "$p"; cat "$STANDIN/desc/$p" 2>/dev/null; printf 'Section: libs\n\n'
done
SH
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

printf 'Description-en: library for reading and writing audio files\n' >"$work/desc/libsndfile1"
printf 'Description-en: fast audio library\n Encodes MP3 at any rate, with VBR.\n' >"$work/desc/libfastaudio0"
printf 'Description-en: MPEG layer III audio decoding library\n' >"$work/desc/libdecoder0"
printf 'Description-en: audio codecs\n' >"$work/desc/libavcodec59"
printf 'Description-en: Fixed-point MP3 encoding library - runtime files\n' >"$work/desc/libshine3"
printf 'Description-en: Fixed-point MP3 encoding library - development files\n' >"$work/desc/libshine-dev"
printf 'Description-en: a program\nHomepage: https://mp3-encoding.example\n' >"$work/desc/tool"

# name | asked for | installed already | what apt-get -s brings in | exit | installed by the script
cases='all there, beside an encoder library and libsndfile1|a b|a b libsndfile1 libfastaudio0||0|
one missing, brings a decoder|a tool|a|tool libdecoder0|0|tool
brings libsndfile1|a tool|a|tool libsndfile1 libdecoder0|1|
brings a library whose description says it encodes MP3|tool|-|libfastaudio0 tool libdecoder0|1|
brings libavcodec|tool|-|libavcodec59 tool|1|
the comparison encoder, allowed by name|--allow libshine-dev --allow libshine3 libshine-dev|-|libshine3 libshine-dev|0|libshine-dev
the comparison encoder, not allowed|libshine-dev|-|libshine3 libshine-dev|1|
an allowed package does not let another encoder through|--allow libshine-dev --allow libshine3 libshine-dev|-|libshine3 libfastaudio0 libshine-dev|1|'

echo "$cases" | while IFS='|' read -r name asked installed brings want_rc want_installs; do
  printf '%s\n' $installed >"$work/installed"
  : >"$work/sim"; for p in $brings; do echo "Inst $p (1 Debian:12/stable [amd64])" >>"$work/sim"; done
  rm -f "$work/installs"
  rc=0
  STANDIN=$work PATH="$work/bin:$PATH" "$scripts/install-packages.sh" $asked >"$work/out" 2>&1 || rc=$?
  got=$(sed -n 's/.*--no-install-recommends //p' "$work/installs" 2>/dev/null || true)
  if [ "$rc" != "$want_rc" ] || [ "$got" != "$want_installs" ]; then
    echo "FAIL: $name: exit $rc (want $want_rc), installed [$got] (want [$want_installs])"; sed 's/^/  /' "$work/out"
    failed=1
  elif [ "$want_rc" = 1 ] && ! grep -q "nothing installed" "$work/out"; then
    echo "FAIL: $name: the refusal does not say so"; sed 's/^/  /' "$work/out"; failed=1
  else
    echo "ok: $name"
  fi
  [ $failed = 0 ] || exit 1
done
