#!/usr/bin/python3
"""Reference coverage for the polygon filler tests, drawn by cairo.

outline_cairo_reference.py OUT WIDTH HEIGHT MODE X,Y X,Y ...
MODE: fill:WIDTH (even-odd fill, and its outline stroked WIDTH wide) or stroke:WIDTH
(the closed outline alone); joins are round. Integer coordinates name pixel centres, as the
filler takes them. Writes WIDTH x HEIGHT bytes.
"""
import sys

import cairo

out, width, height, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
points = [tuple(float(v) + 0.5 for v in p.split(",")) for p in sys.argv[5:]]
surface = cairo.ImageSurface(cairo.FORMAT_A8, width, height)
cr = cairo.Context(surface)
cr.move_to(*points[0])
for p in points[1:]:
    cr.line_to(*p)
cr.close_path()
kind, width_text = mode.split(":")
cr.set_line_width(float(width_text))
if kind == "fill":
    cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    cr.fill_preserve()
cr.set_line_join(cairo.LINE_JOIN_ROUND)
cr.stroke()
surface.flush()
stride = surface.get_stride()
data = bytes(surface.get_data())
with open(out, "wb") as f:
    for y in range(height):
        f.write(data[y * stride:y * stride + width])
