#!/usr/bin/env python3
"""Writes a CDXL file of random frames for the reader tests.

cdxl_make.py OUT WIDTH HEIGHT PLANES MODE FRAMES SOUND PADDING SEED [key=value ...] [-- OUT ...]
MODE: pal, ham6 or ham8. SOUND: sound bytes per frame. PADDING: bytes after each frame.
The sound bytes of all frames go to OUT.snd. Further keys:
size (the chunk size, padding made up to it), chunk (the size field of every chunk), second
(the size field of the second chunk only), map (the colour map size in bytes), cycle (12-bit
colours in hex, "F00,0F0": every frame is one colour of the list, each for run frames, default
1, in turn).
"""
import random
import struct
import sys


def planar(pixels, width, height, planes):
    row_bytes = (width + 15) // 16 * 2
    out = bytearray(row_bytes * height * planes)
    for p in range(planes):
        for y in range(height):
            base = (p * height + y) * row_bytes
            for x in range(width):
                if (pixels[y * width + x] >> p) & 1:
                    out[base + x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


def make(argv):
    out, width, height, planes, mode, frames, sound, padding, seed = argv[:9]
    width, height, planes = int(width), int(height), int(planes)
    frames, sound, padding = int(frames), int(sound), int(padding)
    extra = dict(arg.split("=") for arg in argv[9:])
    rng = random.Random(int(seed))
    entries = {"pal": 1 << planes, "ham6": 16, "ham8": 64}[mode]
    map_bytes = entries * 2
    row_bytes = (width + 15) // 16 * 2
    if "size" in extra:
        padding = int(extra["size"]) - (32 + map_bytes + row_bytes * height * planes + sound)
    chunk = 32 + map_bytes + row_bytes * height * planes + sound + padding
    chunk_field = int(extra.get("chunk", chunk))
    map_field = int(extra.get("map", map_bytes))
    data, sounds = bytearray(), bytearray()
    cycle = [int(c, 16) for c in extra["cycle"].split(",")] if "cycle" in extra else []
    run = int(extra.get("run", 1))
    previous = 0
    for n in range(frames):
        colours = [rng.randrange(4096) for _ in range(entries)]
        pixels = [0] * (width * height) if cycle else []
        if cycle:
            colours[0] = cycle[n // run % len(cycle)]
        for y in range(0 if cycle else height):
            for x in range(width):
                value = rng.randrange(1 << planes)
                # Each row of a HAM frame starts from a palette colour, so the colour that a
                # row starts from does not matter.
                if mode != "pal" and x == 0:
                    value &= entries - 1
                pixels.append(value)
        samples = bytes(rng.randrange(256) for _ in range(sound))
        sounds += samples
        size = int(extra["second"]) if n == 1 and "second" in extra else chunk_field
        info = 1 if mode != "pal" else 0
        header = struct.pack(">BBIIIHHBBHH8x", 1, info, size, previous, n + 1, width, height, 0, planes,
                             map_field, sound)
        previous = chunk
        body = header + b"".join(struct.pack(">H", c) for c in colours)
        body += planar(pixels, width, height, planes) + samples + bytes(padding)
        data += body
    with open(out, "wb") as f:
        f.write(data)
    with open(out + ".snd", "wb") as f:
        f.write(sounds)


def main():
    spec = []
    for arg in sys.argv[1:] + ["--"]:
        if arg == "--":
            if spec:
                make(spec)
            spec = []
        else:
            spec.append(arg)


if __name__ == "__main__":
    main()
