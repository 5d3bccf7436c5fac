#!/usr/bin/env python3
"""The outputs of a tree that make_tree.py wrote.

check_outputs.py FOLDER DECODER [SNAPSHOT]
    every source has its MP3 beside it, which DECODER (mp3_decode_tool) decodes gaplessly to the
    source's length; no temporary file (.part, .lock) is left in FOLDER; each output named in
    SNAPSHOT is still the very file it was (inode and modification time), so not written twice.
check_outputs.py --snapshot FOLDER SNAPSHOT
    writes the outputs there are now to SNAPSHOT and prints their number."""
import os
import re
import subprocess
import sys


def sources(folder):
    with open(os.path.join(folder, "frames.txt")) as f:
        for line in f:
            frames, path = line.rstrip("\n").split(" ", 1)
            yield int(frames), path, os.path.splitext(path)[0] + ".mp3"


def identity(path):
    info = os.stat(path)
    return "%d %d" % (info.st_ino, info.st_mtime_ns)


if sys.argv[1] == "--snapshot":
    folder, snapshot = sys.argv[2:4]
    outputs = [out for _, _, out in sources(folder) if os.path.exists(out)]
    with open(snapshot, "w") as f:
        for out in outputs:
            f.write("%s %s\n" % (identity(out), out))
    print(len(outputs))
    sys.exit(0)

folder, decoder = sys.argv[1:3]
faults = []
for frames, source, out in sources(folder):
    if not os.path.exists(out):
        faults.append("%s: no output" % source)
        continue
    result = subprocess.run([decoder, out, "/dev/null", "--gapless"], capture_output=True, text=True)
    found = re.search(r"samples (\d+) .* errors (\d+)", result.stdout)
    if result.returncode != 0 or not found or int(found.group(2)) != 0:
        faults.append("%s: does not decode: %s%s" % (out, result.stdout, result.stderr))
    elif int(found.group(1)) != frames:
        faults.append("%s: %s samples, the source has %d" % (out, found.group(1), frames))
for base, _, names in os.walk(folder):
    faults += ["left behind: " + os.path.join(base, n) for n in names if re.search(r"\.mp3\.......\.(part|lock)$", n)]
if len(sys.argv) > 3:
    with open(sys.argv[3]) as f:
        for line in f:
            ino, mtime, out = line.rstrip("\n").split(" ", 2)
            if os.path.exists(out) and identity(out) != ino + " " + mtime:
                faults.append("%s: written again" % out)
for fault in faults:
    print("check_outputs: " + fault, file=sys.stderr)
sys.exit(1 if faults else 0)
