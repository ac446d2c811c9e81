#!/usr/bin/env python3
"""Writes the HUD icons under content/Icons/ as PNG files: "Icons/ak_icon" (a rifle, for weapon crates) and
"Icons/armor_icon" (a vest, for armor and helmet crates), drawn from rectangles and discs on a round plate so
that they read at thumb size, and "Icons/scope_mask" (the sniper scope's surround). The pixels depend only on
the shapes below.
"""
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))

GENERATOR = "tools/content/icons.py"
SIZE = 128
PLATE = (22, 30, 46, 235)
RIM = (25, 227, 208, 255)


def png(pixels):
    """PNG bytes of a square list of RGBA rows (8 bits a channel, no filter)."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    side = len(pixels)
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def canvas():
    px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    c = (SIZE - 1) / 2
    for y in range(SIZE):
        for x in range(SIZE):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d <= 62:
                px[y][x] = RIM if d > 57 else PLATE
    return px


def rect(px, x0, y0, x1, y1, color):
    for y in range(max(0, y0), min(SIZE, y1)):
        for x in range(max(0, x0), min(SIZE, x1)):
            px[y][x] = color


def disc(px, cx, cy, r, color):
    for y in range(SIZE):
        for x in range(SIZE):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = color


def rifle():
    px = canvas()
    light, dark = (225, 232, 240, 255), (25, 227, 208, 255)
    rect(px, 18, 52, 96, 64, light)     # receiver
    rect(px, 96, 55, 114, 60, light)    # barrel
    rect(px, 12, 54, 30, 74, light)     # stock
    rect(px, 44, 64, 54, 84, dark)      # magazine
    rect(px, 62, 64, 70, 78, light)     # grip
    rect(px, 40, 46, 70, 52, dark)      # sight rail
    return png(px)


def vest():
    px = canvas()
    blue, light = (77, 166, 255, 255), (225, 232, 240, 255)
    rect(px, 38, 40, 90, 96, blue)      # body
    rect(px, 38, 26, 52, 40, blue)      # shoulder straps
    rect(px, 76, 26, 90, 40, blue)
    disc(px, 64, 36, 10, PLATE)         # neck opening
    rect(px, 44, 62, 84, 68, light)     # plate seams
    rect(px, 44, 78, 84, 84, light)
    return png(px)


def scope_mask(side=512, clear=0.356):
    """The sniper scope's surround: black with a clear circle of `clear` times the side in radius (the HUD
    draws it at 900 units, a circle of 640), a dark rim and a soft darkening towards the rim inside."""
    c = (side - 1) / 2
    r = clear * side
    rows = []
    for y in range(side):
        row = []
        for x in range(side):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d >= r + 6:
                row.append((0, 0, 0, 255))
            elif d >= r:
                row.append((18, 20, 26, 255))
            elif d >= r * 0.8:
                # Lens vignette: from clear to a faint shadow at the rim.
                t = (d - r * 0.8) / (r * 0.2)
                row.append((0, 0, 0, int(150 * t * t)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return png(rows)


def generate():
    return {"Icons/ak_icon.png": rifle(), "Icons/armor_icon.png": vest(), "Icons/scope_mask.png": scope_mask()}


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "content"))
    for rel, data in generate().items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
