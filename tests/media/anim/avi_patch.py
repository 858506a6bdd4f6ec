#!/usr/bin/env python3
"""Variants of an AVI file for the reader's tests, patched in place of a copy.

usage: avi_patch.py IN OUT KIND
  noidx1     the idx1 chunk becomes JUNK: frames are found by scanning
  absolute   idx1 positions count from the start of the file instead of the "movi" id
  badstream  the first idx1 entry names stream 9, which the file does not have
  nodht      every DHT segment of the Motion JPEG frames becomes a comment of the same
             length (the file must have been written with the standard tables)
  manyidx    idx1 gets 64 extra entries of the video stream pointing at frame 0
  farstamps  the first stream's time base becomes 2147483647 seconds a frame, so that the
             second frame lies 2^31 - 1 seconds in; the JUNK padding goes, for a small file
"""
import struct
import sys


def chunks(data, start, end):
    at = start
    while at + 8 <= end:
        tag = data[at:at + 4]
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        yield at, tag, size
        at += 8 + size + (size & 1)


def find(data, want):
    """(offset of the chunk or list header, size) of the first top-level chunk or list."""
    for at, tag, size in chunks(data, 12, len(data)):
        if tag == want or (tag == b"LIST" and data[at + 8:at + 12] == want):
            return at, size
    raise SystemExit("no %r" % want)


def without_junk(data, start, end):
    """The chunks from start to end again, JUNK chunks left out and list sizes made to fit."""
    out = bytearray()
    for at, tag, size in chunks(data, start, end):
        if tag == b"JUNK":
            continue
        if tag == b"LIST":
            body = data[at + 8:at + 12] + without_junk(data, at + 12, at + 8 + size)
        else:
            body = data[at + 8:at + 8 + size]
        out += tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
    return out


def main():
    src, out, kind = sys.argv[1:4]
    data = bytearray(open(src, "rb").read())
    movi, movi_size = find(data, b"movi")
    movi_id = movi + 8
    idx, idx_size = find(data, b"idx1")
    if kind == "noidx1":
        data[idx:idx + 4] = b"JUNK"
    elif kind == "absolute":
        for e in range(idx + 8, idx + 8 + idx_size, 16):
            rel = struct.unpack("<I", data[e + 8:e + 12])[0]
            data[e + 8:e + 12] = struct.pack("<I", rel + movi_id)
    elif kind == "badstream":
        data[idx + 8:idx + 10] = b"09"
    elif kind == "nodht":
        for at, tag, size in chunks(data, movi + 12, movi + 8 + movi_size):
            if tag[2:4] != b"dc":
                continue
            frame = at + 8
            i = frame + 2
            while i + 4 <= frame + size:
                if data[i] != 0xFF:
                    raise SystemExit("broken marker")
                code = data[i + 1]
                length = data[i + 2] << 8 | data[i + 3]
                if code == 0xC4:
                    data[i + 1] = 0xFE
                if code == 0xDA:
                    break
                i += 2 + length
    elif kind == "manyidx":
        first = bytes(data[idx + 8:idx + 24])
        extra = first * 64
        data[idx + 4:idx + 8] = struct.pack("<I", idx_size + len(extra))
        data[idx + 8 + idx_size:idx + 8 + idx_size] = extra
        riff = struct.unpack("<I", data[4:8])[0]
        data[4:8] = struct.pack("<I", riff + len(extra))
    elif kind == "farstamps":
        strh = data.find(b"strh")
        if strh < 0:
            raise SystemExit("no strh")
        # dwScale and dwRate of the stream header: seconds a frame = scale / rate.
        data[strh + 28:strh + 36] = struct.pack("<II", 0x7FFFFFFF, 1)
        body = b"AVI " + without_junk(data, 12, len(data))
        data = bytearray(b"RIFF" + struct.pack("<I", len(body)) + body)
    else:
        raise SystemExit("unknown kind " + kind)
    open(out, "wb").write(data)


if __name__ == "__main__":
    main()
