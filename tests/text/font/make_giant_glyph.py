#!/usr/bin/python3
"""Writes a TrueType font with an ordinary "B", a box half an em wide, and a glyph 30 ems wide
and tall for U+0001 and U+20AC, codes that the engine's sizing rule does not measure, with
python3-fonttools.

usage: make_giant_glyph.py OUT.ttf"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def main():
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder([".notdef", "giant", "B"])
    builder.setupCharacterMap({0x1: "giant", 0x20AC: "giant", ord("B"): "B"})
    builder.setupGlyf({".notdef": box(0, 0, 500, 700), "giant": box(0, -15000, 30000, 15000),
                       "B": box(100, 0, 600, 700)})
    builder.setupHorizontalMetrics({".notdef": (600, 0), "giant": (700, 0), "B": (700, 100)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Giant", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    builder.save(sys.argv[1])


if __name__ == "__main__":
    main()
