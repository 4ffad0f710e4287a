#!/usr/bin/env python3
"""Draws the program's pictures: the button face sheet "TelvaneBMP", the sign-on picture
"TelvaneSignonBMP", "QuorvelBMP" and the icon "TelvaneIcon". Standard library only.

    python3 resources/bitmaps/generate_pictures.py      # writes the files beside this script
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# A 5 x 7 capital font: each glyph is seven rows of five columns.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    " ": ["00000"] * 7,
}


class Canvas:
    """RGB pixels drawn at `ss` times the size and averaged down when saved."""

    def __init__(self, width, height, colour, ss=4):
        self.w, self.h, self.ss = width, height, ss
        self.W, self.H = width * ss, height * ss
        self.px = [list(colour) for _ in range(self.W * self.H)]

    def put(self, x, y, colour, alpha=1.0):
        if 0 <= x < self.W and 0 <= y < self.H:
            p = self.px[y * self.W + x]
            for i in range(3):
                p[i] = p[i] * (1 - alpha) + colour[i] * alpha

    # Coordinates below are in final pixels (floats allowed).
    def rect(self, x0, y0, x1, y1, colour, alpha=1.0):
        s = self.ss
        for y in range(max(0, int(y0 * s)), min(self.H, int(y1 * s))):
            for x in range(max(0, int(x0 * s)), min(self.W, int(x1 * s))):
                self.put(x, y, colour, alpha)

    def vgradient(self, top, bottom):
        for y in range(self.H):
            t = y / max(1, self.H - 1)
            c = [top[i] + (bottom[i] - top[i]) * t for i in range(3)]
            for x in range(self.W):
                self.px[y * self.W + x] = list(c)

    def disc(self, cx, cy, r, colour, inner=0.0):
        s = self.ss
        for y in range(max(0, int((cy - r) * s)), min(self.H, int((cy + r) * s) + 1)):
            for x in range(max(0, int((cx - r) * s)), min(self.W, int((cx + r) * s) + 1)):
                d = math.hypot((x + 0.5) / s - cx, (y + 0.5) / s - cy)
                if inner <= d <= r:
                    self.put(x, y, colour)

    def polygon(self, points, colour):
        s = self.ss
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys) * s)), min(self.H, int(max(ys) * s) + 1)):
            fy = (y + 0.5) / s
            xs = []
            for i in range(len(points)):
                (x0, y0), (x1, y1) = points[i], points[(i + 1) % len(points)]
                if (y0 <= fy < y1) or (y1 <= fy < y0):
                    xs.append(x0 + (fy - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(max(0, int(a * s)), min(self.W, int(b * s) + 1)):
                    if a <= (x + 0.5) / s <= b:
                        self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * self.ss) + 1
        for i in range(n + 1):
            t = i / n
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, colour)

    def text(self, x, y, string, scale, colour):
        for ch in string:
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y + row * scale,
                                  x + (col + 1) * scale, y + (row + 1) * scale, colour)
            x += 6 * scale

    def pixels(self):
        """Final pixels, rows top to bottom, as (r, g, b) bytes."""
        s, out = self.ss, []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                acc = [0.0, 0.0, 0.0]
                for yy in range(y * s, y * s + s):
                    base = yy * self.W + x * s
                    for xx in range(s):
                        p = self.px[base + xx]
                        acc[0] += p[0]
                        acc[1] += p[1]
                        acc[2] += p[2]
                row.append(tuple(max(0, min(255, int(round(a / (s * s))))) for a in acc))
            out.append(row)
        return out


def text_width(string, scale):
    return len(string) * 6 * scale - scale


def write_bmp(path, rows):
    """24-bit uncompressed BMP, bottom-up."""
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def write_png(path, rows, alpha_rows):
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw += bytes(rows[y][x]) + bytes((alpha_rows[y][x],))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


FACE = (192, 192, 192)
SHADOW = (128, 128, 128)
HILIGHT = (255, 255, 255)
BLACK = (0, 0, 0)


def bevel(c, x, y, w, h, pressed):
    """A button frame of the 3-D look: black outline, light and dark edges."""
    c.rect(x, y, x + w, y + h, FACE)
    c.rect(x + 1, y, x + w - 1, y + 1, BLACK)
    c.rect(x + 1, y + h - 1, x + w - 1, y + h, BLACK)
    c.rect(x, y + 1, x + 1, y + h - 1, BLACK)
    c.rect(x + w - 1, y + 1, x + w, y + h - 1, BLACK)
    if pressed:
        c.rect(x + 1, y + 1, x + w - 1, y + 2, SHADOW)
        c.rect(x + 1, y + 1, x + 2, y + h - 1, SHADOW)
    else:
        c.rect(x + 1, y + 1, x + w - 2, y + 3, HILIGHT)
        c.rect(x + 1, y + 1, x + 3, y + h - 2, HILIGHT)
        c.rect(x + w - 3, y + 1, x + w - 1, y + h - 1, SHADOW)
        c.rect(x + 1, y + h - 3, x + w - 1, y + h - 1, SHADOW)


def focus_ring(c, x, y, w, h):
    for i in range(x + 5, x + w - 5, 2):
        c.rect(i, y + 4, i + 1, y + 5, BLACK)
        c.rect(i, y + h - 5, i + 1, y + h - 4, BLACK)
    for j in range(y + 4, y + h - 4, 2):
        c.rect(x + 5, j, x + 6, j + 1, BLACK)
        c.rect(x + w - 6, j, x + w - 5, j + 1, BLACK)


def glyph(c, kind, cx, cy):
    if kind == "play":
        c.polygon([(cx - 6, cy - 7), (cx + 8, cy), (cx - 6, cy + 7)], (0, 112, 0))
    elif kind == "stop":
        c.rect(cx - 6, cy - 6, cx + 6, cy + 6, BLACK)
    elif kind == "pause":
        c.rect(cx - 7, cy - 7, cx - 2, cy + 7, (0, 0, 128))
        c.rect(cx + 2, cy - 7, cx + 7, cy + 7, (0, 0, 128))
    elif kind == "record":
        c.disc(cx, cy, 7, (200, 0, 0))


def button_sheet():
    # Cells of 56 x 26: up at x 0, pressed at 56, focused at 224; Record up, pressed and focused
    # at 112, 168 and 280 of the third row.
    c = Canvas(336, 78, FACE, ss=2)
    cells = {
        "play": [(0, 0, "up"), (56, 0, "down"), (224, 0, "focus")],
        "stop": [(0, 26, "up"), (56, 26, "down"), (224, 26, "focus")],
        "pause": [(0, 52, "up"), (56, 52, "down"), (224, 52, "focus")],
        "record": [(112, 52, "up"), (168, 52, "down"), (280, 52, "focus")],
    }
    for kind, places in cells.items():
        for x, y, how in places:
            bevel(c, x, y, 56, 26, how == "down")
            shift = 1 if how == "down" else 0
            glyph(c, kind, x + 28 + shift, y + 13 + shift)
            if how == "focus":
                focus_ring(c, x, y, 56, 26)
    write_bmp(os.path.join(HERE, "TelvaneBMP.bmp"), c.pixels())


def waveform(c, x0, x1, mid, amplitude, colour, width, seed):
    """A spoken-word-like trace: bursts of a few tones under a rising and falling envelope."""
    points = []
    steps = int((x1 - x0) * 2)
    for i in range(steps + 1):
        x = x0 + (x1 - x0) * i / steps
        t = (x - x0) / (x1 - x0)
        env = (math.sin(t * math.pi * 3 + seed) ** 2) * math.sin(t * math.pi)
        v = math.sin(x * 0.9 + seed) * 0.6 + math.sin(x * 2.3) * 0.3 + math.sin(x * 0.21) * 0.1
        points.append((x, mid - v * env * amplitude))
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        c.line(xa, ya, xb, yb, width, colour)


def signon():
    w, h = 420, 260
    c = Canvas(w, h, (0, 0, 0), ss=3)
    c.vgradient((10, 28, 84), (6, 92, 112))
    waveform(c, 20, 400, 150, 34, (120, 220, 230), 1.6, 0.4)
    title = "TELVANE"
    c.text((w - text_width(title, 8)) / 2 + 3, 38 + 3, title, 8, (4, 16, 40))
    c.text((w - text_width(title, 8)) / 2, 38, title, 8, (255, 244, 200))
    sub = "VOICE FILE WORKBENCH"
    c.text((w - text_width(sub, 2)) / 2, 106, sub, 2, (220, 236, 255))
    line = "WAVE AND PHONE FILES - TELEPHONY PROMPTS"
    c.text((w - text_width(line, 1)) / 2, 200, line, 1, (200, 220, 236))
    ver = "VERSION 0.1.0"
    c.text((w - text_width(ver, 2)) / 2, 222, ver, 2, (255, 244, 200))
    # The 3-D frame of the period.
    c.rect(0, 0, w, 2, HILIGHT)
    c.rect(0, 0, 2, h, HILIGHT)
    c.rect(0, h - 2, w, h, SHADOW)
    c.rect(w - 2, 0, w, h, SHADOW)
    write_bmp(os.path.join(HERE, "TelvaneSignonBMP.bmp"), c.pixels())


def quorvel():
    w, h = 340, 220
    c = Canvas(w, h, (250, 248, 242), ss=3)
    red = (150, 20, 30)
    # The maker's mark: a ring with a tail.
    c.disc(78, 92, 44, red, inner=30)
    c.polygon([(96, 112), (108, 104), (134, 136), (122, 144)], red)
    name = "QUORVEL"
    c.text(142, 62, name, 4, (40, 40, 48))
    c.text(142, 108, "TELEPHONY", 2, red)
    c.text(142, 128, "SOFTWARE", 2, red)
    made = "MAKERS OF TELVANE"
    c.text((w - text_width(made, 2)) / 2, 176, made, 2, (90, 90, 96))
    c.rect(0, 0, w, 2, (200, 196, 186))
    c.rect(0, h - 2, w, h, (160, 156, 150))
    c.rect(0, 0, 2, h, (200, 196, 186))
    c.rect(w - 2, 0, w, h, (160, 156, 150))
    write_bmp(os.path.join(HERE, "QuorvelBMP.bmp"), c.pixels())


def icon():
    size = 64
    c = Canvas(size, size, (0, 0, 0), ss=4)
    mask = Canvas(size, size, (0, 0, 0), ss=4)
    # A rounded square in the sign-on's blue with a white waveform and a red record dot.
    r = 12
    for cv, colour in ((c, (12, 48, 104)), (mask, (255, 255, 255))):
        cv.rect(r, 2, size - r, size - 2, colour)
        cv.rect(2, r, size - 2, size - r, colour)
        for cx, cy in ((r, r), (size - r, r), (r, size - r), (size - r, size - r)):
            cv.disc(cx, cy, r - 2, colour)
    heights = [6, 14, 24, 34, 22, 12, 28, 40, 30, 16, 8]
    x = 9
    for hgt in heights:
        c.rect(x, 34 - hgt / 2, x + 3, 34 + hgt / 2, (236, 246, 255))
        x += 4.3
    c.disc(50, 14, 5, (220, 40, 40))
    rows = c.pixels()
    alpha = [[p[0] for p in row] for row in mask.pixels()]
    write_png(os.path.join(HERE, "TelvaneIcon.png"), rows, alpha)


if __name__ == "__main__":
    button_sheet()
    signon()
    quorvel()
    icon()
