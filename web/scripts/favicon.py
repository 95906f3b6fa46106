#!/usr/bin/env python3
"""Draws public/favicon.ico: the brand mark in its dark colours over a dark hexagon, as 32-bit
images of 16, 24, 32 and 48 pixels (the small weight below 28 pixels, the medium one above).

Run it again only when the mark changes; its output is kept in the tree.
"""

import os
import struct

OUTER = [(50, 0), (93.301, 25), (93.301, 75), (50, 100), (6.699, 75), (6.699, 25)]
WEIGHTS = {
    # inner hexagon's top y, top, left and right faces
    "small": (7.159,
              [(50, 15), (76.511, 30.306), (50, 45.612), (23.489, 30.306)],
              [(19.689, 36.888), (46.2, 52.194), (46.2, 82.806), (19.689, 67.5)],
              [(53.8, 52.194), (80.311, 36.888), (80.311, 67.5), (53.8, 82.806)]),
    "medium": (4.388,
               [(50, 16.4), (75.898, 31.352), (50, 46.305), (24.102, 31.352)],
               [(20.902, 36.895), (46.8, 51.848), (46.8, 81.752), (20.902, 66.8)],
               [(53.2, 51.848), (79.098, 36.895), (79.098, 66.8), (53.2, 81.752)]),
}
BACKGROUND = (0x18, 0x18, 0x1B)
OUTLINE, TOP, LEFT, RIGHT = (0xBF, 0xC1, 0xC8), (0xE4, 0xE4, 0xE7), (0x77, 0x7B, 0x86), (0xA7, 0xAA, 0xB4)


def scaled(poly, s):
    return [(50 + (x - 50) * s, 50 + (y - 50) * s) for x, y in poly]


def inside(poly, x, y):
    hit = False
    n = len(poly)
    for i in range(n):
        (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def colour_at(weight, x, y):
    inner_top, top, left, right = WEIGHTS[weight]
    inner = scaled(OUTER, (50 - inner_top) / 50)
    for poly, colour in ((top, TOP), (left, LEFT), (right, RIGHT)):
        if inside(poly, x, y):
            return colour
    if inside(OUTER, x, y) and not inside(inner, x, y):
        return OUTLINE
    if inside(scaled(OUTER, 1.04), x, y):
        return BACKGROUND
    return None


def image(size):
    weight = "small" if size < 28 else "medium"
    n = 4  # samples per axis
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) * 100 / size
                    y = (py + (sy + 0.5) / n) * 100 / size
                    c = colour_at(weight, x, y)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            a = acc[3]
            if a:
                row.append((round(acc[0] / a), round(acc[1] / a), round(acc[2] / a),
                            round(255 * a / (n * n))))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    # A BMP image inside an icon: header with doubled height, bottom-up BGRA, then the AND mask.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    return header + pixels + mask


def main():
    sizes = [16, 24, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(__file__), "..", "public", "favicon.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
