#!/usr/bin/env python3
"""Draws the selection window's page buttons: first, previous, next and
last, 22 x 22, each in its normal, hover and disabled look. Run from this
folder; it writes page_<kind>_<state>.png beside itself."""
import struct
import zlib

SIZE = 22
STATES = {
    # background (None: transparent), glyph colour
    "normal": (None, (51, 102, 153)),
    "hover": ((226, 238, 250), (24, 80, 140)),
    "disabled": (None, (176, 176, 176)),
}


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def inside_triangle(x, y, tip_x, base_x):
    """A triangle pointing from base_x to tip_x, centred vertically."""
    half = 5.0
    cy = SIZE / 2 - 0.5
    span = base_x - tip_x
    t = (x - tip_x) / span
    return 0.0 <= t <= 1.0 and abs(y - cy) <= half * t


def glyph(kind, x, y):
    # Arrows drawn as if pointing left, mirrored for the right-hand pair.
    if kind in ("next", "last"):
        x = SIZE - 1 - x
    if kind in ("first", "last"):
        return (6 <= x <= 7 and 6 <= y <= 15) or inside_triangle(x, y, 8, 14)
    return inside_triangle(x, y, 8, 14)


def draw(kind, state):
    back, colour = STATES[state]
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if glyph(kind, x, y):
                row.append(colour + (255,))
            elif back and 1 <= x <= SIZE - 2 and 1 <= y <= SIZE - 2:
                row.append(back + (255,))
            elif back:
                row.append((120, 160, 200, 255))  # the hover frame
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return png(rows)


for kind in ("first", "previous", "next", "last"):
    for state in STATES:
        with open(f"page_{kind}_{state}.png", "wb") as out:
            out.write(draw(kind, state))
