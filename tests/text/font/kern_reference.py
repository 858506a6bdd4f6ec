#!/usr/bin/python3
"""The kerning the font engine must give for the kern-table pairs of Latin-1 characters of
a face at a size, read with python3-fonttools: the pixel size p of the engine's sizing
(found with python3-freetype as the engine finds it), then "first second pixels" per pair
with pixels = -(p * (-(k * 65536) / units per EM) / 65536), each division truncated.

usage: kern_reference.py FONT SIZE"""
import os
import sys

from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from freetype_reference import cdiv, open_sized  # noqa: E402


def main():
    path, size = sys.argv[1], int(sys.argv[2])
    _, p, _ = open_sized(path, size)
    font = TTFont(path)
    upem = font["head"].unitsPerEm
    cmap = font.getBestCmap()
    names = {}
    for code, name in cmap.items():
        if 32 <= code <= 255:
            names.setdefault(name, code)
    print(p)
    pairs = {}
    for table in font["kern"].kernTables:
        for (left, right), k in table.kernTable.items():
            if left in names and right in names:
                pairs[(names[left], names[right])] = k
    for (a, b), k in sorted(pairs.items()):
        v = p * cdiv(-(k * 65536), upem)
        print(a, b, -cdiv(v, 65536))


if __name__ == "__main__":
    main()
