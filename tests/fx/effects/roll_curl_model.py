#!/usr/bin/env python3
"""The curl of the roll effects, written from the effect's rules: for each argument "L,C,pos"
(a line count, a curl length and a position) print one "L C pos destination source" line per
line that the curl copies.
The table holds asin(x) + pi/2 for x falling from 1 by 2 / C; destination d = pos - C + 1 + i
takes source pos + trunc(table[i] / (2 pi / C)) when both lie inside the L lines."""
import math
import sys


def curl(length, curve, position):
    table = []
    x = 1.0
    for _ in range(curve):
        table.append(math.asin(x) + 1.5707963267948966)
        x -= 2.0 / curve
    pairs = []
    for i, angle in enumerate(table):
        d = position - curve + 1 + i
        s = position + math.trunc(angle / (6.283185307179586 / curve))
        if 0 <= d < length and 0 <= s < length:
            pairs.append((d, s))
    return pairs


def main():
    for spec in sys.argv[1:]:
        length, curve, position = (int(a) for a in spec.split(","))
        for d, s in curl(length, curve, position):
            print(length, curve, position, d, s)


if __name__ == "__main__":
    main()
