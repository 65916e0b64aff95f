#!/usr/bin/env python3
"""Writes the pixel files of the rendering tests into data/.

Each holds one 8-connected chain traced along a known curve, so that the
description files beside them (written by hand, one record each) can give the
curve's centre, axes, rotation and direction, and the tests can take their
expectations from the same geometry. The files of closed curves also hold two
short frame lists, numbers 8 and 9, at opposite corners of the curve's bounding
box, so that the picture (whose view is the bounding box of all pixels) shows the
whole curve, also the part no arc covers:

- circle_0.3_to_2.0_increasing.pix: circle centre (100, 100), radius 40, from angle
  0.3 to 2.0 in increasing angle (clockwise on screen, y down);
- circle_0.3_to_2.0_decreasing.pix: the same circle from 0.3 down through 0 to 2.0;
- circle_5.9_to_0.6_increasing.pix: the same circle from 5.9 up past 0 to 0.6;
- circle_0.6_to_5.9_decreasing.pix: the same circle from 0.6 down past 0 to 5.9;
- ellipse_60x30_rot30_20_to_250.pix: ellipse centre (260, 120), semi-axes 60 and 30,
  rotated by 30 degrees, from parameter 20 to 250 degrees increasing;
- line_20_30_to_80_60.pix: a straight run from (20, 30) to (80, 60).
"""
import math
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def trace(points):
    chain = []
    for x, y in points:
        p = (int(math.floor(x + 0.5)), int(math.floor(y + 0.5)))
        if not chain or chain[-1] != p:
            chain.append(p)
    return chain


def curve(f, t0, t1, steps=4000):
    return trace([f(t0 + (t1 - t0) * k / steps) for k in range(steps + 1)])


def circle(t):
    return (100 + 40 * math.cos(t), 100 + 40 * math.sin(t))


def ellipse(t):
    r = math.radians(30)
    x, y = 60 * math.cos(t), 30 * math.sin(t)
    return (260 + x * math.cos(r) - y * math.sin(r), 120 + x * math.sin(r) + y * math.cos(r))


def write(name, number, chain, frame=None):
    """Writes the chain as list `number`; frame = (x0, y0, x1, y1) adds the corner lists."""
    lists = [(number, chain)]
    if frame is not None:
        x0, y0, x1, y1 = frame
        lists += [(8, [(x0, y0), (x0 + 1, y0)]), (9, [(x1, y1), (x1 - 1, y1)])]
    with open(os.path.join(HERE, name), "w") as f:
        f.write("pixel\n")
        for k, (n, pixels) in enumerate(lists):
            f.write(f"list: {n}\n")
            f.write("".join(f"{x} {y}\n" for x, y in pixels))
            f.write("-1 -1\n" if k == len(lists) - 1 else "-1 0\n")
    print(f"{name}: {len(chain)} pixels, first {chain[0]}, last {chain[-1]}")


def main():
    two_pi = 2 * math.pi
    circle_frame = (54, 54, 146, 146)
    # The rotated ellipse reaches 54.1 from its centre in x and 39.7 in y.
    ellipse_frame = (200, 74, 320, 166)
    write("circle_0.3_to_2.0_increasing.pix", 1, curve(circle, 0.3, 2.0), circle_frame)
    write("circle_0.3_to_2.0_decreasing.pix", 1, curve(circle, 0.3, 2.0 - two_pi), circle_frame)
    write("circle_5.9_to_0.6_increasing.pix", 1, curve(circle, 5.9, 0.6 + two_pi), circle_frame)
    write("circle_0.6_to_5.9_decreasing.pix", 1, curve(circle, 0.6, 5.9 - two_pi), circle_frame)
    write("ellipse_60x30_rot30_20_to_250.pix", 2, curve(ellipse, math.radians(20), math.radians(250)),
          ellipse_frame)
    write("line_20_30_to_80_60.pix", 3, curve(lambda s: (20 + 60 * s, 30 + 30 * s), 0.0, 1.0))


if __name__ == "__main__":
    main()
