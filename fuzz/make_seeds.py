#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into OUT/<fuzzer>/: a few settings files, WAVE headers
and call sequences of the encoder library that reach deep on the first run.

The fuzzers read their inputs with libFuzzer's FuzzedDataProvider, which takes whole numbers
from the end of the input and strings and bytes from its front; Tail builds such an end."""
import os
import struct
import sys


class Tail:
    """Numbers in the order a fuzzer consumes them, laid out from the input's last byte back."""

    def __init__(self):
        self.taken = []

    def byte(self, value):
        self.taken.append(value & 0xFF)
        return self

    def number(self, value, width):
        # Big end first: the provider shifts each byte it takes in from below.
        for shift in range(8 * (width - 1), -8, -8):
            self.byte(value >> shift)
        return self

    def bytes(self):
        return bytes(reversed(self.taken))


def settings_seeds():
    files = {
        "program": b"[CoderOptions]\r\nCopyright=0\r\nUseVBR=0\r\nOriginal=0\r\nCRC=0\r\nPrivate=0\r\n"
                   b"Quality=0\r\nSampleRate=1\r\nBitrate=2\r\nMaxBitrate=0\r\nMode=0\r\n\r\n"
                   b"[WindowOptions]\r\nTop=0\r\nLeft=0\r\n",
        "bom": b"\xef\xbb\xbf[CoderOptions]\nBitrate=3\n",
        "quotes": b"[abc]\nabc=\"3\"\n k = ' x ' \n",
        "mixed-ends": b"; note\r[abc]\r\nabc=1\nXYZ=2\r",
        "twice": b"k=before\n[abc]\n[XYZ]\nk=1\n[ABC]\nabc=2\n",
        "nul": b"[abc]\nabc=1\x00\n\x00=\x00\n[",
    }
    names = Tail()
    for length, text in ((3, "abc"), (3, "abc")):  # section, key
        names.number(length - 1, 1)
        for c in text:
            names.number("abcXYZ019_.- \t".index(c), 1)
    names.byte(0)  # the other key in a section of its own
    for length, text in ((3, "XYZ"), (3, "XYZ")):
        names.number(length - 1, 1)
        for c in text:
            names.number("abcXYZ019_.- \t".index(c), 1)
    # The value written (a string from the front, ended by a backslash and one more byte),
    # the file, and the names from the end.
    return {name: b"7\\ " + content + names.bytes() for name, content in files.items()}


def riff(form, chunks):
    body = b"".join(cid + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
                    for cid, data in chunks)
    return form[:4] + struct.pack("<I", 4 + len(body)) + b"WAVE" + body


def fmt(tag, channels, rate, bits, extensible_tag=None):
    align = channels * bits // 8
    data = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    if extensible_tag is not None:
        data += struct.pack("<HHI", 22, bits, 3) + struct.pack("<H", extensible_tag)
        data += bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
    return b"fmt ", data


def wave_seeds():
    info = b"INFO" + b"INAM" + struct.pack("<I", 6) + b"Title\0" + b"IART" + struct.pack("<I", 3) + b"Me\0\0"
    ds64 = struct.pack("<QQQI", 0, 8, 0, 0)
    return {
        "pcm16-stereo": riff(b"RIFF", [fmt(1, 2, 44100, 16), (b"data", bytes(16))]),
        "pcm8-mono-info": riff(b"RIFF", [fmt(1, 1, 8000, 8), (b"LIST", info), (b"data", bytes(7))]),
        "extensible-24": riff(b"RIFF", [fmt(0xFFFE, 2, 48000, 24, 1), (b"odd ", b"x"), (b"data", bytes(12))]),
        "float32": riff(b"RIFF", [fmt(3, 1, 96000, 32), (b"data", bytes(8))]),
        # The data chunk's size is in the ds64 chunk.
        "rf64": riff(b"RF64", [(b"ds64", ds64), fmt(1, 1, 22050, 16)]) + b"data\xff\xff\xff\xff" + bytes(8),
        "cut-data": riff(b"RIFF", [fmt(1, 2, 32000, 16)]) + b"data" + struct.pack("<I", 1000) + bytes(10),
        "raw": bytes(range(40)),
    }


def config(tail, rate=0, resample=0, mode=0, bitrate=0, quality=0, vbr=0, tag=0, crc=0):
    """Choices from the fuzzer's lists of usual values, by their place in the list."""
    for choice in (0, 0, 0, rate, resample, mode, bitrate, 0, quality, 0, 0, crc, 0, 0, tag, vbr, 0):
        tail.byte(choice)
    tail.byte(0)  # the reserved bytes stay zero


def encoder_seeds():
    seeds = {}
    cases = {
        # rate/resample/mode/bitrate/quality/vbr/tag/crc: places in the fuzzer's lists
        "stereo-44k-cbr": dict(rate=0, mode=0, bitrate=0),
        "joint-48k-vbr-tag": dict(rate=1, mode=1, bitrate=4, vbr=1, tag=1),
        "mono-22k-low-crc": dict(rate=3, mode=3, bitrate=5, quality=1, crc=1),
        "dual-16k-voice": dict(rate=5, mode=2, bitrate=6, quality=3),
        "96k-resampled-to-44k": dict(rate=9, resample=3, mode=1, bitrate=1, quality=2),
    }
    for name, settings in cases.items():
        tail = Tail()
        tail.number(0, 1)  # open
        config(tail, **settings)
        for pattern in (3, 2, 1):  # a tone, noise, a loud square, each one chunk
            tail.number(5, 1).number(0, 1).byte(0).number(pattern, 1)
            if pattern == 3:
                tail.number(440, 2).number(20000, 2)
            elif pattern == 2:
                tail.number(0x12345678, 4)
        tail.number(6, 1).number(1, 1).number(100, 2).byte(0).number(0, 1)  # a few values of silence
        tail.number(1, 1)  # flush
        tail.number(2, 1)  # close
        seeds[name] = tail.bytes()
    return seeds


def main():
    out = sys.argv[1]
    for fuzzer, seeds in (("settings_file", settings_seeds()), ("wave_reader", wave_seeds()),
                          ("encoder_entry_points", encoder_seeds())):
        os.makedirs(os.path.join(out, fuzzer), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, fuzzer, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
