"""Reads the glyphs of a BDF font (as pcf2bdf writes them) into bit rows, for the font
generators of the built-in bitmap font and of the Amiga test fonts."""


class Glyph:
    def __init__(self, code, width, height, xoff, yoff, advance, rows):
        self.code = code
        self.width = width  # bounding box
        self.height = height
        self.xoff = xoff
        self.yoff = yoff  # bottom row relative to the baseline
        self.advance = advance
        self.rows = rows  # ints, most significant bit = left pixel of width bits


class Font:
    def __init__(self):
        self.ascent = 0
        self.descent = 0
        self.glyphs = {}


def read_bdf(path):
    font = Font()
    glyph = None
    bitmap = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            key = parts[0]
            if key == "FONT_ASCENT":
                font.ascent = int(parts[1])
            elif key == "FONT_DESCENT":
                font.descent = int(parts[1])
            elif key == "STARTCHAR":
                glyph = {"code": -1}
            elif key == "ENCODING" and glyph is not None:
                glyph["code"] = int(parts[1])
            elif key == "DWIDTH" and glyph is not None:
                glyph["advance"] = int(parts[1])
            elif key == "BBX" and glyph is not None:
                glyph["bbx"] = [int(p) for p in parts[1:5]]
            elif key == "BITMAP" and glyph is not None:
                bitmap = []
            elif key == "ENDCHAR" and glyph is not None:
                w, h, x, y = glyph["bbx"]
                digits = (w + 7) // 8 * 2
                rows = [int(r, 16) >> (digits * 4 - w) for r in bitmap]
                if glyph["code"] >= 0:
                    font.glyphs[glyph["code"]] = Glyph(glyph["code"], w, h, x, y, glyph["advance"], rows)
                glyph = None
                bitmap = None
            elif bitmap is not None:
                bitmap.append(key)
    return font


def cell_rows(glyph, ascent, cell_height, left=0):
    """The glyph as cell_height rows of ints with its pixels from bit (left) on; row 0 is
    ascent rows above the baseline."""
    rows = [0] * cell_height
    top = ascent - (glyph.yoff + glyph.height)
    for i, bits in enumerate(glyph.rows):
        r = top + i
        if 0 <= r < cell_height:
            rows[r] = (bits << max(glyph.xoff + left, 0)) if glyph.xoff + left >= 0 else bits >> -(glyph.xoff + left)
    return rows
