#!/usr/bin/env python3
"""Draws the game's icon: a ridge at dusk under a rifle sight, on a rounded tile.

Writes packaging/icons/ridgeline-<size>.png for the hicolor sizes the package
installs. Plain Python (zlib and struct), so nothing beyond python3 is needed;
each pixel is sampled 4x4 for smooth edges. Run it again after changing the
drawing and commit the PNGs.
"""
import math
import os
import struct
import sys
import zlib

SIZES = (48, 64, 128, 256)
SAMPLES = 4

SKY_TOP = (28, 38, 66)
SKY_LOW = (232, 132, 60)
SUN = (255, 214, 120)
FAR_RIDGE = (74, 70, 84)
NEAR_RIDGE = (30, 40, 30)
RETICLE = (240, 240, 232)
RED = (222, 44, 36)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ridge(x, base, waves):
    return base + sum(amp * math.sin(freq * x + phase) for amp, freq, phase in waves)


def inside_tile(x, y):
    # A square with rounded corners, the shape launchers expect of an app icon.
    r, m = 0.18, 0.04
    cx = min(max(x, m + r), 1 - m - r)
    cy = min(max(y, m + r), 1 - m - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and m <= x <= 1 - m and m <= y <= 1 - m


def colour(x, y):
    """The icon at (x, y) in 0..1, y down: an RGBA tuple of floats."""
    if not inside_tile(x, y):
        return (0.0, 0.0, 0.0, 0.0)
    c = mix(SKY_TOP, SKY_LOW, min(max((y - 0.1) / 0.6, 0.0), 1.0))
    if (x - 0.5) ** 2 + (y - 0.58) ** 2 < 0.16 ** 2:
        c = SUN
    if y > ridge(x, 0.58, ((0.05, 7.0, 0.4), (0.02, 17.0, 1.3))):
        c = FAR_RIDGE
    if y > ridge(x, 0.72, ((0.07, 4.3, 2.0), (0.025, 13.0, 0.2), (0.012, 29.0, 1.1))):
        c = NEAR_RIDGE
    # The sight: a ring, four posts leaving the centre clear, a red dot.
    d = math.hypot(x - 0.5, y - 0.5)
    if abs(d - 0.3) < 0.022:
        c = RETICLE
    post = abs(x - 0.5) < 0.014 and 0.09 < abs(y - 0.5) < 0.34
    post |= abs(y - 0.5) < 0.014 and 0.09 < abs(x - 0.5) < 0.34
    if post:
        c = RETICLE
    if d < 0.03:
        c = RED
    return (*c, 255.0)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes(round(acc[i] / acc[3]) for i in range(3))
            else:
                row += b"\0\0\0"
            row.append(round(alpha))
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
    os.makedirs(out, exist_ok=True)
    for size in SIZES:
        path = os.path.join(out, f"ridgeline-{size}.png")
        with open(path, "wb") as f:
            f.write(png(size, render(size)))
        print(path)


if __name__ == "__main__":
    main()
