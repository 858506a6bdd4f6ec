#!/usr/bin/python3
"""Writes a TrueType collection of the fonts named, with python3-fonttools.

usage: make_collection.py OUT.ttc FONT..."""
import sys

from fontTools.ttLib import TTCollection, TTFont


def main():
    collection = TTCollection()
    collection.fonts = [TTFont(path) for path in sys.argv[2:]]
    collection.save(sys.argv[1])


if __name__ == "__main__":
    main()
