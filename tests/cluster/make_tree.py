#!/usr/bin/env python3
"""make_tree.py FOLDER [LONG_SECONDS [WAVE_TO_FLAC]]: writes 40 short WAVE files (1 to 3 s; the six
sample rates, mono and stereo, one name with a space) in four subfolders of FOLDER, a quarter of
them made FLAC by the tool WAVE_TO_FLAC when given, and FOLDER/list (their paths,
one a line, in an order that is not the sorted one). The 18th path in byte order (input 17,
share 2 of 4, its fifth file) lasts LONG_SECONDS (default 40, stereo at 44.1 kHz), so that a test can catch its share
in the middle of a run. Prints nothing; FOLDER/frames.txt has "<frames> <path>" per file."""
import math
import os
import struct
import subprocess
import sys

folder = sys.argv[1]
long_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 40.0
to_flac = sys.argv[3] if len(sys.argv) > 3 else None
rates = [44100, 48000, 32000, 22050, 24000, 16000]
paths = []
for i in range(40):
    sub = os.path.join(folder, "d%d" % (i // 10), "sub" if i % 3 == 0 else "")
    os.makedirs(sub, exist_ok=True)
    name = "f%02d%s.%s" % (i, " live" if i == 25 else "", "flac" if to_flac and i % 4 == 3 else "wav")
    paths.append(os.path.join(sub, name))
ordered = sorted(paths, key=os.fsencode)
lines = []
for index, path in enumerate(ordered):
    rate = 44100 if index == 17 else rates[index % len(rates)]
    channels = 2 if index == 17 else 1 + index % 2
    seconds = long_seconds if index == 17 else 1.0 + (index % 5) * 0.5
    frames = int(seconds * rate)
    step = 2 * math.pi * (220 + 20 * index) / rate
    one = [int(9000 * math.sin(step * n)) for n in range(min(frames, rate))]
    frame = struct.Struct("<" + "h" * channels)
    block = b"".join(frame.pack(*([v] * channels)) for v in one)
    data = (block * (frames // len(one) + 1))[: frames * 2 * channels]
    wave = path if path.endswith(".wav") else path + ".wav"
    with open(wave, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * 2 * channels, 2 * channels, 16) +
                b"data" + struct.pack("<I", len(data)) + data)
    if wave != path:
        subprocess.run([to_flac, wave, path], check=True)
        os.remove(wave)
    lines.append("%d %s" % (frames, path))
with open(os.path.join(folder, "frames.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
with open(os.path.join(folder, "list"), "w") as f:
    f.write("\n".join(reversed(paths)) + "\n")
