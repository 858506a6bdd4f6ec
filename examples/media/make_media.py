#!/usr/bin/env python3
"""Makes the demos' media at build time, so that none is downloaded or committed:

  make_media.py chime OUT.wav   a bell-like chime: 16-bit mono PCM WAVE, 22,050 Hz, 0.6 s
  make_media.py tune OUT.mod    a 4-voice "M.K." module: a looped melody over a bass line
  make_media.py bounce OUT.avi  an uncompressed 24-bit AVI: a yellow square bouncing inside a
                                magenta frame on dark blue, 128 x 96, 16 frames of 100 ms
"""
import math
import struct
import sys


def chime():
    rate, seconds = 22050, 0.6
    frames = []
    for n in range(int(rate * seconds)):
        t = n / rate
        decay = math.exp(-5.0 * t)
        value = decay * (0.6 * math.sin(2 * math.pi * 880 * t) + 0.3 * math.sin(2 * math.pi * 1320 * t))
        frames.append(struct.pack("<h", int(value * 32767 * 0.9)))
    data = b"".join(frames)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


# Amiga periods of octave 2 and 3 (C-2 is 428).
PERIODS = {"C2": 428, "D2": 381, "E2": 339, "F2": 320, "G2": 285, "A2": 254, "B2": 226,
           "C3": 214, "D3": 190, "E3": 170, "G1": 570, "C1": 856, "F1": 640, "A1": 508}


def note(sample, period, effect=0, parameter=0):
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, parameter])


def tune():
    # Two one-cycle looped waves: a soft square for the melody, a triangle for the bass.
    square = bytes((40 if i < 16 else -40) & 0xFF for i in range(32))
    triangle = bytes((int(-60 + 120 * (i / 15 if i < 16 else (31 - i) / 15))) & 0xFF for i in range(32))
    header = b"veltrixon demo tune".ljust(20, b"\0")
    samples = b""
    for name, wave in ((b"square", square), (b"triangle", triangle)):
        samples += name.ljust(22, b"\0") + struct.pack(">HBBHH", len(wave) // 2, 0, 48, 0, len(wave) // 2)
    for _ in range(29):
        samples += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    melody = ["C3", "E3", "D3", "C3", "G2", "A2", "B2", "C3", "E2", "G2", "A2", "G2", "F2", "E2", "D2", "C2"]
    bass = ["C1", "C1", "F1", "F1", "G1", "G1", "C1", "G1"]
    rows = []
    for row in range(64):
        cells = [bytes(4)] * 4
        if row % 4 == 0:
            cells[0] = note(1, PERIODS[melody[row // 4]])
        if row % 8 == 0:
            cells[1] = note(2, PERIODS[bass[row // 8]])
        rows.append(b"".join(cells))
    pattern = b"".join(rows)
    order = bytes([0]) + bytes(127)
    return (header + samples + bytes([1, 127]) + order + b"M.K." + pattern + square + triangle)


def bounce():
    width, height, count = 128, 96, 16
    row_bytes = (width * 3 + 3) & ~3
    frames = []
    for f in range(count):
        # The square goes right and back along a diagonal.
        step = f if f < count // 2 else count - f
        sx, sy = 10 + step * 11, 10 + step * 7
        pixels = bytearray()
        for y in range(height - 1, -1, -1):  # bottom-up rows
            line = bytearray()
            for x in range(width):
                if x < 4 or y < 4 or x >= width - 4 or y >= height - 4:
                    b, g, r = 0xFF, 0x00, 0xFF  # magenta frame
                elif sx <= x < sx + 20 and sy <= y < sy + 20:
                    b, g, r = 0x00, 0xE0, 0xF0  # yellow square
                else:
                    b, g, r = 0x60, 0x20, 0x10  # dark blue
                line += bytes((b, g, r))
            pixels += line + bytes(row_bytes - len(line))
        frames.append(bytes(pixels))
    frame_size = len(frames[0])

    def chunk(tag, data):
        return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

    def lst(kind, data):
        return b"LIST" + struct.pack("<I", 4 + len(data)) + kind + data

    avih = struct.pack("<IIIIIIIIII4I", 100000, frame_size * 10, 0, 0x10, count, 0, 1, frame_size,
                       width, height, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, 10, 0, count, frame_size,
                       0xFFFFFFFF, 0, 0, 0, width, height)
    strf = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, frame_size, 0, 0, 0, 0)
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_data = b""
    index = b""
    for frame in frames:
        index += b"00db" + struct.pack("<III", 0x10, 4 + len(movi_data), len(frame))
        movi_data += chunk(b"00db", frame)
    movi = lst(b"movi", movi_data)
    body = b"AVI " + hdrl + movi + chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    makers = {"chime": chime, "tune": tune, "bounce": bounce}
    if len(sys.argv) != 3 or sys.argv[1] not in makers:
        sys.stderr.write(__doc__)
        return 2
    data = makers[sys.argv[1]]()
    # Written beside the target and renamed over it only when complete.
    partial = sys.argv[2] + ".partial"
    with open(partial, "wb") as out:
        out.write(data)
    import os
    os.replace(partial, sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
