#!/usr/bin/python3
"""Writes an Amiga disk font from a BDF font (xfonts-base through pcf2bdf) for the font
engine's tests: the contents file NAME.font and the glyph file NAME/SIZE, a hunk file whose
disk font header starts at 32.

usage: amiga_font_generator.py BDF FOLDER NAME [--proportional OUT.bdf] [--colour] [--damage WHAT]

--proportional crops every glyph to its ink plus one column, stores the advances in a
spacing table and the left offsets in a kerning table, and writes the cropped font as
OUT.bdf so that pbmtext can draw the same glyphs. --colour makes a 2-plane colour font:
plane 0 holds the glyph, plane 1 its lower half, so ink is colour 1 above and colour 3
below the middle row. --damage breaks one thing (see DAMAGE) for the refusal tests."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "fonts"))
from bdf import read_bdf  # noqa: E402

LOCHAR, HICHAR = 32, 126
DAMAGE = ("hichar", "location", "colourindex", "pointer", "spacing", "contentscount", "fileid")


def ink_columns(rows, width):
    cols = [c for c in range(width) if any(r & (1 << (width - 1 - c)) for r in rows)]
    return (cols[0], cols[-1]) if cols else (0, -1)


def build(font, proportional):
    """Glyphs as (cell rows, width, xoff, advance) by code, rows as ints of width bits."""
    ysize = font.ascent + font.descent
    glyphs = {}
    for code in range(LOCHAR, HICHAR + 1):
        g = font.glyphs.get(code)
        if g is None:
            continue
        width = max(g.advance, g.xoff + g.width, 1)
        # Rows of width bits, the glyph's box placed at its x offset.
        shift = width - g.xoff - g.width
        rows = [r << shift if shift >= 0 else r >> -shift for r in raw_rows(g, font.ascent, ysize)]
        xoff, advance = 0, g.advance
        if proportional:
            first, last = ink_columns(rows, width)
            if last < first:
                rows, width, xoff, advance = [0] * ysize, 0, 0, max(g.advance // 2, 1)
            else:
                rows = [(r >> (width - 1 - last)) & ((1 << (last - first + 1)) - 1) for r in rows]
                width = last - first + 1
                xoff, advance = 1, width + 2
        glyphs[code] = (rows, width, xoff, advance)
    return ysize, glyphs


def raw_rows(g, ascent, ysize):
    rows = [0] * ysize
    top = ascent - (g.yoff + g.height)
    for i, bits in enumerate(g.rows):
        if 0 <= top + i < ysize:
            rows[top + i] = bits
    return rows


def write_bdf(path, font, ysize, glyphs):
    out = ["STARTFONT 2.1", "FONT -test-amiga", "SIZE %d 75 75" % ysize,
           "FONTBOUNDINGBOX %d %d 0 %d" % (max(w for _, w, _, _ in glyphs.values()) + 2, ysize, -font.descent),
           "STARTPROPERTIES 2", "FONT_ASCENT %d" % font.ascent, "FONT_DESCENT %d" % font.descent,
           "ENDPROPERTIES", "CHARS %d" % len(glyphs)]
    for code, (rows, width, xoff, advance) in sorted(glyphs.items()):
        w = max(width, 1)
        digits = (w + 7) // 8
        out += ["STARTCHAR c%d" % code, "ENCODING %d" % code, "SWIDTH 500 0", "DWIDTH %d 0" % advance,
                "BBX %d %d %d %d" % (w, ysize, xoff, -font.descent), "BITMAP"]
        out += ["%0*X" % (digits * 2, (r << (digits * 8 - w)) if width else 0) for r in rows]
        out.append("ENDCHAR")
    out.append("ENDFONT")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def glyph_file(font, ysize, glyphs, proportional, colour, damage):
    count = HICHAR - LOCHAR + 2
    xsize = max((a for _, _, _, a in glyphs.values()), default=8)
    # Lay the glyphs side by side; the last glyph (for codes outside the range) is empty.
    offsets, widths, spacing, kerning = [], [], [], []
    bit = 0
    for code in range(LOCHAR, HICHAR + 2):
        rows, width, xoff, advance = glyphs.get(code, ([0] * ysize, 0, 0, xsize))
        offsets.append(bit)
        widths.append(width)
        spacing.append(advance - xoff)
        kerning.append(xoff)
        bit += width
    modulo = (bit + 15) // 16 * 2
    plane = [[0] * modulo for _ in range(ysize)]
    for index, code in enumerate(range(LOCHAR, HICHAR + 2)):
        rows, width, _, _ = glyphs.get(code, ([0] * ysize, 0, 0, 0))
        for r in range(ysize):
            for c in range(width):
                if rows[r] & (1 << (width - 1 - c)):
                    x = offsets[index] + c
                    plane[r][x >> 3] |= 0x80 >> (x & 7)
    lower = [row if r >= ysize // 2 else [0] * modulo for r, row in enumerate(plane)]
    header_end = 186 if colour else 162
    blob = bytearray()

    def place(data):
        at = header_end + len(blob)
        blob.extend(data)
        while len(blob) % 2:
            blob.append(0)
        return at - 32

    plane_bytes = bytes(b for row in plane for b in row)
    chardata = place(plane_bytes)
    if damage == "location":
        widths[5] = modulo * 8
    locations = place(b"".join(struct.pack(">HH", o, w) for o, w in zip(offsets, widths)))
    space_ptr = kern_ptr = 0
    if proportional:
        space_ptr = place(b"".join(struct.pack(">h", s) for s in spacing))
        kern_ptr = place(b"".join(struct.pack(">h", k) for k in kerning))
    if damage == "spacing":
        space_ptr = place(b"\0\0")
    planes = [0] * 8
    colour_ptr = 0
    if colour:
        planes[0] = chardata
        planes[1] = place(bytes(b for row in lower for b in row))
        colours = [0x000, 0xF00, 0x0F0, 0x00F]
        if damage == "colourindex":
            colours = colours[:2]
        table = place(b"".join(struct.pack(">H", c) for c in colours))
        colour_ptr = place(struct.pack(">HHI", 0, len(colours), table))
    if damage == "pointer":
        locations = 0x7FFFFF00
    lo, hi = LOCHAR, HICHAR
    if damage == "hichar":
        # Two below lochar: a range that holds not even the last glyph.
        lo, hi = LOCHAR, LOCHAR - 2
    style = 0x40 if colour else 0
    flags = 0x20 if proportional else 0
    head = bytearray(header_end)
    head[0:4] = struct.pack(">I", 0x3F3)
    head[28:32] = struct.pack(">I", 0x3E9)
    head[32:36] = struct.pack(">I", 0x70FF4E75)
    head[50:52] = struct.pack(">H", 0x0F00 if damage == "fileid" else 0x0F80)
    head[110:142] = struct.pack(">HBBHHHHBBIHIII", ysize, style, flags, xsize, font.ascent - 1, 1, 0, lo, hi,
                                chardata, modulo, locations, space_ptr, kern_ptr)
    if colour:
        head[142:186] = struct.pack(">HBBBBBBI8I", 1, 2, 1, 0, 3, 3, 0, colour_ptr, *planes)
    return bytes(head) + bytes(blob)


def main():
    args = sys.argv[1:]
    bdf, folder, name = args[0], args[1], args[2]
    proportional_out = args[args.index("--proportional") + 1] if "--proportional" in args else None
    colour = "--colour" in args
    damage = args[args.index("--damage") + 1] if "--damage" in args else None
    font = read_bdf(bdf)
    ysize, glyphs = build(font, proportional_out is not None)
    if proportional_out:
        write_bdf(proportional_out, font, ysize, glyphs)
    os.makedirs(os.path.join(folder, name), exist_ok=True)
    data = glyph_file(font, ysize, glyphs, proportional_out is not None, colour, damage)
    with open(os.path.join(folder, name, str(ysize)), "wb") as f:
        f.write(data)
    entry = ("%s/%d" % (name, ysize)).encode().ljust(256, b"\0")
    count = 40 if damage == "contentscount" else 1
    with open(os.path.join(folder, name + ".font"), "wb") as f:
        f.write(struct.pack(">HH", 0x0F00, count) + entry + struct.pack(">HBB", ysize, 0x40 if colour else 0, 0))
    print(ysize)


if __name__ == "__main__":
    main()
