#!/usr/bin/python3
"""Draws runs the way the font engine must, with python3-freetype calling the same FreeType
functions: the pixel-mode sizing scan of codes 33 to 255 at 100 pixels, FT_Set_Pixel_Sizes
with width p - 1, the baseline of 'A', 0xC0, 0xC4 and 'q', embolden and shear, unscaled
kerning and the fixed-point advance. Reads cases "FONT SIZE STYLE HEXTEXT" from stdin and
prints for each "p baseline width minx miny maxx maxy" and then the plane's pixels as hex
(one byte per pixel: 0/1 for one-bit runs, coverage for smooth ones) of a plane of
(16 + 3 * size * len) x (3 * size + 8) pixels with the run drawn at (4, 4)."""
import ctypes
import sys

import freetype
from freetype import raw

LOAD_RENDER = 0x4
NO_AUTOHINT = 0x8000
BOLD, ITALIC, ANTIALIAS = 2, 4, 16


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def measure_load(face, code):
    index = face.get_char_index(code)
    if not index:
        return None
    try:
        face.load_glyph(index, LOAD_RENDER | NO_AUTOHINT)
    except freetype.FT_Exception:
        return None
    return face.glyph


def baseline_of(face, height):
    top = descent = 0
    found = False
    for code in (0x41, 0xC0, 0xC4, 0x71):
        g = measure_load(face, code)
        if g is None:
            continue
        found = True
        top = max(top, g.bitmap_top)
        descent = max(descent, g.bitmap.rows - g.bitmap_top)
    if not found:
        return 3 * height // 4
    return cdiv(height + top - descent + 1, 2)


def rendered_extent(face):
    """The tallest bitmap top and deepest bitmap bottom of codes 33 to 255 at 100 pixels."""
    face.set_char_size(0, 6400, 72, 72)
    ascent = descent = 0
    for code in range(33, 256):
        g = measure_load(face, code)
        if g is None:
            continue
        ascent = max(ascent, g.bitmap_top)
        descent = max(descent, g.bitmap.rows - g.bitmap_top)
    return ascent, descent


def open_sized(path, size):
    face = freetype.Face(path)
    ascent, descent = rendered_extent(face)
    p = max(size * 100 // (ascent + descent), 2)
    face.set_pixel_sizes(p - 1, 0)
    return face, p, baseline_of(face, size)


def render(face, code, style):
    index = face.get_char_index(code)
    face.load_glyph(index, NO_AUTOHINT)
    slot = face.glyph._FT_GlyphSlot.contents
    advance = slot.metrics.horiAdvance
    if style & BOLD:
        s = cdiv(raw.FT_MulFix(face.units_per_EM, face._FT_Face.contents.size.contents.metrics.y_scale), 24)
        raw.FT_Outline_Embolden(ctypes.byref(slot.outline), s)
        advance += 2 * s
    if style & ITALIC:
        m = freetype.FT_Matrix(0x10000, 0x6000, 0, 0x10000)
        raw.FT_Outline_Transform(ctypes.byref(slot.outline), ctypes.byref(m))
    mode = freetype.FT_RENDER_MODE_NORMAL if style & ANTIALIAS else freetype.FT_RENDER_MODE_MONO
    raw.FT_Render_Glyph(face.glyph._FT_GlyphSlot, mode)
    g = face.glyph
    b = g.bitmap
    pixels = []
    for r in range(b.rows):
        row = b.buffer[r * b.pitch:(r + 1) * b.pitch]
        if b.pixel_mode == freetype.FT_PIXEL_MODE_MONO:
            pixels.append([1 if row[x >> 3] & (0x80 >> (x & 7)) else 0 for x in range(b.width)])
        else:
            pixels.append(list(row[:b.width]))
    return g.bitmap_left, g.bitmap_top, advance, pixels


def run(path, size, style, codes):
    face, p, baseline = open_sized(path, size)
    width, height = 16 + 3 * size * len(codes), 3 * size + 8
    plane = [[0] * width for _ in range(height)]
    upem = face.units_per_EM
    ppem = face._FT_Face.contents.size.contents.metrics.x_ppem
    pen = 0
    minx = miny = 10000
    maxx = maxy = 0
    for i, code in enumerate(codes):
        index = face.get_char_index(code)
        kern = 0
        if face.has_kerning and index and i + 1 < len(codes):
            nxt = face.get_char_index(codes[i + 1])
            if nxt:
                # freetype-py takes the characters and looks their glyphs up itself.
                kern = face.get_kerning(code, codes[i + 1], freetype.FT_KERNING_UNSCALED).x
        left, top, advance, pixels = render(face, code, style)
        for r, row in enumerate(pixels):
            for c, v in enumerate(row):
                x, y = 4 + pen + left + c, 4 + baseline - top + r
                if v and 0 <= x < width and 0 <= y < height:
                    plane[y][x] = v
        if code != 32:
            minx, miny = min(minx, left + pen), min(miny, -top)
            maxx = max(maxx, left + pen + (len(pixels[0]) if pixels else 0))
            maxy = max(maxy, -top + len(pixels))
        fixed = p * (cdiv(advance * 1024, ppem) + cdiv(kern * 65536, upem))
        pen += cdiv(fixed, 65536)
    minx = 0 if minx == 10000 else minx
    miny = 0 if miny == 10000 else miny
    print(p, baseline, pen, minx, miny, maxx, maxy)
    print("".join("%02x" % v for row in plane for v in row))


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 4:
            continue
        codes = list(bytes.fromhex(parts[3]))
        run(parts[0], int(parts[1]), int(parts[2]), codes)


if __name__ == "__main__":
    main()
