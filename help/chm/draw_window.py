#!/usr/bin/env python3
"""Draws window.png: a plan of the main window at its real size (client area 549 x 279)
with numbered markers that window.html explains. Pure Python, so the picture can be
redrawn anywhere:  python3 draw_window.py window.png"""

import struct
import sys
import zlib

TITLE = 22                       # title bar above the client area
BORDER = 3
WIDTH, HEIGHT = 549 + 2 * BORDER, 279 + TITLE + 2 * BORDER

FACE = (240, 240, 240)
WHITE = (255, 255, 255)
DARK = (120, 120, 120)
LIGHT = (255, 255, 255)
TEXT = (90, 90, 90)
GREY_TEXT = (175, 175, 175)
BLUE = (24, 100, 133)
MARK = (200, 40, 40)
BAR = (60, 160, 80)

# 3 x 5 digits, one string of rows per digit
DIGITS = {
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"], "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"], "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "111"],
}


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def rect(self, x, y, w, h, colour):
        for yy in range(max(0, y), min(self.h, y + h)):
            row = self.px[yy]
            for xx in range(max(0, x), min(self.w, x + w)):
                row[xx] = colour

    def frame(self, x, y, w, h, top_left, bottom_right):
        self.rect(x, y, w, 1, top_left)
        self.rect(x, y, 1, h, top_left)
        self.rect(x, y + h - 1, w, 1, bottom_right)
        self.rect(x + w - 1, y, 1, h, bottom_right)

    def disc(self, cx, cy, r, colour):
        for yy in range(cy - r, cy + r + 1):
            for xx in range(cx - r, cx + r + 1):
                if (xx - cx) ** 2 + (yy - cy) ** 2 <= r * r + r and 0 <= xx < self.w and 0 <= yy < self.h:
                    self.px[yy][xx] = colour

    def number(self, cx, cy, text):
        scale = 2
        width = len(text) * 3 * scale + (len(text) - 1) * scale
        self.disc(cx, cy, 9, MARK)
        x0, y0 = cx - width // 2, cy - 5 * scale // 2
        for i, ch in enumerate(text):
            for ry, row in enumerate(DIGITS[ch]):
                for rx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x0 + i * 4 * scale + rx * scale, y0 + ry * scale, scale, scale, WHITE)

    def png(self):
        raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in self.px)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw():
    c = Canvas(WIDTH, HEIGHT, FACE)
    c.frame(0, 0, WIDTH, HEIGHT, DARK, DARK)
    c.rect(1, 1, WIDTH - 2, TITLE + BORDER - 2, (70, 110, 160))
    ox, oy = BORDER, TITLE + BORDER            # client origin

    def sunken(x, y, w, h, fill=WHITE):
        c.rect(ox + x, oy + y, w, h, fill)
        c.frame(ox + x, oy + y, w, h, DARK, LIGHT)

    def button(x, y, w, h):
        c.rect(ox + x, oy + y, w, h, (225, 225, 225))
        c.frame(ox + x, oy + y, w, h, LIGHT, DARK)
        c.rect(ox + x + w // 4, oy + y + h // 2 - 1, w // 2, 3, TEXT)

    def label(x, y, w, colour=TEXT):
        c.rect(ox + x, oy + y + 5, w, 3, colour)

    def combo(x, y, w):
        sunken(x, y, w, 21)
        label(x + 4, y + 4, w // 3)
        c.rect(ox + x + w - 17, oy + y + 2, 15, 17, (225, 225, 225))
        c.rect(ox + x + w - 13, oy + y + 9, 7, 3, TEXT)

    def check(x, y, w, ticked=False):
        sunken(x, y + 2, 13, 13)
        if ticked:
            c.rect(ox + x + 3, oy + y + 5, 7, 7, TEXT)
        label(x + 18, y + 2, w - 24)

    # file list with two chosen files, the first selected
    sunken(8, 8, 201, 205)
    c.rect(ox + 10, oy + 10, 197, 13, (51, 153, 255))
    label(12, 10, 150, WHITE)
    label(12, 23, 130)
    button(44, 219, 117, 22)
    button(272, 217, 75, 25)
    button(352, 217, 75, 25)
    button(432, 217, 75, 25)
    label(216, 12, 150, BLUE)
    label(8, 247, 60, GREY_TEXT)
    label(525, 247, 20, GREY_TEXT)
    sunken(2, 263, 545, 11, (230, 230, 230))
    c.rect(ox + 3, oy + 264, 140, 9, BAR)

    # group box and its contents
    gx, gy = 216, 32
    c.frame(ox + gx, oy + gy + 6, 329, 176, DARK, DARK)
    c.rect(ox + gx + 8, oy + gy, 150, 13, FACE)
    label(gx + 10, gy, 140)
    label(gx + 8, gy + 16, 44)
    combo(gx + 8, gy + 33, 73)
    for top, w in ((56, 160), (72, 162), (88, 153), (104, 184)):
        check(gx + 8, gy + top, w)
    check(gx + 8, gy + 119, 121, ticked=True)
    label(gx + 8, gy + 136, 122)
    combo(gx + 8, gy + 152, 121)
    check(gx + 200, gy + 16, 118)
    c.rect(ox + gx + 200, oy + gy + 39, 115, 3, DARK)
    for i in range(10):
        c.rect(ox + gx + 203 + i * 12, oy + gy + 45, 1, 4, DARK)
    c.rect(ox + gx + 200, oy + gy + 33, 7, 13, (225, 225, 225))
    c.frame(ox + gx + 200, oy + gy + 33, 7, 13, LIGHT, DARK)
    label(gx + 200, gy + 51, 125)
    combo(gx + 200, gy + 67, 121)
    label(gx + 200, gy + 95, 38)
    combo(gx + 200, gy + 110, 121)
    label(gx + 200, gy + 136, 50)
    combo(gx + 200, gy + 152, 121)

    # markers: the numbers of window.html
    marks = [
        (1, 190, 30), (2, 33, 230), (3, 385, 18), (4, 310, 75),
        (5, 392, 121), (6, 355, 160), (7, 355, 194), (8, 535, 58),
        (9, 404, 89), (10, 466, 133), (11, 478, 174), (12, 310, 252),
        (13, 390, 252), (14, 470, 252), (15, 80, 253), (16, 510, 253), (17, 230, 268),
    ]
    for n, x, y in marks:
        c.number(ox + x, oy + y, str(n))
    return c


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "window.png"
    with open(out, "wb") as f:
        f.write(draw().png())
