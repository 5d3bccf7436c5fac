#!/bin/sh
# usage: install_test.sh CMAKE BUILD_DIR CONFIG MAN_SOURCE_DIR WITH_GUI(0|1)
set -eu
cmake=$1 build=$2 config=$3 mansrc=$4 gui=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

# A prefix with a space in it: nothing may depend on the path being plain.
prefix="$work/some prefix"
"$cmake" --install "$build" --prefix "$prefix" --config "$config" >/dev/null

expected="bin/brisola-cli lib/brisola/liblame_enc.so share/applications/brisola.desktop
share/icons/hicolor/scalable/apps/brisola.svg share/metainfo/org.brisola.brisola.metainfo.xml
share/brisola/slurm/brisola-array.sbatch"
if [ "$gui" = 1 ]; then
  expected="$expected bin/brisola lib/brisola/HHCtrl.ocx share/brisola/Помощь/Помощь.chm"
fi
for page in "$mansrc"/*.1; do expected="$expected share/man/man1/$(basename "$page")"; done
for f in $expected; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
# Only the user's files: no test or benchmark program comes along.
extra=$(find "$prefix/bin" -type f ! -name brisola ! -name brisola-cli)
[ -z "$extra" ] || fail "programs that are not the user's: $extra"

# Every ELF file's RUNPATH is relative to itself; the programs' is exactly the two folders.
find "$prefix" -type f | while read -r f; do
  head -c 4 "$f" | grep -q ELF || continue
  paths=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  case "$f" in
    */bin/*) [ "$paths" = '$ORIGIN:$ORIGIN/../lib/brisola' ] || fail "$f has RUNPATH [$paths]" ;;
    *) [ -z "$paths" ] || fail "$f has RUNPATH [$paths]" ;;
  esac
  readelf -d "$f" | grep -q '(RPATH)' && fail "$f has an RPATH"
  true
done

# The installed converter, run from elsewhere with nothing of the build in the search path.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
python3 - <<'PY'
import math, struct
rate, n = 44100, 44100
data = b"".join(struct.pack("<hh", int(9000 * math.sin(i * 0.0627)), int(9000 * math.sin(i * 0.0411)))
                for i in range(n))
header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + \
    struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(data))
open("tone.wav", "wb").write(header + data)
PY
env -u LD_LIBRARY_PATH "$prefix/bin/brisola-cli" tone.wav >cli.log 2>&1 || { cat cli.log; fail "brisola-cli failed"; }
env -u LD_LIBRARY_PATH ldd "$prefix/bin/brisola-cli" | grep -q "liblame_enc.so => $prefix/bin/../lib/brisola/liblame_enc.so" ||
  fail "brisola-cli does not take the installed library: $(ldd "$prefix/bin/brisola-cli" | grep lame)"
[ -s tone.mp3 ] || fail "no tone.mp3"
case "$(head -c 3 tone.mp3 | od -An -tx1 | tr -d ' ')" in
  ff*|494433) ;;  # a frame, or an ID3v2 tag before the frames
  *) fail "tone.mp3 starts with neither a frame nor a tag" ;;
esac
echo "installed into $prefix; tone.mp3 $(wc -c <tone.mp3) bytes"
