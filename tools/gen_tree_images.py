#!/usr/bin/env python3
"""Writes the built-in pictures of the Customization step into
Trove/Trove.images/: the tree's check marks (icons 6050-6052), the node
pictures (icons 6053-6082, three per kind of node: plain, with an error
mark, with a warning mark) and the status panel's level pictures (bitmaps
6252 warning, 6253 nothing to report, 6254 error). Plain generated shapes,
so that the step shows something without a language pack; a language's
images replace them id for id.

Standard library only (zlib for the PNG stream). Run from anywhere:
    python3 tools/gen_tree_images.py
The output is deterministic; the files are committed.
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Trove", "Trove.images")


def png(path, pixels):
    h = len(pixels)
    w = len(pixels[0])
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


CLEAR = (0, 0, 0, 0)
FRAME = (64, 64, 64, 255)
WHITE = (255, 255, 255, 255)
GREY = (160, 160, 160, 255)
BLACK = (0, 0, 0, 255)
RED = (210, 30, 30, 255)
YELLOW = (240, 190, 0, 255)
GREEN = (40, 160, 60, 255)


def canvas(side):
    return [[CLEAR] * side for _ in range(side)]


def box(p, x0, y0, x1, y1, fill, frame=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            p[y][x] = frame if (edge and frame) else fill


def disc(p, cx, cy, r, colour):
    for y in range(len(p)):
        for x in range(len(p[0])):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                p[y][x] = colour


def check_mark(state):
    p = canvas(16)
    box(p, 2, 2, 13, 13, WHITE, FRAME)
    if state == 2:  # partly checked
        box(p, 5, 5, 10, 10, GREY)
    elif state == 3:  # checked
        for i, (x, y) in enumerate([(4, 8), (5, 9), (6, 10), (7, 9), (8, 8), (9, 7), (10, 6), (11, 5)]):
            p[y][x] = BLACK
            p[y - 1][x] = BLACK
    return p


# One colour and shape per visual kind: database, tables group, table,
# fields group, field, indexes group, index, primary key, foreign-keys
# group, foreign key.
KINDS = [
    ((70, 110, 190, 255), "cylinder"),
    ((200, 160, 60, 255), "folder"),
    ((90, 140, 200, 255), "grid"),
    ((200, 160, 60, 255), "folder"),
    ((120, 170, 120, 255), "bar"),
    ((200, 160, 60, 255), "folder"),
    ((150, 110, 180, 255), "key"),
    ((220, 170, 30, 255), "key"),
    ((200, 160, 60, 255), "folder"),
    ((180, 100, 80, 255), "link"),
]


def node(kind, variant):
    colour, shape = KINDS[kind]
    p = canvas(16)
    if shape == "cylinder":
        box(p, 3, 2, 12, 13, colour, FRAME)
    elif shape == "folder":
        box(p, 1, 3, 7, 5, colour, FRAME)
        box(p, 1, 5, 14, 13, colour, FRAME)
    elif shape == "grid":
        box(p, 1, 2, 14, 13, WHITE, FRAME)
        box(p, 1, 2, 14, 5, colour, FRAME)
        for x in (5, 10):
            for y in range(5, 14):
                p[y][x] = FRAME
    elif shape == "bar":
        box(p, 2, 6, 13, 10, colour, FRAME)
    elif shape == "key":
        disc(p, 5, 8, 3, colour)
        box(p, 8, 7, 14, 9, colour)
        box(p, 12, 9, 13, 11, colour)
    elif shape == "link":
        box(p, 1, 5, 7, 10, WHITE, colour)
        box(p, 8, 5, 14, 10, WHITE, colour)
    if variant == 1:
        disc(p, 12, 12, 3, RED)
    elif variant == 2:
        disc(p, 12, 12, 3, YELLOW)
    return p


def level(colour):
    p = canvas(32)
    disc(p, 15, 15, 13, colour)
    return p


def main():
    os.makedirs(OUT, exist_ok=True)
    for state in (1, 2, 3):
        png(os.path.join(OUT, "icon-%d.png" % (6049 + state)), check_mark(state))
    for kind in range(10):
        for variant in range(3):
            png(os.path.join(OUT, "icon-%d.png" % (6053 + 3 * kind + variant)), node(kind, variant))
    png(os.path.join(OUT, "bitmap-6252.png"), level(YELLOW))
    png(os.path.join(OUT, "bitmap-6253.png"), level(GREEN))
    png(os.path.join(OUT, "bitmap-6254.png"), level(RED))


if __name__ == "__main__":
    main()
