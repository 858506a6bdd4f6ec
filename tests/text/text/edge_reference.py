#!/usr/bin/python3
"""The alpha of a smooth text edge computed with numpy: reads "WIDTH HEIGHT SIZE" and the glyph
coverage as hex (one byte per pixel, row by row) from stdin, and prints the edge alpha of the
coverage grown by a square of side 2 x SIZE + 1 centred on each pixel, as hex of a plane of
(WIDTH + 2 x SIZE) x (HEIGHT + 2 x SIZE): the box sum divided by 2 x SIZE + 1, clamped to 255."""
import sys

import numpy as np


def main():
    width, height, size = (int(v) for v in sys.stdin.readline().split())
    coverage = np.frombuffer(bytes.fromhex(sys.stdin.readline().strip()), dtype=np.uint8)
    coverage = coverage.reshape(height, width).astype(np.int64)
    side = 2 * size + 1
    padded = np.pad(coverage, 2 * size)
    sums = np.zeros((height + 2 * size, width + 2 * size), dtype=np.int64)
    for j in range(side):
        for i in range(side):
            sums += padded[j:j + height + 2 * size, i:i + width + 2 * size]
    alpha = np.minimum(sums // side, 255).astype(np.uint8)
    print(alpha.tobytes().hex())


if __name__ == "__main__":
    main()
