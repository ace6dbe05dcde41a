#!/usr/bin/env python3
"""Draws the two button icons of the Calc extension (16 x 16 PNG): a
message bubble for the group send, a bubble with a person for the
personalised send. Usage: make_icons.py <folder>"""
import os
import struct
import sys
import zlib

BUBBLE = [
    "................",
    "..############..",
    ".#oooooooooooo#.",
    ".#oooooooooooo#.",
    ".#oo........oo#.",
    ".#oooooooooooo#.",
    ".#oo......oooo#.",
    ".#oooooooooooo#.",
    ".#oooooooooooo#.",
    "..#####oo#####..",
    "......#oo#......",
    ".......#o#......",
    "........##......",
    "................",
    "................",
    "................",
]
PERSON = ["....pp....", "...pppp...", "...pppp...", "....pp....", "..pppppp..", ".pppppppp."]
COLOURS = {".": (0, 0, 0, 0), "#": (20, 80, 160, 255), "o": (120, 180, 240, 255), "p": (230, 120, 20, 255)}


def png(rows):
    raw = b"".join(b"\0" + b"".join(bytes(COLOURS[c]) for c in row) for row in rows)
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def with_person(rows):
    rows = [list(r) for r in rows]
    for y, line in enumerate(PERSON):
        for x, c in enumerate(line):
            if c != ".":
                rows[9 + y][6 + x] = c
    return ["".join(r) for r in rows]


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, rows in (("send.png", BUBBLE), ("personal.png", with_person(BUBBLE))):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png(rows))


if __name__ == "__main__":
    main(sys.argv[1])
