#!/usr/bin/python3
"""The family and style names the font directory must read from each face, by its rule,
read with python3-fonttools: the records of name ids 1 and 2 in table order, platform 1
only with encoding 0, platform 3 only in an English language; the bytes with every zero
byte dropped; a string of 512 bytes or more skips the face; the walk stops once both are
set. Prints "PATH<TAB>INDEX<TAB>FAMILY<TAB>STYLE" per face of each file named (collections:
every member), or "PATH<TAB>INDEX<TAB>-" for a face without names.

usage: names_reference.py FILE..."""
import sys

from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.ttFont import TTLibError

ENGLISH = {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09, 0x4009}


def names(font):
    family = style = b""
    for record in font["name"].names:
        if family and style:
            break
        if record.nameID not in (1, 2):
            continue
        if record.platformID == 1 and record.platEncID != 0:
            continue
        if record.platformID == 3 and record.langID not in ENGLISH:
            continue
        raw = record.toBytes()
        if len(raw) >= 512:
            return None
        text = raw.replace(b"\0", b"")
        if record.nameID == 1:
            family = text
        else:
            style = text
    if not family and not style:
        return None
    return family.decode("latin-1"), style.decode("latin-1")


def main():
    for path in sys.argv[1:]:
        try:
            with open(path, "rb") as f:
                collection = f.read(4) == b"ttcf"
            fonts = TTCollection(path).fonts if collection else [TTFont(path, lazy=True)]
        except (TTLibError, OSError, AssertionError, KeyError):
            continue
        for index, font in enumerate(fonts):
            try:
                found = names(font) if "name" in font else None
            except (TTLibError, KeyError):
                found = None
            line = "\t".join(found) if found else "-"
            print("%s\t%d\t%s" % (path, index, line))


if __name__ == "__main__":
    main()
