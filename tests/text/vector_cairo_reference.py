#!/usr/bin/env python3
"""Cairo's coverage and extents of the vector engine tests' paths.

One case per input line, as JSON: "ops" (lists: ["M", x, y], ["L", x, y], ["C", x1, y1, x2,
y2, x3, y3], ["Z"], ["A", cx, cy, rx, ry, start, end, clockwise] with degrees, built from the same cubic
segments as the engine's arcs), "filled",
"width", "cap", "join", "miter", "evenodd", "matrix" [m0, m1, m2, m3] ((x, y) maps to
(x m0 + y m2, x m1 + y m3)), "origin" [x, y] (moved to the plane's corner after the
matrix), "size" [w, h]. One output line per case: fill extents, stroke extents (user space,
no matrix) and the A8 coverage as hex, row after row.
"""
import json
import math
import sys

import cairo


def build(ctx, ops):
    for op in ops:
        kind = op[0]
        if kind == "M":
            ctx.move_to(op[1], op[2])
        elif kind == "L":
            ctx.line_to(op[1], op[2])
        elif kind == "C":
            ctx.curve_to(*op[1:7])
        elif kind == "Z":
            ctx.close_path()
        elif kind == "A":
            arc(ctx, *op[1:8])


def arc(ctx, cx, cy, rx, ry, start, end, clockwise):
    """An elliptic arc as the engine builds it: cubic segments of at most pi, k = 4/3 tan(f/4)."""
    a0, a1 = math.radians(start), math.radians(end)
    if clockwise:
        while a1 < a0:
            a1 += 2 * math.pi
    else:
        while a1 > a0:
            a1 -= 2 * math.pi
    at = lambda a: (cx + rx * math.cos(a), cy + ry * math.sin(a))
    if ctx.has_current_point():
        ctx.line_to(*at(a0))
    else:
        ctx.move_to(*at(a0))

    def curves(a, sweep):
        if sweep == 0:
            return
        if abs(sweep) > math.pi:
            curves(a, sweep / 2)
            curves(a + sweep / 2, sweep / 2)
            return
        k = 4 / 3 * math.tan(sweep / 4)
        b = a + sweep
        (ax, ay), (bx, by) = at(a), at(b)
        ctx.curve_to(ax - k * rx * math.sin(a), ay + k * ry * math.cos(a),
                     bx + k * rx * math.sin(b), by - k * ry * math.cos(b), bx, by)

    curves(a0, a1 - a0)


def run(case):
    w, h = case["size"]
    surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    ctx.set_tolerance(0.01)
    ctx.set_line_width(case.get("width", 1))
    ctx.set_line_cap([cairo.LINE_CAP_BUTT, cairo.LINE_CAP_ROUND, cairo.LINE_CAP_SQUARE][case.get("cap", 0)])
    ctx.set_line_join([cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_ROUND, cairo.LINE_JOIN_BEVEL][case.get("join", 0)])
    ctx.set_miter_limit(case.get("miter", 10.0))
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if case.get("evenodd") else cairo.FILL_RULE_WINDING)
    build(ctx, case["ops"])
    fill = ctx.fill_extents()
    stroke = ctx.stroke_extents()
    ctx.new_path()
    m0, m1, m2, m3 = case.get("matrix", [1, 0, 0, 1])
    ox, oy = case.get("origin", [0, 0])
    ctx.set_matrix(cairo.Matrix(m0, m1, m2, m3, -ox, -oy))
    build(ctx, case["ops"])
    ctx.set_source_rgba(0, 0, 0, 1)
    if case.get("filled"):
        ctx.fill()
    else:
        ctx.stroke()
    surface.flush()
    data = surface.get_data()
    stride = surface.get_stride()
    rows = "".join(bytes(data[y * stride:y * stride + w]).hex() for y in range(h))
    return " ".join("%.6f" % v for v in fill + stroke) + " " + rows


for line in sys.stdin:
    if line.strip():
        print(run(json.loads(line)))
