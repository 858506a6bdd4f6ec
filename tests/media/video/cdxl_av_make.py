#!/usr/bin/env python3
"""Writes a CDXL file whose picture and sound carry the same random on/off pattern, for the
playback tests to measure how far sound and picture drift apart.

cdxl_av_make.py OUT FRAMES SEED
25 frames a second, 32 x 16 pixels, one plane, 882 bytes of 8-bit sound per frame (22050 Hz).
A frame that is "on" is white with a square wave of amplitude 100 under it; an "off" frame is
black and silent. The pattern goes to OUT.bits, one character per frame. The first 16 pixels of
the bottom row carry the frame's number, bit k grey (0x888) where it is set.
"""
import random
import struct
import sys

WIDTH, HEIGHT, SOUND, CHUNK = 32, 16, 882, 6144


def main():
    out, frames, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    row_bytes = (WIDTH + 15) // 16 * 2
    data, bits, previous = bytearray(), [], 0
    on = False
    for n in range(frames):
        # Runs of 1 to 12 frames, so the pattern has edges at many spacings.
        if n == 0 or rng.random() < 0.25:
            on = not on
        bits.append("1" if on else "0")
        colours = [0x888, 0xFFF if on else 0x000]
        plane = bytearray([0xFF]) * (row_bytes * HEIGHT)
        for k in range(16):
            if n >> k & 1:
                plane[row_bytes * (HEIGHT - 1) + k // 8] &= ~(0x80 >> (k % 8)) & 0xFF
        sound = bytes(((100 if (i // 5) % 2 else -100) & 0xFF) if on else 0 for i in range(SOUND))
        header = struct.pack(">BBIIIHHBBHH8x", 1, 0, CHUNK, previous, n + 1, WIDTH, HEIGHT, 0, 1, 4, SOUND)
        body = header + b"".join(struct.pack(">H", c) for c in colours) + plane + sound
        body += bytes(CHUNK - len(body))
        data += body
        previous = CHUNK
    with open(out, "wb") as f:
        f.write(data)
    with open(out + ".bits", "w") as f:
        f.write("".join(bits))


if __name__ == "__main__":
    main()
