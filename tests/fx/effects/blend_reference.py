#!/usr/bin/python3
"""Frames of the crossfade, water and strudel transitions computed with numpy from their
per-pixel rules, for comparison with the renderers to the byte.

usage: blend_reference.py EFFECT WIDTH HEIGHT STEP SPEED OLD.raw NEW.raw OUT.raw
EFFECT is crossfade, water1 to water4 or strudel; SPEED is the renderer's step quantity
(the level step, N or the angle step). The pictures are native 32-bit 0xAARRGGBB words, row
by row; OUT.raw gets the frame after STEP steps in the same form, with the top byte 0."""
import math
import sys

import numpy as np

TWO_PI = 6.28318530717959
TABLE = 6300
WAVE_LENGTHS = {"water1": 32.0, "water2": 64.0, "water3": 16.0, "water4": 8.0}


def tables():
    """sin and cos of k x 0.001, the angle accumulated by adding 0.001."""
    sines, cosines, angle = [], [], 0.0
    for _ in range(TABLE):
        sines.append(math.sin(angle))
        cosines.append(math.cos(angle))
        angle += 0.001
    return np.array(sines), np.array(cosines)


def table_index(angle):
    i = angle / 0.001
    out = np.where(i > 0, i, 0.0)
    return np.where(out >= TABLE - 1, TABLE - 1, np.trunc(out)).astype(np.int64)


def clamp_to(v, size):
    """Truncated, then into 0 .. size - 1."""
    v = np.where(v > 0, v, 0.0)
    return np.where(v >= size - 1, size - 1, np.trunc(v)).astype(np.int64)


def blend(new, old, c):
    """o + ((c x (n - o)) >> 8) per colour channel, arithmetic shift; top byte 0."""
    out = np.zeros_like(new)
    for shift in (0, 8, 16):
        n = (new >> shift) & 0xFF
        o = (old >> shift) & 0xFF
        out |= ((o + ((c * (n - o)) >> 8)) & 0xFF) << shift
    return out


def crossfade(old, new, step, speed):
    level = min(step * speed, 255)
    return new & 0xFFFFFF if level == 255 else blend(new, old, level)


def water(old, new, step, half, wave_length):
    h, w = new.shape
    f = step
    c = f * 255 // (2 * half)
    amplitude = (f if f < half else 2 * half - f) * 0.05
    cx, cy, radius = w // 2, h // 2, max(w // 2, h // 2)
    ys, xs = np.mgrid[0:h, 0:w]
    q = (xs - cx) ** 2 + (ys - cy) ** 2
    d = np.floor(np.sqrt(q)).astype(np.int64)
    d = np.where(d * d > q, d - 1, d)  # the integer square root, exactly
    # phi = d / lambda x 2 pi - f, reduced into 0 .. 2 pi by whole turns.
    phi = (d / wave_length) * TWO_PI - f
    outside = (phi < 0) | (phi >= TWO_PI)
    phi = np.where(outside, phi - np.floor(phi / TWO_PI) * TWO_PI, phi)
    sines, _ = tables()
    if radius > 0:
        k = amplitude * sines[table_index(phi)] * ((radius - d) / radius)
        k = np.where(d != 0, k * (wave_length / np.where(d != 0, d, 1)), k)
    else:
        k = np.zeros(d.shape)
    sx = clamp_to(np.trunc(k * (xs - cx) + xs), w)
    sy = clamp_to(np.trunc(k * (ys - cy) + ys), h)
    return blend(new[sy, sx], old[sy, sx], c)


def strudel(old, new, step, speed):
    h, w = new.shape
    a = step * speed
    twist = a if a < 360 else 720 - a
    turn = twist * 0.017453292519943295
    c = a * 255 // 720
    cx, cy = w * 0.5, h * 0.5
    radius = max(cx, cy)
    sx_scale, sy_scale = (1.0, w / h) if h < w else (h / w, 1.0)
    sines, cosines = tables()
    out = np.zeros_like(new)
    for y in range(h):
        for x in range(w):
            t = sx_scale * (x - cx)
            m = sy_scale * (y - cy)
            u = t * t + m * m
            px, py = x, y
            if u < radius * radius:
                r = math.isqrt(int(u))
                q = 1 - r / radius
                i = int(table_index(np.array(turn * q * q)))
                s, co = sines[i], cosines[i]
                ux, uy = co * t - s * m, s * t + co * m
                px = int(clamp_to(np.array(cx + (ux if sx_scale == 1 else ux / sx_scale)), w))
                py = int(clamp_to(np.array(cy + (uy if sy_scale == 1 else uy / sy_scale)), h))
            out[y, x] = blend(new[py, px], old[py, px], c)
    return out


def main():
    effect, width, height, step, speed = sys.argv[1], *(int(v) for v in sys.argv[2:6])
    old, new = (np.fromfile(p, dtype="<u4").astype(np.int64).reshape(height, width) for p in sys.argv[6:8])
    if effect == "crossfade":
        frame = crossfade(old, new, step, speed)
    elif effect == "strudel":
        frame = strudel(old, new, step, speed)
    else:
        frame = water(old, new, step, speed, WAVE_LENGTHS[effect])
    frame.astype("<u4").tofile(sys.argv[8])


if __name__ == "__main__":
    main()
