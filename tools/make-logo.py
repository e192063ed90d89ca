#!/usr/bin/env python3
"""Draws the editor's logo mark (editor/assets/logo.png): an accent disc with a dark
onset envelope (a sharp rise and a long fall, then a smaller echo) cut through it.

The image is 100 x 118 RGBA and the panel stretches it to a square, so the drawing is
done in a unit square and mapped onto the canvas: the disc is round once stretched.
Usage: make-logo.py OUT.png  (standard library only: zlib and struct)."""
import math
import struct
import sys
import zlib

W, H = 100, 118
SS = 4  # supersamples per axis
ACCENT = (255, 140, 0)
DARK = (22, 22, 26)

# The envelope in unit coordinates (y down), drawn as a thick polyline.
def envelope():
    pts = [(0.16, 0.62), (0.30, 0.62), (0.34, 0.26)]
    for i in range(1, 9):  # exponential fall of the first onset
        t = i / 8.0
        pts.append((0.34 + 0.22 * t, 0.62 - 0.36 * math.exp(-3.2 * t)))
    pts.append((0.60, 0.44))  # the echo
    for i in range(1, 7):
        t = i / 6.0
        pts.append((0.60 + 0.24 * t, 0.62 - 0.18 * math.exp(-3.0 * t)))
    return pts

PTS = envelope()
HALF_WIDTH = 0.045

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)

def sample(u, v):
    """Colour and coverage of one point of the unit square."""
    r = math.hypot(u - 0.5, v - 0.5)
    if r > 0.46:
        return None
    d = min(seg_dist(u, v, *PTS[i], *PTS[i + 1]) for i in range(len(PTS) - 1))
    if d < HALF_WIDTH:
        return DARK
    # a thin dark ring inside the disc's rim
    if 0.385 < r < 0.41:
        return DARK
    return ACCENT

def render():
    rows = []
    for y in range(H):
        row = bytearray([0])  # filter: none
        for x in range(W):
            acc = [0.0, 0.0, 0.0]
            cov = 0
            for sy in range(SS):
                for sx in range(SS):
                    u = (x + (sx + 0.5) / SS) / W
                    v = (y + (sy + 0.5) / SS) / H
                    c = sample(u, v)
                    if c is not None:
                        cov += 1
                        for k in range(3):
                            acc[k] += c[k]
            if cov == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / cov), round(acc[1] / cov), round(acc[2] / cov),
                              round(255 * cov / (SS * SS))])
        rows.append(bytes(row))
    return b"".join(rows)

def chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "editor/assets/logo.png"
    ihdr = struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
           chunk(b"IDAT", zlib.compress(render(), 9)) + chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(png)

if __name__ == "__main__":
    main()
