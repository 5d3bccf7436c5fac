#!/usr/bin/env bash
# Installs the dependencies, builds brisola and starts its window. The window needs a desktop:
# without a display this shows the converter at work on a generated demo file instead.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh" run
"$here/scripts/build.sh" -DBRISOLA_BUILD_TESTS=OFF -DBRISOLA_BUILD_BENCH=OFF
build="${BUILD_DIR:-$here/build}"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/bin/brisola"
fi

echo "run.sh: the brisola window needs a desktop (neither DISPLAY nor WAYLAND_DISPLAY is set)."
echo "run.sh: showing the command-line converter at work instead."
demo="$build/demo"
mkdir -p "$demo"
# Three seconds of a stereo chord, 44.1 kHz 16-bit: a WAVE file as the window would take it.
python3 - "$demo/demo.wav" <<'PY'
import math, struct, sys
rate, seconds = 44100, 3
frames = []
for i in range(rate * seconds):
    t = i / rate
    fade = min(1.0, t * 8, (seconds - t) * 8)
    left = sum(math.sin(2 * math.pi * f * t) for f in (220.0, 277.2, 329.6)) / 3
    right = sum(math.sin(2 * math.pi * f * t) for f in (329.6, 440.0)) / 2
    frames.append(struct.pack("<hh", int(12000 * fade * left), int(12000 * fade * right)))
data = b"".join(frames)
fmt = struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16)
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + fmt + b"data" + struct.pack("<I", len(data)) + data)
PY
"$build/bin/brisola-cli" "$demo/demo.wav"
echo "run.sh: $demo/demo.wav converted; the result is $demo/demo.mp3 ($(wc -c <"$demo/demo.mp3") bytes)."
