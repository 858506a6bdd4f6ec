#!/usr/bin/env python3
"""Writes IFF ANIM files for the reader's tests, and the frames they must decode to.

Frame 0 is the ILBM picture that ppmtoilbm makes of the first frame; every further frame is
a DLTA of the chosen operation against the frame it builds on (two back with interleave 0,
the previous one otherwise). Beside OUT the frames are written as OUT.rgb: every frame's
pixels as 0x00RRGGBB little-endian words, top row first (with --mask2 the alpha byte is 0
for the transparent index and 255 for every other).

usage: iffanim_make.py OUT --op {5,7,8,100,101} [--frames N] [--width W] [--height H]
                        [--planes P] [--interleave I] [--long] [--ehb] [--mask2 KEY]
                        [--dpan] [--seed S]
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile


def chunk(tag, data):
    pad = b"\0" if len(data) & 1 else b""
    return tag + struct.pack(">I", len(data)) + data + pad


def form(kind, body):
    return chunk(b"FORM", kind + body)


def row_bytes(width):
    return (width + 15) // 16 * 2


def to_planes(indices, width, height, planes):
    """Bitplanes plane after plane, rows padded to 16 pixels."""
    rb = row_bytes(width)
    out = [bytearray(rb * height) for _ in range(planes)]
    for y in range(height):
        for x in range(width):
            v = indices[y * width + x]
            for p in range(planes):
                if v >> p & 1:
                    out[p][y * rb + (x >> 3)] |= 0x80 >> (x & 7)
    return out


def column_runs(old, new):
    """Ops over one column of elements: ('skip', n), ('copy', [..]), ('same', n, value)."""
    ops = []
    i = 0
    n = len(new)
    while i < n:
        if old[i] == new[i]:
            j = i
            while j < n and old[j] == new[j] and j - i < 127:
                j += 1
            ops.append(("skip", j - i))
        else:
            j = i
            while j < n and new[j] == new[i] and j - i < 255:
                j += 1
            if j - i >= 3:
                ops.append(("same", j - i, new[i]))
            else:
                j = i
                while j < n and old[j] != new[j] and j - i < 127:
                    j += 1
                ops.append(("copy", new[i:j]))
        i = j
    # A trailing skip writes nothing.
    while ops and ops[-1][0] == "skip":
        ops.pop()
    return ops


def column(plane, rb, height, col, width_bytes, stride_rows=1, first_row=0):
    rows = range(first_row, height, stride_rows)
    return [bytes(plane[y * rb + col:y * rb + col + width_bytes]) for y in rows]


def encode_op5(old, new, rb, height, exclusive):
    out = bytearray()
    for c in range(rb):
        o = column(old, rb, height, c, 1)
        n = column(new, rb, height, c, 1)
        if exclusive:
            n = [bytes([a[0] ^ b[0]]) for a, b in zip(o, n)]
            o = [b"\0"] * len(o)
        ops = column_runs(o, n)
        out.append(len(ops))
        for op in ops:
            if op[0] == "skip":
                out.append(op[1])
            elif op[0] == "same":
                out += bytes([0, op[1]]) + op[2]
            else:
                out.append(0x80 | len(op[1]))
                out += b"".join(op[1])
    return bytes(out)


def encode_op7(old, new, rb, height, width, size):
    ops_out, data_out = bytearray(), bytearray()
    for c in range(width // (size * 8)):
        o = column(old, rb, height, c * size, size)
        n = column(new, rb, height, c * size, size)
        ops = column_runs(o, n)
        ops_out.append(len(ops))
        for op in ops:
            if op[0] == "skip":
                ops_out.append(op[1])
            elif op[0] == "same":
                ops_out += bytes([0, op[1]])
                data_out += op[2]
            else:
                ops_out.append(0x80 | len(op[1]))
                data_out += b"".join(op[1])
    return bytes(ops_out), bytes(data_out)


def encode_op8_columns(old, new, rb, height, first, count, size):
    fmt = ">I" if size == 4 else ">H"
    copy = 0x80000000 if size == 4 else 0x8000
    out = bytearray()
    for c in range(count):
        o = column(old, rb, height, first + c * size, size)
        n = column(new, rb, height, first + c * size, size)
        ops = column_runs(o, n)
        out += struct.pack(fmt, len(ops))
        for op in ops:
            if op[0] == "skip":
                out += struct.pack(fmt, op[1])
            elif op[0] == "same":
                out += struct.pack(fmt, 0) + struct.pack(fmt, op[1]) + op[2]
            else:
                out += struct.pack(fmt, copy | len(op[1])) + b"".join(op[1])
    return bytes(out)


def encode_op100(old, new, rb, height, size):
    """Entries of runs down each column of elements, at byte offsets into the plane."""
    entries = []
    for c in range(rb // size):
        o = column(old, rb, height, c * size, size)
        n = column(new, rb, height, c * size, size)
        y = 0
        for op in column_runs(o, n):
            offset = y * rb + c * size
            if op[0] == "skip":
                y += op[1]
                continue
            if op[0] == "same":
                entries.append(struct.pack(">i" if size == 4 else ">h", op[1]) + struct.pack(">I", offset) + op[2])
                y += op[1]
            else:
                entries.append(struct.pack(">i" if size == 4 else ">h", -len(op[1])) + struct.pack(">I", offset) +
                               b"".join(op[1]))
                y += len(op[1])
    count = struct.pack(">I" if size == 4 else ">H", len(entries))
    return count + b"".join(entries)


def delta(op, old, new, rb, height, width, long_data, exclusive):
    planes = len(new)
    heads = [0] * 16
    body = bytearray()
    base = 64
    for p in range(planes):
        if old[p] == new[p]:
            continue
        if op == 5:
            heads[p] = base + len(body)
            body += encode_op5(old[p], new[p], rb, height, exclusive)
        elif op == 7:
            ops, data = encode_op7(old[p], new[p], rb, height, width, 4 if long_data else 2)
            heads[p] = base + len(body)
            body += ops
            if len(body) & 1:
                body.append(0)
            heads[p + 8] = base + len(body)
            body += data
        elif op == 8:
            heads[p] = base + len(body)
            if long_data:
                body += encode_op8_columns(old[p], new[p], rb, height, 0, width // 32, 4)
                if width % 32:
                    body += encode_op8_columns(old[p], new[p], rb, height, width // 32 * 4, 1, 2)
            else:
                body += encode_op8_columns(old[p], new[p], rb, height, 0, width // 16, 2)
        else:
            heads[p] = base + len(body)
            body += encode_op100(old[p], new[p], rb, height, 4 if op == 100 else 2)
        if len(body) & 1:
            body.append(0)
    return struct.pack(">16I", *heads) + bytes(body)


def anhd(op, interleave, bits, reltime):
    return chunk(b"ANHD", struct.pack(">BBHHhhIIBBI16x", op, 0, 0, 0, 0, 0, 0, reltime, interleave, 0, bits))


def make_frames(count, width, height, colours, seed):
    rng = random.Random(seed)
    frames = []
    base = [(x // 4 + y // 3) % colours for y in range(height) for x in range(width)]
    for k in range(count):
        f = list(base)
        # A block that moves, a few changed pixels, and a uniform stripe: skips, copies and
        # repeated values all occur in the deltas.
        bx, by = (k * 5) % max(1, width - 8), (k * 3) % max(1, height - 6)
        for y in range(by, min(height, by + 6)):
            for x in range(bx, min(width, bx + 8)):
                f[y * width + x] = (k + 1) % colours
        for _ in range(width * height // 20):
            f[rng.randrange(width * height)] = rng.randrange(colours)
        stripe = rng.randrange(height)
        for x in range(width):
            f[stripe * width + x] = k % colours
        frames.append(f)
    return frames


def ppm_of(indices, palette, width, height):
    pixels = bytearray()
    for v in indices:
        c = palette[v]
        pixels += bytes([c >> 16 & 255, c >> 8 & 255, c & 255])
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)


def parse_ilbm(data):
    """The chunks of the ILBM FORM that ppmtoilbm wrote, as (tag, payload)."""
    assert data[:4] == b"FORM" and data[8:12] == b"ILBM", "ppmtoilbm wrote no ILBM"
    out = []
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack(">I", data[at + 4:at + 8])[0]
        out.append((tag, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--op", type=int, required=True)
    ap.add_argument("--frames", type=int, default=6)
    ap.add_argument("--width", type=int, default=40)
    ap.add_argument("--height", type=int, default=22)
    ap.add_argument("--planes", type=int, default=4)
    ap.add_argument("--interleave", type=int, default=0)
    ap.add_argument("--long", action="store_true")
    ap.add_argument("--ehb", action="store_true")
    ap.add_argument("--mask2", type=int, default=-1)
    ap.add_argument("--dpan", action="store_true")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()

    colours = 1 << a.planes
    if a.ehb:
        # The upper half mirrors the lower at half brightness.
        low = [((i * 37) % 256) << 16 | ((i * 91) % 256) << 8 | (i * 53) % 256 for i in range(32)]
        low = [c & 0xFEFEFE for c in low]
        palette = low + [(c >> 1) & 0x7F7F7F for c in low]
    else:
        palette = [((i * 37 + 20) % 256) << 16 | ((i * 91 + 7) % 256) << 8 | (i * 53 + 90) % 256
                   for i in range(colours)]
    frames = make_frames(a.frames, a.width, a.height, colours, a.seed)

    # Frame 0 through ppmtoilbm: its palette order decides the indices of every frame.
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "f0.ppm")
        with open(ppm, "wb") as f:
            f.write(ppm_of(frames[0], palette, a.width, a.height))
        planes_used = 6 if a.ehb else a.planes
        ilbm = subprocess.run(["ppmtoilbm", "-fixplanes", str(planes_used), "-compress", ppm],
                              check=True, capture_output=True).stdout
    chunks = parse_ilbm(ilbm)
    cmap = dict(chunks).get(b"CMAP", b"")
    order = [cmap[i] << 16 | cmap[i + 1] << 8 | cmap[i + 2] for i in range(0, len(cmap) - 2, 3)]
    if a.ehb:
        # An EHB file stores the 32 base colours only; frame 0 must use indices we know.
        order = palette[:32]
        remap = {palette.index(c): palette.index(c) for c in palette}
    else:
        position = {c: i for i, c in enumerate(order)}
        remap = {v: position[palette[v]] for v in {v for f in frames for v in f} if palette[v] in position}
    for f in frames:
        for i, v in enumerate(f):
            f[i] = remap.get(v, 0)
    full = (order + [0] * 256)[:256]
    if a.ehb:
        full = palette + [0] * 192
    rb = row_bytes(a.width)
    depth = planes_used
    plane_sets = [to_planes(f, a.width, a.height, depth) for f in frames]

    first = []
    for tag, payload in chunks:
        if a.ehb and tag == b"CMAP":
            payload = b"".join(bytes([c >> 16 & 255, c >> 8 & 255, c & 255]) for c in palette[:32])
        if tag == b"BODY":
            if a.ehb or a.mask2 >= 0:
                # Rewritten uncompressed, so that the header's masking and planes hold.
                payload = b"".join(bytes(plane_sets[0][p][y * rb:(y + 1) * rb]) for y in range(a.height)
                                   for p in range(depth))
            if a.dpan:
                first.append(chunk(b"DPAN", struct.pack(">HHI", 4, a.frames, 0)))
            if a.ehb:
                first.append(chunk(b"CAMG", struct.pack(">I", 0x80)))
            first.append(anhd(0, 0, 0, 3))
        if tag == b"BMHD" and (a.ehb or a.mask2 >= 0):
            w, h, x, y, n, m, comp, pad, key, xa, ya, pw, ph = struct.unpack(">HHhhBBBBHBBhh", payload)
            payload = struct.pack(">HHhhBBBBHBBhh", w, h, x, y, depth, 2 if a.mask2 >= 0 else m, 0, 0,
                                  max(a.mask2, 0), xa, ya, pw, ph)
        if tag == b"CAMG" and a.ehb:
            continue
        first.append(chunk(tag, payload))
    body = form(b"ILBM", b"".join(first))

    exclusive = a.op == 5 and a.interleave == 1
    bits = 1 if a.long else 0
    for k in range(1, a.frames):
        back = 2 if a.interleave == 0 else 1
        old = plane_sets[max(0, k - back)]
        d = delta(a.op, old, plane_sets[k], rb, a.height, a.width, a.long, exclusive)
        body += form(b"ILBM", anhd(a.op, a.interleave, bits, 2 + k) + chunk(b"DLTA", d))
    with open(a.out, "wb") as f:
        f.write(form(b"ANIM", body))
    with open(a.out + ".rgb", "wb") as f:
        for fr in frames:
            # With a transparent colour, as read with load-transparency: alpha 0 for the key.
            if a.mask2 >= 0:
                f.write(b"".join(struct.pack("<I", full[v] | (0 if v == a.mask2 else 0xFF000000)) for v in fr))
            else:
                f.write(b"".join(struct.pack("<I", full[v]) for v in fr))
    return 0


if __name__ == "__main__":
    sys.exit(main())
