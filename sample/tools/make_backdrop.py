#!/usr/bin/env python3
"""Writes the sample tree's backdrop picture, sample/tools/backdrop.png: a night sky over a
glowing horizon with a few stars, 256 x 128, drawn from numbers here (no other image is used).
The program reads it as an XBX texture made from the PNG by the test tool png2xbx:

    sample/tools/make_backdrop.py
    build/test/tools/png2xbx sample/tools/backdrop.png sample/xboxfs/Q/Xips/backdrop.xbx

Run them again only to change the picture; both files are committed."""

import math
import os
import random
import struct
import zlib

WIDTH, HEIGHT = 256, 128


def sky(x, y):
    t = y / (HEIGHT - 1)  # 0 at the top, 1 at the bottom
    # Deep blue at the top to violet at the horizon line (two thirds down), dark ground below.
    horizon = 0.68
    if t < horizon:
        u = t / horizon
        r = 8 + 90 * u ** 3
        g = 12 + 40 * u ** 2
        b = 48 + 110 * u
    else:
        u = (t - horizon) / (1 - horizon)
        r = 40 * (1 - u) + 6
        g = 20 * (1 - u) + 8
        b = 60 * (1 - u) + 18
    # A soft glow on the horizon in the middle.
    d = math.hypot((x - WIDTH / 2) / (WIDTH / 2), (t - horizon) * 4)
    glow = max(0.0, 1 - d) ** 2
    return [r + 120 * glow, g + 60 * glow, b + 40 * glow]


def main():
    random.seed(15)
    pixels = [[sky(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    for _ in range(70):
        x, y = random.randrange(WIDTH), random.randrange(int(HEIGHT * 0.6))
        bright = random.uniform(90, 200)
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                fall = 1.0 if dx == dy == 0 else 0.25
                px = pixels[(y + dy) % HEIGHT][(x + dx) % WIDTH]
                for c in range(3):
                    px[c] += bright * fall
    rows = b"".join(
        b"\x00" + bytes(max(0, min(255, int(c))) for p in row for c in (p[0], p[1], p[2], 255)) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "backdrop.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
