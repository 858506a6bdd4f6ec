#!/usr/bin/env python3
"""Writes M.K. modules for the replayer tests and the benchmark.

module_make.py OUT [key=value ...] [-- OUT [key=value ...] ...]
  order=0,1,2          the order list (song length = its length unless length= is given)
  length=N             byte 950
  sample=I,WAVE,BYTES,VOL[,LOOPSTART,LOOPLEN[,FINETUNE]]
                       instrument I (1-31); WAVE: square, sine, saw, noise or ramp (0..127);
                       BYTES is the length (even); one cycle is 32 bytes
  note=P,R,V,PERIOD,INST,CMD,PARAM
                       the cell at pattern P, row R, voice V; CMD and PARAM in hex
  busy=SEED,PATTERNS   fills that many patterns with notes of instruments 1-4 and the
                       effects both peers read alike (speed, tempo, volume, slides, vibrato)
  cut=N                keeps only the first N bytes of the file
"""
import math
import random
import struct
import sys

PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def wave(kind, count, rng):
    out = bytearray()
    for i in range(count):
        phase = i % 32
        if kind == "square":
            v = 100 if phase < 16 else -100
        elif kind == "sine":
            v = round(100 * math.sin(2 * math.pi * phase / 32))
        elif kind == "saw":
            v = phase * 8 - 128
        elif kind == "ramp":
            v = i % 128
        else:
            v = rng.randint(-100, 100)
        out.append(v & 255)
    return bytes(out)


def busy(cells, seed, patterns):
    rng = random.Random(seed)
    for p in range(patterns):
        for r in range(64):
            for v in range(4):
                if rng.random() < 0.5:
                    continue
                cmd, param = 0, 0
                pick = rng.random()
                if pick < 0.1:
                    cmd, param = 0xC, rng.randint(0, 64)
                elif pick < 0.2:
                    cmd, param = 0xA, rng.choice([0x01, 0x02, 0x10, 0x20])
                elif pick < 0.3:
                    cmd, param = 0x4, rng.choice([0x44, 0x82, 0x3A])
                elif pick < 0.35:
                    cmd, param = 0x1, rng.randint(1, 4)
                elif pick < 0.4:
                    cmd, param = 0x2, rng.randint(1, 4)
                cells[(p, r, v)] = (rng.choice(PERIODS[6:30]), rng.randint(1, 4), cmd, param)
        # Speed and tempo changes at fixed rows, so every pattern has some.
        cells[(p, 0, 3)] = (0, 0, 0xF, rng.choice([3, 4, 5, 6, 8]))
        cells[(p, 32, 3)] = (0, 0, 0xF, rng.choice([100, 120, 125, 150, 200]))


def make(argv):
    out = argv[0]
    order, length, cut = [0], None, None
    samples, cells = {}, {}
    rng = random.Random(1)
    for arg in argv[1:]:
        key, value = arg.split("=", 1)
        if key == "order":
            order = [int(x) for x in value.split(",")]
        elif key == "length":
            length = int(value)
        elif key == "cut":
            cut = int(value)
        elif key == "sample":
            f = value.split(",")
            index, kind, count, volume = int(f[0]), f[1], int(f[2]), int(f[3])
            loop_start = int(f[4]) if len(f) > 4 else 0
            loop_length = int(f[5]) if len(f) > 5 else 2
            finetune = int(f[6]) if len(f) > 6 else 0
            samples[index] = (wave(kind, count, rng), volume, loop_start, loop_length, finetune)
        elif key == "note":
            f = value.split(",")
            cells[(int(f[0]), int(f[1]), int(f[2]))] = (
                int(f[3]), int(f[4]), int(f[5], 16), int(f[6], 16))
        elif key == "busy":
            seed, patterns = (int(x) for x in value.split(","))
            busy(cells, seed, patterns)
            for i, kind in enumerate(["square", "sine", "saw", "noise"], 1):
                samples.setdefault(i, (wave(kind, 2048, rng), 48, 1024, 1024, 0))
        else:
            raise SystemExit("unknown key " + key)

    header = bytearray(b"generated".ljust(20, b"\0"))
    for i in range(1, 32):
        data, volume, loop_start, loop_length, finetune = samples.get(i, (b"", 0, 0, 2, 0))
        header += b"instrument".ljust(22, b"\0")
        header += struct.pack(">HBBHH", len(data) // 2, finetune & 15, volume,
                              loop_start // 2, loop_length // 2)
    header.append(len(order) if length is None else length)
    header.append(127)
    header += bytes(order + [0] * (128 - len(order)))
    header += b"M.K."
    patterns = max(order) + 1
    body = bytearray(1024 * patterns)
    for (p, r, v), (period, instrument, cmd, param) in cells.items():
        if p >= patterns:
            continue
        at = (p * 64 + r) * 16 + v * 4
        body[at:at + 4] = bytes([(instrument & 0xF0) | (period >> 8), period & 255,
                                 ((instrument & 15) << 4) | cmd, param])
    data = bytes(header) + bytes(body) + b"".join(
        samples.get(i, (b"",))[0] for i in range(1, 32))
    if cut is not None:
        data = data[:cut]
    with open(out, "wb") as f:
        f.write(data)


def main():
    args = sys.argv[1:]
    while args:
        end = args.index("--") if "--" in args else len(args)
        make(args[:end])
        args = args[end + 1:]


if __name__ == "__main__":
    main()
