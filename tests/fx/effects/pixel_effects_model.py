#!/usr/bin/env python3
# Expected frames of the dissolve and pixel zoom effects, computed from their rules alone,
# compared to the byte with frames the player drew. Pictures are binary PPM files.
#   pixel_effects_model.py dissolve SEED SPEED OLD.ppm NEW.ppm STEP:FRAME.ppm ...
#   pixel_effects_model.py pixelzoom1 OLD.ppm NEW.ppm STEP:FRAME.ppm ...
# Prints one line per frame that differs and exits 1; exits 0 when every frame matches.
import ctypes
import sys

import numpy as np


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    # Four header fields, each ended by one whitespace byte; the pixels follow.
    fields, at = [], 0
    while len(fields) < 4:
        end = at
        while data[end] not in b" \t\n\r":
            end += 1
        if end > at:
            fields.append(data[at:end])
        at = end + 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit(f"{path}: not an 8-bit P6 file")
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data[at : at + width * height * 3], dtype=np.uint8)
    return pixels.reshape(height, width, 3)


def noise_bytes(seed, width, height):
    # rand() modulo 255, drawn row by row after the C library's srand(seed).
    libc = ctypes.CDLL(None)
    libc.srand(ctypes.c_uint(seed))
    return np.array([libc.rand() % 255 for _ in range(width * height)], dtype=np.int32).reshape(height, width)


def threshold_step(speed):
    return {-2: 8, -1: 4, -3: 2}.get(speed, min(max(speed, 1), 8))


def dissolve_frame(old, new, noise, step, d):
    t = min(step * d, 256)
    if t >= 256:
        return new.copy()
    return np.where((noise < t)[:, :, None], new, old)


def pixelate(picture, block):
    height, width = picture.shape[:2]
    out = picture.copy()
    for y in range(0, height, block):
        for x in range(0, width, block):
            # Blocks at the right and bottom edges are cut to the picture.
            out[y : y + block, x : x + block] = picture[y, x]
    return out


def main(argv):
    effect = argv[1]
    if effect == "dissolve":
        seed, speed = int(argv[2]), int(argv[3])
        rest = argv[4:]
    else:
        rest = argv[2:]
    old, new = read_ppm(rest[0]), read_ppm(rest[1])
    height, width = new.shape[:2]
    noise = noise_bytes(seed, width, height) if effect == "dissolve" else None
    wrong = 0
    for item in rest[2:]:
        step_text, path = item.split(":", 1)
        step = int(step_text)
        if effect == "dissolve":
            want = dissolve_frame(old, new, noise, step, threshold_step(speed))
        else:
            want = pixelate(new, 25 - step)
        got = read_ppm(path)
        bad = np.argwhere(np.any(got != want, axis=2))
        if len(bad):
            y, x = bad[0]
            print(f"step {step}: {len(bad)} pixels differ, first at {x},{y}: "
                  f"got {got[y, x].tolist()} want {want[y, x].tolist()}")
            wrong += 1
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
