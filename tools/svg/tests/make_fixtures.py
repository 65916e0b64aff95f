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

One file shows a record that misses the method's tolerance:

- short_stroke_fitted_by_a_needle.pix: list 1 is a stroke of 9 pixels from
  (100, 100) to (108, 107), a diagonal with one sideways step. arcseg fits it with a
  needle-thin ellipse along the stroke whose end pixels lie on either side of its
  axis, so the arc it measures runs out along the needle to its far tip, over a
  hundred pixels beyond the stroke, and back: a scaled deviation of thousands of
  pixels, kept because the halves of the stroke are too short to fit. List 2 is an
  arc of the circle centre (60, 170), radius 30, from angle 0.3 to 2.0, which arcseg
  describes within the tolerance. Lists 8 and 9 are short frame lists at (20, 230)
  and (230, 20), away from the needle, so that the view holds its whole arc.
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


def write_lists(name, lists):
    """Writes (number, pixels) lists."""
    with open(os.path.join(HERE, name), "w") as f:
        f.write("pixel\n")
        for k, (n, pixels) in enumerate(lists):
            f.write(f"list: {n}\n")
            f.write("".join(f"{x} {y}\n" for x, y in pixels))
            f.write("-1 -1\n" if k == len(lists) - 1 else "-1 0\n")
    print(f"{name}: " + ", ".join(f"list {n} of {len(pixels)} pixels" for n, pixels in lists))


# The stroke of short_stroke_fitted_by_a_needle.pix: down and to the right, with a
# step to the right after its fourth pixel.
NEEDLE_STROKE = [(100, 100), (101, 101), (102, 102), (103, 103), (104, 103), (105, 104), (106, 105),
                 (107, 106), (108, 107)]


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
    write_lists("short_stroke_fitted_by_a_needle.pix", [
        (1, NEEDLE_STROKE),
        (2, curve(lambda t: (60 + 30 * math.cos(t), 170 + 30 * math.sin(t)), 0.3, 2.0)),
        (8, [(20, 230), (21, 230)]),
        (9, [(230, 20), (229, 20)]),
    ])


if __name__ == "__main__":
    main()
