#!/usr/bin/env python3
"""Prints the ID3 tags of an MP3 file as mutagen reads them: the ID3v2 version, then
"FRAME=text" per frame, several values joined by "/" ("TXXX:NAME=text", "APIC=type mime
bytes" and "APIC:desc=description", a timestamp as the frame holds it, a link frame's URL), then "v1 title=...|artist=..." when
an ID3v1 tag is there."""
import sys

import mutagen.id3
import mutagen.mp3

path = sys.argv[1]
tag = mutagen.id3.ID3(path)
print("version=%d.%d" % tag.version[:2])
for key in sorted(tag.keys()):
    frame = tag[key]
    if key.startswith("APIC"):
        print("APIC=%d %s %d" % (frame.type, frame.mime, len(frame.data)))
        print("APIC:desc=%s" % frame.desc)
    elif key.startswith("TXXX"):
        print("TXXX:%s=%s" % (frame.desc, "/".join(str(t) for t in frame.text)))
    elif key.startswith("USLT"):
        print("USLT=%s" % frame.text)
    elif key.startswith("W"):
        print("%s=%s" % (key.split(":")[0], frame.url))
    elif isinstance(frame, mutagen.id3.TimeStampTextFrame):
        # mutagen shows a timestamp with a space; the frame holds ID3v2.4's "T"
        print("%s=%s" % (key, "/".join(t.text.replace(" ", "T") for t in frame.text)))
    else:
        print("%s=%s" % (key.split(":")[0], "/".join(str(t) for t in frame.text)))
print("length=%.6f" % mutagen.mp3.MP3(path).info.length)
with open(path, "rb") as f:
    f.seek(-128, 2)
    tail = f.read(128)
if tail[:3] == b"TAG":
    print("v1 title=%s|artist=%s" % (tail[3:33].rstrip(b"\0").decode("latin-1"), tail[33:63].rstrip(b"\0").decode("latin-1")))
