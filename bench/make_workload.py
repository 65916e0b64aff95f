#!/usr/bin/env python3
"""Benchmark workload: pixel files of synthetic 8-connected edge chains.

    make_workload.py OUTDIR            the full workload, about 5 million pixels
    make_workload.py --quick OUTDIR    a small subset (the first lists of each band)

Writes one pixel file per list-length band, so that throughput can be reported
per band:

    short.pix    lists of   8 ..   100 pixels
    medium.pix   lists of 100 ..  1000 pixels
    long.pix     lists of 1000 .. 20000 pixels

and MANIFEST, a summary of lists, pixels and chain kinds per file. The chains
are circles and full ellipses, circle and ellipse arcs (semi-axes 5 to 500),
polylines with sharp corners, rounded rectangles and filleted polylines, and
long outlines made of arcs, straight runs and corners; about a third of them
are jittered (single pixels pushed sideways, then reconnected). Every chain is
8-connected, has no repeated consecutive pixel and no redundant corner pixel,
and its coordinates lie in 0..32767.

The output depends only on the seeds below and the Python standard library's
Mersenne Twister, so every run (and every machine) writes the same bytes. The
quick workload is a prefix of the full one: the same lists, fewer of them.
"""

import argparse
import math
import os
import random
import sys

CANVAS_MAX = 32767          # largest coordinate written
IMAGE_SIZE = 4096           # most chains are placed as if in an image of this size
SAMPLE_SPACING = 0.5        # spacing of the dense samples along a path, in pixels

# name, shortest and longest list, pixel target of the full workload, seed
BANDS = [
    ("short", 8, 100, 1_250_000, 7001),
    ("medium", 100, 1000, 1_750_000, 7002),
    ("long", 1000, 20000, 2_000_000, 7003),
]
QUICK_FRACTION = 0.04       # pixel target of the quick workload, as part of the full one


# ---------------------------------------------------------------- rasterising

def rasterise(points):
    """Dense float points -> 8-connected pixel chain.

    Rounds each point, drops repeats, fills any jump of more than one pixel with
    the rounded points of the straight step between, and removes corner pixels
    that an 8-connected chain does not need (a pixel whose neighbours touch each
    other), which also folds back-steps A B A into A."""
    chain = []
    for fx, fy in points:
        px, py = math.floor(fx + 0.5), math.floor(fy + 0.5)
        if chain:
            lx, ly = chain[-1]
            dx, dy = px - lx, py - ly
            n = max(abs(dx), abs(dy))
            for k in range(1, n):
                _push(chain, (lx + math.floor(dx * k / n + 0.5), ly + math.floor(dy * k / n + 0.5)))
        _push(chain, (px, py))
    return chain


def _push(chain, p):
    while True:
        if chain and chain[-1] == p:
            return
        if len(chain) >= 2:
            qx, qy = chain[-2]
            if max(abs(qx - p[0]), abs(qy - p[1])) <= 1:
                chain.pop()
                continue
        chain.append(p)
        return


def jitter(chain, rng, probability):
    """Pushes single pixels one step sideways, then reconnects and cleans the chain."""
    moved = []
    for x, y in chain:
        if rng.random() < probability:
            d = rng.randrange(4)
            x += (1, -1, 0, 0)[d]
            y += (0, 0, 1, -1)[d]
        moved.append((x, y))
    return rasterise(moved)


# ---------------------------------------------------------------- paths

def ellipse_points(cx, cy, a, b, rotation, t0, sweep):
    """Dense points of an ellipse arc from parameter t0 over sweep (signed)."""
    steps = max(8, int(abs(sweep) * max(a, b) / SAMPLE_SPACING) + 1)
    c, s = math.cos(rotation), math.sin(rotation)
    out = []
    for k in range(steps + 1):
        t = t0 + sweep * k / steps
        ex, ey = a * math.cos(t), b * math.sin(t)
        out.append((cx + c * ex - s * ey, cy + s * ex + c * ey))
    return out


class Turtle:
    """A pen that draws straight runs and circular arcs, for outlines."""

    def __init__(self, x, y, heading):
        self.x, self.y, self.heading = x, y, heading
        self.points = [(x, y)]
        self.length = 0.0

    def line(self, length):
        steps = max(1, int(length / SAMPLE_SPACING))
        dx, dy = math.cos(self.heading), math.sin(self.heading)
        for k in range(1, steps + 1):
            self.points.append((self.x + dx * length * k / steps, self.y + dy * length * k / steps))
        self.x += dx * length
        self.y += dy * length
        self.length += length

    def arc(self, radius, sweep):
        """Arc turning left for positive sweep, right for negative."""
        side = 1.0 if sweep > 0 else -1.0
        cx = self.x - side * radius * math.sin(self.heading)
        cy = self.y + side * radius * math.cos(self.heading)
        start = math.atan2(self.y - cy, self.x - cx)
        steps = max(2, int(abs(sweep) * radius / SAMPLE_SPACING))
        for k in range(1, steps + 1):
            t = start + sweep * k / steps
            self.points.append((cx + radius * math.cos(t), cy + radius * math.sin(t)))
        self.x, self.y = self.points[-1]
        self.heading += sweep
        self.length += abs(sweep) * radius

    def turn(self, angle):
        self.heading += angle


