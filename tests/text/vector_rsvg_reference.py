#!/usr/bin/env python3
"""rsvg-convert's coverage of the same paths as vector_cairo_reference.py, drawn from SVG.

One case per input line, as JSON with the fields of vector_cairo_reference.py (ops of the
kinds M, L, C and Z only; no matrix). Each case becomes an SVG document of the plane's size
whose path is moved by minus "origin"; rsvg-convert renders it to PNG, which cairo reads
back. One output line per case: the coverage (the PNG's alpha) as hex, row after row.
"""
import json
import os
import subprocess
import sys
import tempfile

import cairo

CAPS = ["butt", "round", "square"]
JOINS = ["miter", "round", "bevel"]


def path_data(ops):
    parts = []
    for op in ops:
        kind = op[0]
        if kind == "Z":
            parts.append("Z")
        elif kind in ("M", "L", "C"):
            parts.append(kind + " " + " ".join(repr(float(v)) for v in op[1:]))
        else:
            raise ValueError("rsvg cases take M, L, C and Z only")
    return " ".join(parts)


def svg(case):
    w, h = case["size"]
    ox, oy = case.get("origin", [0, 0])
    if case.get("filled"):
        paint = 'fill="black" fill-rule="%s" stroke="none"' % ("evenodd" if case.get("evenodd") else "nonzero")
    else:
        paint = ('fill="none" stroke="black" stroke-width="%r" stroke-linecap="%s" stroke-linejoin="%s" '
                 'stroke-miterlimit="%r"' % (float(case.get("width", 1)), CAPS[case.get("cap", 0)],
                                             JOINS[case.get("join", 0)], float(case.get("miter", 10.0))))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
            '<path transform="translate(%r %r)" d="%s" %s/></svg>' % (w, h, w, h, -float(ox), -float(oy),
                                                                     path_data(case["ops"]), paint))


def run(case, folder):
    w, h = case["size"]
    source = os.path.join(folder, "case.svg")
    target = os.path.join(folder, "case.png")
    with open(source, "w") as f:
        f.write(svg(case))
    subprocess.run(["rsvg-convert", "-o", target, source], check=True)
    surface = cairo.ImageSurface.create_from_png(target)
    data = surface.get_data()
    stride = surface.get_stride()
    # ARGB32 words in the machine's order: alpha is the top byte.
    big = sys.byteorder == "big"
    rows = []
    for y in range(h):
        row = bytes(data[y * stride:y * stride + 4 * w])
        rows.append(bytes(row[4 * x + (0 if big else 3)] for x in range(w)).hex())
    return "".join(rows)


with tempfile.TemporaryDirectory() as folder:
    for line in sys.stdin:
        if line.strip():
            print(run(json.loads(line), folder))
