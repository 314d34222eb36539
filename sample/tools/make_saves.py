#!/usr/bin/env python3
"""Writes the sample tree's saved games, sample/xboxfs/E/UDATA: three made-up titles with a few
saves each, their TitleMeta.xbx and SaveMeta.xbx (UTF-16LE with the byte-order mark, CR LF
lines) and their icons, and the placeholder icon of a title without one
(sample/xboxfs/Q/Xips/xboxlogo128.xbx), drawn from numbers here and made XBX textures by the test
tool png2xbx:

    sample/tools/make_saves.py build/test/tools/png2xbx

Run it again only to change the saves; the files it writes are committed."""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
UDATA = os.path.join(HERE, "..", "xboxfs", "E", "UDATA")
PLACEHOLDER = os.path.join(HERE, "..", "xboxfs", "Q", "Xips", "xboxlogo128.xbx")

# (title ID, name, icon colours or None for no title image, [(save folder, save name, own icon)])
TITLES = [
    ("51520001", "Star Courier", ((40, 90, 200), (250, 220, 120)),
     [("SECTOR07", "Sector 7", False), ("SECTOR12", "Sector 12 - boss", True)]),
    ("51520002", "Orbit Golf", ((30, 140, 70), (240, 240, 240)),
     [("HOLE%02d" % i, "Hole %d" % i, False) for i in range(1, 7)]),
    ("51520003", "Lantern Maze", None, [("SLOT1", "Slot 1", True)]),
]


def png(size, pixel):
    rows = b"".join(b"\x00" + bytes(c for x in range(size) for c in pixel(x, y)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icon(size, back, front, seed):
    """A rounded tile with a ring and a dot whose place depends on the seed."""
    cx, cy = size * (0.35 + 0.3 * ((seed * 37) % 10) / 10), size * (0.35 + 0.3 * ((seed * 53) % 10) / 10)

    def pixel(x, y):
        u, v = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
        corner = max(0.0, math.hypot(max(abs(u) - 0.7, 0), max(abs(v) - 0.7, 0)) / 0.3)
        if corner > 1:
            return (0, 0, 0, 0)
        r = math.hypot(u, v)
        ring = abs(r - 0.55) < 0.08
        dot = math.hypot(x - cx, y - cy) < size * 0.12
        shade = 1 - 0.35 * (v + 1) / 2
        colour = front if ring or dot else tuple(int(c * shade) for c in back)
        return (*colour, 255)

    return png(size, pixel)


def meta(key, value):
    return b"\xff\xfe" + ("[default]\r\n%s=%s\r\n" % (key, value)).encode("utf-16-le")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_saves.py PATH-TO-png2xbx")
    png2xbx = sys.argv[1]
    scratch = tempfile.mkdtemp()

    def write(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def write_icon(path, size, back, front, seed):
        picture = os.path.join(scratch, "icon.png")
        write(picture, icon(size, back, front, seed))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([png2xbx, picture, path], check=True)

    write_icon(PLACEHOLDER, 64, (70, 70, 80), (170, 170, 185), 0)
    for n, (title_id, name, colours, saves) in enumerate(TITLES):
        folder = os.path.join(UDATA, title_id)
        write(os.path.join(folder, "TitleMeta.xbx"), meta("TitleName", name))
        back, front = colours or ((90, 70, 30), (255, 200, 90))
        if colours:
            write_icon(os.path.join(folder, "TitleImage.xbx"), 64, back, front, n)
        write_icon(os.path.join(folder, "SaveImage.xbx"), 32, front, back, n)
        for k, (save, save_name, own_icon) in enumerate(saves):
            save_folder = os.path.join(folder, save)
            write(os.path.join(save_folder, "SaveMeta.xbx"), meta("Name", save_name))
            write(os.path.join(save_folder, "progress.sav"), bytes((k * 7 + i) % 251 for i in range(2000 + 15000 * (k % 3))))
            if own_icon:
                write_icon(os.path.join(save_folder, "SaveImage.xbx"), 32, (200, 60, 60), (255, 255, 255), n + k + 3)


if __name__ == "__main__":
    main()
