#!/usr/bin/env python3
"""Draws the program's icons, a navigation mesh on a tile, each a 32 x 32,
16-colour .ico: quillon.ico (idle), quillon-building.ico (a build runs: a
yellow clock badge) and quillon-failed.ico (the last build failed: a red
cross badge), written beside this script (or into the folder given as the
only argument). Plain Python, no packages."""

import os
import struct
import sys

SIZE = 32

# The 16 standard colours, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, NAVY, TEAL, CYAN, RED, LIME, YELLOW, WHITE = 0, 4, 6, 14, 9, 10, 11, 15
TRANSPARENT = None

# Mesh vertices on a slightly irregular 4 x 4 grid, as a real mesh would be.
VERTICES = [
    [(5, 5), (12, 4), (20, 6), (26, 5)],
    [(4, 12), (11, 13), (19, 11), (27, 13)],
    [(6, 19), (13, 20), (20, 18), (26, 20)],
    [(5, 26), (12, 27), (19, 26), (27, 27)],
]
# A route along the mesh's edges, as (row, column), lower left to upper right.
ROUTE = [(3, 0), (3, 1), (2, 2), (1, 2), (1, 3), (0, 3)]


def blank():
    return [[TRANSPARENT] * SIZE for _ in range(SIZE)]


def draw_tile(image):
    """A rounded navy tile with a teal rim and a black outline."""
    radius = 4
    for y in range(SIZE):
        for x in range(SIZE):
            dx = max(radius - x, 0, x - (SIZE - 1 - radius))
            dy = max(radius - y, 0, y - (SIZE - 1 - radius))
            distance = (dx * dx + dy * dy) ** 0.5
            if distance > radius + 0.5:
                continue
            edge = min(x, y, SIZE - 1 - x, SIZE - 1 - y)
            if distance > radius - 0.5 or edge == 0:
                image[y][x] = BLACK
            elif distance > radius - 1.5 or edge == 1:
                image[y][x] = TEAL
            else:
                image[y][x] = NAVY


def draw_line(image, start, end, colour):
    (x0, y0), (x1, y1) = start, end
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    error = dx + dy
    while True:
        image[y0][x0] = colour
        if (x0, y0) == (x1, y1):
            return
        doubled = 2 * error
        if doubled >= dy:
            error += dy
            x0 += sx
        if doubled <= dx:
            error += dx
            y0 += sy


def draw_mesh(image):
    """Grid edges plus one diagonal per cell: a mesh of triangles."""
    for row in range(4):
        for col in range(4):
            here = VERTICES[row][col]
            if col < 3:
                draw_line(image, here, VERTICES[row][col + 1], CYAN)
            if row < 3:
                draw_line(image, here, VERTICES[row + 1][col], CYAN)
            if row < 3 and col < 3:
                if (row + col) % 2 == 0:
                    draw_line(image, here, VERTICES[row + 1][col + 1], CYAN)
                else:
                    draw_line(image, VERTICES[row][col + 1], VERTICES[row + 1][col], CYAN)
    for (row_a, col_a), (row_b, col_b) in zip(ROUTE, ROUTE[1:]):
        draw_line(image, VERTICES[row_a][col_a], VERTICES[row_b][col_b], LIME)
    for row in VERTICES:
        for x, y in row:
            image[y][x] = WHITE
    for row, col in (ROUTE[0], ROUTE[-1]):
        x, y = VERTICES[row][col]
        for px, py in ((x, y), (x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
            image[py][px] = YELLOW


BADGE_CENTRE, BADGE_RADIUS = (24, 24), 6.5


def draw_badge(image, fill):
    """A round badge with a black outline at the lower right corner."""
    cx, cy = BADGE_CENTRE
    for y in range(SIZE):
        for x in range(SIZE):
            distance = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if distance <= BADGE_RADIUS - 1:
                image[y][x] = fill
            elif distance <= BADGE_RADIUS:
                image[y][x] = BLACK


def draw_clock(image):
    """The building badge: a yellow clock face with its hands at three."""
    draw_badge(image, YELLOW)
    cx, cy = BADGE_CENTRE
    draw_line(image, (cx, cy), (cx, cy - 4), BLACK)
    draw_line(image, (cx, cy), (cx + 3, cy), BLACK)


def draw_cross(image):
    """The failed badge: a white cross on red."""
    draw_badge(image, RED)
    cx, cy = BADGE_CENTRE
    draw_line(image, (cx - 3, cy - 3), (cx + 3, cy + 3), WHITE)
    draw_line(image, (cx - 3, cy + 3), (cx + 3, cy - 3), WHITE)
    draw_line(image, (cx - 2, cy - 3), (cx + 3, cy + 2), WHITE)
    draw_line(image, (cx - 3, cy + 2), (cx + 2, cy - 3), WHITE)


# File name and badge of each picture; the idle one has none.
PICTURES = [("quillon.ico", None), ("quillon-building.ico", draw_clock), ("quillon-failed.ico", draw_cross)]


def encode_ico(image):
    """One 4-bit image with its AND mask, bottom row first, as .ico wants."""
    xor_rows = []
    and_rows = []
    for row in reversed(image):
        nibbles = [0 if c is TRANSPARENT else c for c in row]
        xor_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, SIZE, 2)))
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c is TRANSPARENT else 0)
        and_rows.append(struct.pack(">I", bits))
    pixels = b"".join(xor_rows) + b"".join(and_rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(pixels), 0, 0, 16, 0)
    body = header + palette + pixels
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(body), 6 + 16)
    return directory + entry + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else here
    for name, badge in PICTURES:
        image = blank()
        draw_tile(image)
        draw_mesh(image)
        if badge:
            badge(image)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(encode_ico(image))


if __name__ == "__main__":
    main()
