#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into OUT/<fuzzer>/: a few settings files, WAVE headers,
AIFF files, small FLAC, Ogg FLAC and Opus streams built byte by byte, and call sequences of
the encoder library that reach deep on the first run.

The fuzzers read their inputs with libFuzzer's FuzzedDataProvider, which takes whole numbers
from the end of the input and strings and bytes from its front; Tail builds such an end."""
import math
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


def aiff(form, comm_extra, data, channels=1, rate=44100, bits=16, comm_last=False, text=()):
    """An AIFF (form b"AIFF") or AIFF-C (b"AIFC", comm_extra the compression type and name)."""
    exponent, mantissa = 16383 + 31, rate
    while not mantissa & 0x80000000:
        mantissa <<= 1
        exponent -= 1
    frames = len(data) // max(1, channels * ((bits + 7) // 8))
    comm = struct.pack(">hIh", channels, frames, bits) + struct.pack(">HQ", exponent, mantissa << 32) + comm_extra
    chunks = [(cid, body) for cid, body in text]
    ssnd = (b"SSND", struct.pack(">II", 0, 0) + data)
    chunks += [ssnd, (b"COMM", comm)] if comm_last else [(b"COMM", comm), ssnd]
    body = b"".join(cid + struct.pack(">I", len(d)) + d + (b"\0" if len(d) % 2 else b"") for cid, d in chunks)
    return b"FORM" + struct.pack(">I", 4 + len(body)) + form + body


def aiff_seeds():
    tone = bytes(range(0, 240, 3))
    return {
        "pcm16-mono": aiff(b"AIFF", b"", tone),
        "pcm24-stereo-comm-last": aiff(b"AIFF", b"", tone[:72], channels=2, bits=24, comm_last=True),
        "pcm8-text": aiff(b"AIFF", b"", tone, bits=8, text=[(b"NAME", b"Title"), (b"AUTH", b"Me"), (b"ANNO", b"x")]),
        "sowt": aiff(b"AIFC", b"sowt\0\0", tone, channels=2),
        "fl32": aiff(b"AIFC", b"fl32\0\0", tone, bits=32),
        "fl64": aiff(b"AIFC", b"fl64\x07float64", tone, bits=64),
        "ulaw": aiff(b"AIFC", b"ulaw\0\0", tone, rate=8000),
    }


def crc8(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def flac_streaminfo(channels, rate, frames, last=True):
    info = struct.pack(">HH", 64, 64) + bytes(6)
    info += struct.pack(">Q", (rate << 44) | ((channels - 1) << 41) | (15 << 36) | frames)
    info += bytes(16)  # no MD5 signature
    return bytes([0x80 if last else 0x00]) + struct.pack(">I", len(info))[1:] + info


def flac_frame(number, channels, samples):
    """One frame of 16-bit verbatim subframes of len(samples[0]) samples."""
    block = len(samples[0])
    header = bytes([0xFF, 0xF8, 0x60, ((1 if channels == 2 else 0) << 4) | (4 << 1), number, block - 1])
    header += bytes([crc8(header)])
    body = b"".join(b"\x02" + b"".join(struct.pack(">h", v) for v in ch) for ch in samples)
    frame = header + body
    return frame + struct.pack(">H", crc16(frame))


def flac_frames(channels, count, block=64):
    return [flac_frame(n, channels, [[(n * 997 + i * 331 + c * 77) % 20000 - 10000 for i in range(block)]
                                     for c in range(channels)]) for n in range(count)]


def ogg_crc(data):
    crc = 0
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def ogg_page(packet, sequence, granule, first=False, last=False, serial=0x51):
    lacing = bytes([255] * (len(packet) // 255) + [len(packet) % 255])
    flags = (2 if first else 0) | (4 if last else 0)
    head = b"OggS" + bytes([0, flags]) + struct.pack("<qIII", granule, serial, sequence, 0) + bytes([len(lacing)]) + lacing
    page = bytearray(head + packet)
    page[22:26] = struct.pack("<I", ogg_crc(bytes(page)))
    return bytes(page)


def ogg(packets):
    """Pages of one packet each; packets are (bytes, granule) pairs."""
    return b"".join(ogg_page(p, n, g, first=n == 0, last=n == len(packets) - 1) for n, (p, g) in enumerate(packets))


def opus_stream(channels, packets):
    head = b"OpusHead" + bytes([1, channels]) + struct.pack("<HIhB", 312, 48000, 0, 0)
    tags = b"OpusTags" + struct.pack("<I", 5) + b"brisl" + struct.pack("<I", 1) + struct.pack("<I", 7) + b"TITLE=x"
    toc = 0xF8 | (4 if channels == 2 else 0)  # CELT, 20 ms, one frame: an empty one decodes as a loss
    audio = [(bytes([toc]), 312 + 960 * (n + 1)) for n in range(packets)]
    return ogg([(head, 0), (tags, 0)] + audio)


def dispatch_seeds():
    frames = flac_frames(2, 4)
    flac = b"fLaC" + flac_streaminfo(2, 44100, 4 * 64) + b"".join(frames)
    mono = b"fLaC" + flac_streaminfo(1, 8000, 3 * 64) + b"".join(flac_frames(1, 3))
    mapping = b"\x7fFLAC" + bytes([1, 0]) + struct.pack(">H", 0) + b"fLaC" + flac_streaminfo(2, 44100, 4 * 64)
    ogg_flac = ogg([(mapping, 0)] + [(f, 64 * (n + 1)) for n, f in enumerate(frames)])
    id3 = b"ID3" + bytes([4, 0, 0, 0, 0, 0, 10]) + bytes(10)
    return {
        "flac": flac,
        "flac-mono-8k": mono,
        "flac-behind-id3": id3 + flac,
        "ogg-flac": ogg_flac,
        "opus-stereo": opus_stream(2, 5),
        "opus-mono": opus_stream(1, 3),
        "vorbis-id-only": ogg([(b"\x01vorbis" + struct.pack("<IBIiiiB", 0, 2, 44100, 0, 128000, 0, 0xB8) + b"\x01", 0)]),
        "aiff": aiff(b"AIFF", b"", bytes(range(64))),
        "wave-alaw": riff(b"RIFF", [fmt(6, 1, 8000, 8), (b"data", bytes(range(0, 256, 8)))]),
        "rifx": b"RIFX" + struct.pack(">I", 36 + 8) + b"WAVE" + b"fmt " + struct.pack(">IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
                + b"data" + struct.pack(">I", 8) + bytes(8),
        "wave-size-0": riff(b"RIFF", [fmt(1, 1, 8000, 16)]) + b"data" + struct.pack("<I", 0) + bytes(range(16)),
        "raw": bytes(range(64)),
    }


def downmix_seeds():
    """Layouts for the downmix fuzzer: channels, order (0 a mask, 1 WAVE's, 2 Vorbis's, 3 AIFF's),
    the mask, the sample format (0 u8, 1 s16, 2 s24, 3 s32, 4 f32, 5 f64), the outputs; samples."""
    def head(channels, order, mask, kind, outputs):
        return bytes([channels - 3, order]) + struct.pack("<I", mask) + bytes([kind, outputs - 1])

    def tone(channels, frames, pack, scale):
        return b"".join(struct.pack(pack, scale * math.sin(0.05 * f + c)) if "f" in pack or "d" in pack
                        else struct.pack(pack, int(scale * math.sin(0.05 * f + c)))
                        for f in range(frames) for c in range(channels))

    s24 = b"".join(struct.pack("<i", int(4e6 * math.sin(0.05 * f + c)))[:3] for f in range(32) for c in range(6))
    return {
        "5.1-wave-order-16-stereo": head(6, 1, 0, 1, 2) + tone(6, 64, "<h", 12000),
        "7.1-mask-16-mono": head(8, 0, 0x63F, 1, 1) + tone(8, 32, "<h", 12000),
        "5.1-vorbis-order-float": head(6, 2, 0, 4, 2) + tone(6, 32, "<f", 0.9),
        "6-aiff-order-24": head(6, 3, 0, 2, 2) + s24,
        "quad-mask-double-mono": head(4, 0, 0x33, 5, 1) + tone(4, 16, "<d", 1.5),
        "3.0-8-bit": head(3, 1, 0, 0, 2) + bytes(range(0, 240, 5)),
        "5.1-full-scale": head(6, 1, 0, 1, 2) + struct.pack("<6h", 32767, 32767, 32767, 32767, 32767, 32767) * 4,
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
                          ("encoder_entry_points", encoder_seeds()), ("aiff_reader", aiff_seeds()),
                          ("source_dispatch", dispatch_seeds()), ("downmix", downmix_seeds()),
                          # make_codec_seeds (a program of the fuzzing build) writes these
                          ("mp3_reader", {}), ("wavpack_reader", {})):
        os.makedirs(os.path.join(out, fuzzer), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, fuzzer, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
