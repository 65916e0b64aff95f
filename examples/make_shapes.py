#!/usr/bin/env python3
"""Writes examples/shapes.pix: four 8-connected pixel chains of known geometry.

1. a closed digital circle, radius 20, centre (100, 100), traced with increasing
   angle from (120, 100), without a repeated end pixel;
2. an elliptical arc, semi-axes 60 and 30, rotated by 30 degrees, centre (260, 120),
   from 20 to 250 degrees;
3. an open polyline with three corners;
4. a closed rounded rectangle (corner radius 15).
"""
import math
import sys


def trace(points):
    """Rounds a dense sequence of points to pixels, dropping repeats."""
    chain = []
    for x, y in points:
        p = (int(math.floor(x + 0.5)), int(math.floor(y + 0.5)))
        if not chain or chain[-1] != p:
            chain.append(p)
    return chain


def dense(f, t0, t1, steps):
    return [f(t0 + (t1 - t0) * k / steps) for k in range(steps + 1)]


def circle():
    pts = trace(dense(lambda t: (100 + 20 * math.cos(t), 100 + 20 * math.sin(t)), 0, 2 * math.pi, 4000))
    while pts[-1] == pts[0]:
        pts.pop()
    return pts


def ellipse_arc():
    r = math.radians(30)
    def f(t):
        x, y = 60 * math.cos(t), 30 * math.sin(t)
        return (260 + x * math.cos(r) - y * math.sin(r), 120 + x * math.sin(r) + y * math.cos(r))
    return trace(dense(f, math.radians(20), math.radians(250), 6000))


def polyline(vertices):
    pts = []
    for (x0, y0), (x1, y1) in zip(vertices, vertices[1:]):
        n = 4 * max(abs(x1 - x0), abs(y1 - y0))
        pts += dense(lambda s: (x0 + (x1 - x0) * s, y0 + (y1 - y0) * s), 0, 1, n)
    return trace(pts)


def rounded_rectangle(x0, y0, x1, y1, r):
    pts = []
    corners = [((x1 - r, y0 + r), -90), ((x1 - r, y1 - r), 0), ((x0 + r, y1 - r), 90), ((x0 + r, y0 + r), 180)]
    starts = [(x0 + r, y0), (x1, y0 + r), (x1 - r, y1), (x0, y1 - r)]
    for (sx, sy), ((cx, cy), a) in zip(starts, corners):
        ex, ey = cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))
        pts += dense(lambda s: (sx + (ex - sx) * s, sy + (ey - sy) * s), 0, 1, 400)
        pts += dense(lambda t: (cx + r * math.cos(t), cy + r * math.sin(t)),
                     math.radians(a), math.radians(a + 90), 400)
    chain = trace(pts)
    while chain[-1] == chain[0]:
        chain.pop()
    return chain


def main():
    chains = [circle(), ellipse_arc(), polyline([(40, 200), (120, 200), (160, 260), (60, 300), (40, 240)]),
              rounded_rectangle(220, 200, 340, 280, 15)]
    out = ["pixel"]
    for number, chain in enumerate(chains, 1):
        out.append(f"list: {number}")
        out += [f"{x} {y}" for x, y in chain]
        out.append("-1 -1" if number == len(chains) else "-1 0")
    path = sys.argv[1] if len(sys.argv) > 1 else "examples/shapes.pix"
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
