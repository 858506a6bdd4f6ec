#!/usr/bin/python3
"""The pixel-mode sizing of faces by rendering, with python3-freetype: the tallest bitmap top
and deepest bitmap bottom of codes 33 to 255 rendered at 100 pixels, then for each size the
pixel size p and the baseline of 'A', 0xC0, 0xC4 and 'q' rendered at p. Reads lines
"FONT SIZE..." from stdin and prints "p baseline" for each size, one line per size."""
import sys

import freetype

from freetype_reference import baseline_of, rendered_extent


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) < 2:
            continue
        face = freetype.Face(parts[0])
        ascent, descent = rendered_extent(face)
        for size in map(int, parts[1:]):
            p = max(size * 100 // (ascent + descent), 2)
            face.set_pixel_sizes(p - 1, 0)
            print(p, baseline_of(face, size))


if __name__ == "__main__":
    main()