def log_uniform(rng, low, high):
    return math.exp(rng.uniform(math.log(low), math.log(high)))


def signed(rng, value):
    return value if rng.random() < 0.5 else -value


# ---------------------------------------------------------------- chain kinds
# Each kind takes the random generator and the wanted list length and returns
# dense points; closed kinds size themselves to about that length.

PIXELS_PER_LENGTH = 0.9     # pixels of an 8-connected chain per unit of path length, on average


def kind_circle(rng, target):
    r = min(500.0, max(5.0, target / (2 * math.pi * PIXELS_PER_LENGTH)))
    return ellipse_points(0, 0, r, r, 0, rng.uniform(0, 2 * math.pi), 2 * math.pi)


def kind_circle_arc(rng, target):
    low = max(5.0, 1.2 * target / (2 * math.pi * PIXELS_PER_LENGTH))
    r = log_uniform(rng, low, max(low, 500.0))
    sweep = min(2 * math.pi, 1.6 * target / r)
    return ellipse_points(0, 0, r, r, 0, rng.uniform(0, 2 * math.pi), signed(rng, sweep))


def kind_ellipse(rng, target):
    ratio = rng.uniform(0.2, 0.95)
    # Perimeter of an ellipse, Ramanujan's approximation, per unit major semi-axis.
    h = ((1 - ratio) / (1 + ratio)) ** 2
    unit = math.pi * (1 + ratio) * (1 + 3 * h / (10 + math.sqrt(4 - 3 * h)))
    a = min(500.0, max(5.0 / ratio, target / (unit * PIXELS_PER_LENGTH)))
    return ellipse_points(0, 0, a, max(5.0, a * ratio), rng.uniform(0, math.pi),
                          rng.uniform(0, 2 * math.pi), signed(rng, 2 * math.pi))


def kind_ellipse_arc(rng, target):
    ratio = rng.uniform(0.15, 0.95)
    a = log_uniform(rng, max(5.0 / ratio, min(500.0, target / 8.0)), 500.0)
    b = max(5.0, a * ratio)
    # Sweep enough parameter for the target (checked against the mean radius), at most one turn.
    sweep = min(2 * math.pi, 1.6 * target / (0.5 * (a + b)))
    return ellipse_points(0, 0, a, b, rng.uniform(0, math.pi), rng.uniform(0, 2 * math.pi),
                          signed(rng, sweep))


def kind_polyline(rng, target):
    pen = Turtle(0.0, 0.0, rng.uniform(0, 2 * math.pi))
    longest = max(6.0, min(400.0, target / 2.0))
    while pen.length < 1.6 * target + 10:
        pen.line(rng.uniform(5.0, longest))
        pen.turn(signed(rng, math.radians(rng.uniform(20, 160))))
    return pen.points


def kind_rounded_rectangle(rng, target):
    perimeter = target / PIXELS_PER_LENGTH
    corner = rng.uniform(3.0, max(3.0, min(50.0, perimeter / 10)))
    side = max(1.0, (perimeter - 2 * math.pi * corner) / 2)
    w = side * rng.uniform(0.2, 0.8)
    h = max(0.5, side - w)
    pen = Turtle(0.0, 0.0, rng.uniform(0, 2 * math.pi))
    for length in (w, h, w, h):
        pen.line(length)
        pen.arc(corner, math.pi / 2)
    return pen.points


def kind_filleted_polyline(rng, target):
    pen = Turtle(0.0, 0.0, rng.uniform(0, 2 * math.pi))
    longest = max(6.0, min(300.0, target / 2.0))
    while pen.length < 1.6 * target + 10:
        pen.line(rng.uniform(5.0, longest))
        pen.arc(rng.uniform(3.0, 50.0), signed(rng, math.radians(rng.uniform(20, 150))))
    return pen.points


