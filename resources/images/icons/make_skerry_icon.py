#!/usr/bin/env python3
"""Draws the product icon skerry-icon-60x60.png: a rock in a round patch of sea.

Plain Python (zlib only), 4x4 supersampling. Run from this directory to redraw it.
"""
import math
import struct
import zlib

SIZE = 60
SUB = 4

SEA_TOP = (114, 159, 207)     # Tango sky blue 1
SEA_BOTTOM = (32, 74, 135)    # Tango sky blue 3
ROCK = (136, 138, 133)        # Tango aluminium 4
ROCK_LIGHT = (186, 189, 182)  # Tango aluminium 3
OUTLINE = (46, 52, 54)        # Tango aluminium 6
FOAM = (238, 238, 236)        # Tango aluminium 1

ROCK_POLY = [(12, 40), (18, 30), (24, 27), (29, 19), (35, 22), (40, 29), (47, 33), (50, 40)]


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sample(x, y):
    cx = cy = SIZE / 2
    r = math.hypot(x - cx, y - cy)
    if r > 29:
        return None
    if r > 27.5:
        return OUTLINE
    t = y / SIZE
    colour = tuple(int(a + (b - a) * t) for a, b in zip(SEA_TOP, SEA_BOTTOM))
    # foam lines
    for wy, x0, x1 in ((46, 10, 24), (50, 30, 46), (17, 10, 20)):
        wave_y = wy + 1.2 * math.sin((x - x0) / 2.0)
        if x0 <= x <= x1 and abs(y - wave_y) < 0.8:
            colour = FOAM
    # the rock, its sunlit face and its outline
    if y <= 40.5:
        edge = min(dist_to_segment(x, y, *ROCK_POLY[i], *ROCK_POLY[(i + 1) % len(ROCK_POLY)])
                   for i in range(len(ROCK_POLY)))
        if inside(ROCK_POLY, x, y):
            colour = ROCK_LIGHT if x < 30 and y < 33 and (x - 29) > (y - 19) * -0.9 - 6 else ROCK
        if edge < 0.9:
            colour = OUTLINE
    return colour


def main():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    c = sample(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    if c is not None:
                        hits += 1
                        for k in range(3):
                            acc[k] += c[k]
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (SUB * SUB)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open("skerry-icon-60x60.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
