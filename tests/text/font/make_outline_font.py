#!/usr/bin/python3
"""Writes a CFF-flavoured OpenType font with python3-fonttools whose glyphs are boxes of a
given size in ems (a square centred on the origin, a quarter of it below the baseline), all
drawn by one shared glyph so that the file stays small however many
codes map to it. With a size of tens of ems every glyph is an ordinary outline whose bitmap
at 100 pixels is enormous.

usage: make_outline_font.py OUT.otf EMS FIRST LAST
EMS: the box's side; FIRST..LAST: the codes that map to the box ("B" always maps to an
ordinary box)."""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

# Few units per em, so that a box of hundreds of ems keeps to the 16-bit numbers of CFF.
UNITS = 16


def box(x0, y0, x1, y1):
    pen = T2CharStringPen(0, None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.getCharString()


def main():
    out, ems, first, last = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    side = int(ems * UNITS)
    builder = FontBuilder(UNITS, isTTF=False)
    builder.setupGlyphOrder([".notdef", "box", "B"])
    cmap = {code: "box" for code in range(first, last + 1)}
    cmap[ord("B")] = "B"
    builder.setupCharacterMap(cmap)
    glyphs = {".notdef": box(0, 0, 8, 11), "box": box(-side // 2, -side // 4, side // 2, side - side // 4),
              "B": box(2, 0, 10, 11)}
    builder.setupCFF("Outline", {"FullName": "Outline"}, glyphs, {})
    builder.setupHorizontalMetrics({".notdef": (10, 0), "box": (side // 2, 0), "B": (12, 2)})
    builder.setupHorizontalHeader(ascent=13, descent=-3)
    builder.setupNameTable({"familyName": "Outline", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    builder.save(out)


if __name__ == "__main__":
    main()