def kind_outline(rng, target):
    """A long object outline: arcs of radius 5..500, straight runs and a few sharp corners."""
    pen = Turtle(0.0, 0.0, rng.uniform(0, 2 * math.pi))
    while pen.length < 1.6 * target + 10:
        choice = rng.random()
        if choice < 0.45:
            pen.arc(log_uniform(rng, 5.0, 500.0), signed(rng, math.radians(rng.uniform(10, 200))))
        elif choice < 0.85:
            pen.line(rng.uniform(5.0, 300.0))
        else:
            pen.turn(signed(rng, math.radians(rng.uniform(30, 150))))
        # Keep the outline within a bounded region: far from the start, turn back towards it.
        if math.hypot(pen.x, pen.y) > 3000:
            back = math.atan2(-pen.y, -pen.x)
            turn = (back - pen.heading + math.pi) % (2 * math.pi) - math.pi
            pen.arc(rng.uniform(20.0, 200.0), turn if abs(turn) > 1e-3 else 1e-3)
    return pen.points


# kind name, generator, weight per band (short, medium, long)
KINDS = [
    ("circle", kind_circle, (1, 2, 1)),
    ("circle_arc", kind_circle_arc, (3, 3, 0)),
    ("ellipse", kind_ellipse, (1, 2, 1)),
    ("ellipse_arc", kind_ellipse_arc, (3, 3, 0)),
    ("polyline", kind_polyline, (3, 2, 2)),
    ("rounded_rectangle", kind_rounded_rectangle, (1, 2, 2)),
    ("filleted_polyline", kind_filleted_polyline, (2, 2, 2)),
    ("outline", kind_outline, (0, 1, 4)),
]
JITTER_SHARE = 0.35         # share of chains that are jittered


def make_chain(rng, band_index, low, high):
    """One chain of the band, with its kind name."""
    weights = [k[2][band_index] for k in KINDS]
    while True:
        target = int(log_uniform(rng, low, high + 1))
        target = min(high, max(low, target))
        name, generate, _ = rng.choices(KINDS, weights)[0]
        chain = rasterise(generate(rng, target))
        if rng.random() < JITTER_SHARE:
            chain = jitter(chain, rng, rng.uniform(0.1, 0.4))
            name += "+jitter"
        if len(chain) > target:
            chain = chain[:target]
        if low <= len(chain) <= high:
            return name, place(rng, chain)


def place(rng, chain):
    """Shifts the chain by whole pixels to a random place on the canvas."""
    xs = [p[0] for p in chain]
    ys = [p[1] for p in chain]
    width, height = max(xs) - min(xs), max(ys) - min(ys)
    # Most chains sit in an image-sized field; one in ten anywhere on the canvas.
    field = CANVAS_MAX if rng.random() < 0.1 else IMAGE_SIZE - 1
    field_x = max(field, width)
    field_y = max(field, height)
    ox = rng.randint(0, field_x - width) - min(xs)
    oy = rng.randint(0, field_y - height) - min(ys)
    placed = [(x + ox, y + oy) for x, y in chain]
    assert all(0 <= x <= CANVAS_MAX and 0 <= y <= CANVAS_MAX for x, y in placed)
    return placed


# ---------------------------------------------------------------- files

def write_band(path, rng, band_index, low, high, pixel_target):
    kinds = {}
    lists = pixels = 0
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("pixel\n")
        while pixels < pixel_target:
            name, chain = make_chain(rng, band_index, low, high)
            check_chain(chain)
            lists += 1
            pixels += len(chain)
            kinds[name] = kinds.get(name, 0) + 1
            out.write("list: %d\n" % lists)
            out.write("".join("%d %d\n" % p for p in chain))
            out.write("-1 -1\n" if pixels >= pixel_target else "-1 0\n")
    return lists, pixels, kinds


def check_chain(chain):
    for (ax, ay), (bx, by) in zip(chain, chain[1:]):
        step = max(abs(ax - bx), abs(ay - by))
        if step != 1:
            raise AssertionError("chain step of %d pixels at (%d, %d)" % (step, ax, ay))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--quick", action="store_true", help="write the small subset")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    fraction = QUICK_FRACTION if args.quick else 1.0
    manifest = ["# %s workload from bench/make_workload.py" % ("quick" if args.quick else "full"),
                "# file lists pixels shortest..longest  kinds"]
    for index, (name, low, high, target, seed) in enumerate(BANDS):
        rng = random.Random(seed)
        path = os.path.join(args.outdir, name + ".pix")
        tmp = path + ".tmp"
        lists, pixels, kinds = write_band(tmp, rng, index, low, high, int(target * fraction))
        os.replace(tmp, path)
        kind_text = " ".join("%s=%d" % kv for kv in sorted(kinds.items()))
        manifest.append("%s.pix %d %d %d..%d  %s" % (name, lists, pixels, low, high, kind_text))
        print("%-10s %6d lists %8d pixels" % (name + ".pix", lists, pixels), file=sys.stderr)
    with open(os.path.join(args.outdir, "MANIFEST"), "w", encoding="ascii") as out:
        out.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
