#!/usr/bin/env python3
"""Writes the colours of the sample shell's main menu as small XBX textures in
sample/xboxfs/Q/Xips/shell/menu/: the panel (with its transparency in the alpha), the highlight
and an item's face. The menu draws them on flat boxes beside its Text labels, so the pictures
and the labels share one layout. Made from PNGs by the test tool png2xbx:

    sample/tools/make_menu.py build/test/tools/png2xbx

Run it again only to change a colour; the XBX files are committed."""

import os
import subprocess
import sys
import tempfile

from make_saves import png

HERE = os.path.dirname(os.path.abspath(__file__))
MENU = os.path.join(HERE, "..", "xboxfs", "Q", "Xips", "shell", "menu")

# name: R, G, B, A
COLOURS = {
    "panel": (12, 15, 35, 191),
    "highlight": (255, 140, 38, 255),
    "item": (51, 66, 127, 255),
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_menu.py PATH-TO-png2xbx")
    scratch = tempfile.mkdtemp()
    os.makedirs(MENU, exist_ok=True)
    for name, colour in COLOURS.items():
        picture = os.path.join(scratch, name + ".png")
        with open(picture, "wb") as f:
            f.write(png(4, lambda x, y: colour))
        subprocess.run([sys.argv[1], picture, os.path.join(MENU, name + ".xbx")], check=True)


if __name__ == "__main__":
    main()
