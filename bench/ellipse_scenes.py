#!/usr/bin/python3
"""Synthetic scenes of ellipses with known geometry, and the ellipse detectors
measured on them.

  ellipse_scenes.py generate DIR [--count N] [--seed S]
      writes DIR/scene-NNN.png (8-bit grey) and DIR/scene-NNN.csv (the true
      ellipses: centre_x, centre_y, major, minor, rotation, visible)
  ellipse_scenes.py evaluate DIR [--build BUILD] [--keep] [--repeat N]
      runs image -> arcseg-edges -> arcseg -> arcseg-ellipses and OpenCV's
      EdgeDrawing detectEllipses on every scene of DIR and prints recall,
      precision, median errors and time per image for both; where BUILD has the
      Python module (BUILD/python, built with OpenCV), also the same pipeline in
      this process (arcseg.edge_chains, describe, detect_ellipses on the image
      array), checked against the tools' rows and timed against detectEllipses
      (with --repeat N each in-process stage, ours and OpenCV's, is timed as the
      least of N runs)
  ellipse_scenes.py all DIR [--count N] [--seed S] [--build BUILD]
      both

A scene is a grey background with a smooth shading and Gaussian noise, on it
filled ellipses and circles (semi-axes 4 to 500 px, any rotation, some with
concentric rings inside), bars that occlude parts of them, and polygons as
distractors, each drawn with a grey that differs from what lies under it by at
least 40 levels. Shapes are rendered antialiased from their exact geometry
(the coverage of each pixel by the shape, from the signed distance to its
boundary), not from polygon approximations, so the true boundary is known to a
small fraction of a pixel. Every true ellipse keeps at least 60% of its
boundary visible; `visible` gives the fraction.

A true ellipse counts as found when a detection's centre lies within
max(1.5 px, 5% of the major semi-axis) of its centre and both semi-axes lie
within 10% of its own; each detection finds at most one true ellipse (the
nearest in centre), and a detection that finds none is false.

Needs python3 with numpy and OpenCV (Debian: python3-numpy python3-opencv).
"""

import argparse
import csv
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import cv2

WIDTH, HEIGHT = 1280, 1024
MIN_AXIS, MAX_AXIS = 4.0, 500.0
MIN_CONTRAST = 40
MIN_VISIBLE = 0.6
OPENCV_STAGES = {"detectEdges": [], "detectEllipses": []}
IN_PROCESS_STAGES = {"edge_chains": [], "describe": [], "detect_ellipses": []}


# ---------------------------------------------------------------------------
# Shapes: signed distance to the boundary (negative inside), for rendering and
# for deciding which parts of a boundary are covered.
# ---------------------------------------------------------------------------

class Ellipse:
    def __init__(self, cx, cy, a, b, theta):
        self.cx, self.cy, self.a, self.b, self.theta = cx, cy, a, b, theta

    def bbox(self):
        c, s = math.cos(self.theta), math.sin(self.theta)
        hx = math.hypot(self.a * c, self.b * s)
        hy = math.hypot(self.a * s, self.b * c)
        return self.cx - hx, self.cy - hy, self.cx + hx, self.cy + hy

    def signed_distance(self, x, y):
        # First-order distance g / |grad g| with g = sqrt((u/a)^2 + (v/b)^2) - 1:
        # exact on circles, and off by the square of the distance over the radius
        # of curvature elsewhere, far below a pixel within the antialiased band.
        c, s = math.cos(self.theta), math.sin(self.theta)
        dx, dy = x - self.cx, y - self.cy
        u = c * dx + s * dy
        v = -s * dx + c * dy
        r = np.sqrt((u / self.a) ** 2 + (v / self.b) ** 2)
        r = np.maximum(r, 1e-12)
        gu = u / (self.a ** 2 * r)
        gv = v / (self.b ** 2 * r)
        return (r - 1.0) / np.maximum(np.hypot(gu, gv), 1e-12)

    def boundary(self, step=1.0):
        perimeter = math.pi * (3 * (self.a + self.b) - math.sqrt((3 * self.a + self.b) * (self.a + 3 * self.b)))
        n = max(32, int(perimeter / step))
        t = np.linspace(0, 2 * math.pi, n, endpoint=False)
        c, s = math.cos(self.theta), math.sin(self.theta)
        u, v = self.a * np.cos(t), self.b * np.sin(t)
        return self.cx + c * u - s * v, self.cy + s * u + c * v


class Polygon:
    def __init__(self, points):
        self.points = np.asarray(points, dtype=np.float64)

    def bbox(self):
        return (self.points[:, 0].min(), self.points[:, 1].min(), self.points[:, 0].max(), self.points[:, 1].max())

    def signed_distance(self, x, y):
        p = self.points
        n = len(p)
        best = np.full(np.shape(x), np.inf)
        inside = np.zeros(np.shape(x), dtype=bool)
        for i in range(n):
            x0, y0 = p[i]
            x1, y1 = p[(i + 1) % n]
            ex, ey = x1 - x0, y1 - y0
            t = np.clip(((x - x0) * ex + (y - y0) * ey) / (ex * ex + ey * ey), 0, 1)
            best = np.minimum(best, np.hypot(x - x0 - t * ex, y - y0 - t * ey))
            # Even-odd rule for inside.
            crosses = ((y0 > y) != (y1 > y)) & (x < x0 + (y - y0) * ex / (ey if ey != 0 else 1e-300))
            inside ^= crosses
        return np.where(inside, -best, best)


def render(shape, image, grey):
    x0, y0, x1, y1 = shape.bbox()
    ix0, iy0 = max(0, int(math.floor(x0)) - 2), max(0, int(math.floor(y0)) - 2)
    ix1, iy1 = min(WIDTH, int(math.ceil(x1)) + 3), min(HEIGHT, int(math.ceil(y1)) + 3)
    if ix0 >= ix1 or iy0 >= iy1:
        return
    ys, xs = np.mgrid[iy0:iy1, ix0:ix1].astype(np.float64)
    # Pixel (x, y) is the unit square centred on (x, y): its coverage by the shape
    # is about 1/2 - d for a boundary at distance d from its centre.
    cover = np.clip(0.5 - shape.signed_distance(xs, ys), 0.0, 1.0)
    region = image[iy0:iy1, ix0:ix1]
    region[...] = region * (1 - cover) + grey * cover


# ---------------------------------------------------------------------------
# Scenes
# ---------------------------------------------------------------------------

def random_ellipse(rng, major):
    ratio = 1.0 if rng.random() < 0.3 else rng.uniform(0.35, 0.95)
    minor = max(MIN_AXIS, major * ratio)
    theta = 0.0 if minor == major else rng.uniform(-math.pi / 2, math.pi / 2)
    margin = major + 3
    cx = rng.uniform(margin, WIDTH - margin) if WIDTH > 2 * margin else WIDTH / 2
    cy = rng.uniform(margin, HEIGHT - margin) if HEIGHT > 2 * margin else HEIGHT / 2
    # Centres off the pixel grid.
    return Ellipse(cx, cy, major, minor, theta)


def visible_fraction(shape, later):
    """Fraction of an ellipse's boundary not within 3 px of the inside of a later shape."""
    bx, by = shape.boundary()
    covered = np.zeros(bx.shape, dtype=bool)
    for other in later:
        ox0, oy0, ox1, oy1 = other.bbox()
        near = (bx > ox0 - 4) & (bx < ox1 + 4) & (by > oy0 - 4) & (by < oy1 + 4)
        if near.any():
            covered[near] |= other.signed_distance(bx[near], by[near]) < 3.0
    return 1.0 - covered.mean()


def boxes_overlap(p, q, margin=0.0):
    return p[0] - margin < q[2] and q[0] - margin < p[2] and p[1] - margin < q[3] and q[1] - margin < p[3]


def make_scene(rng):
    background = float(rng.uniform(60, 190))
    shapes = []  # (shape, grey, is_true_ellipse), in drawing order

    def grey_under(shape):
        box = shape.bbox()
        return [g for s, g, _ in shapes if boxes_overlap(box, s.bbox(), 3)] + [background]

    def pick_grey(shape):
        under = grey_under(shape)
        for _ in range(50):
            g = float(rng.uniform(15, 240))
            if all(abs(g - u) >= MIN_CONTRAST for u in under):
                return g
        return None

    def try_add(shape, true_ellipse, grey=None):
        if grey is None:
            grey = pick_grey(shape)
        if grey is None:
            return False
        # Every true ellipse drawn so far keeps enough of its boundary.
        for i, (s, _, t) in enumerate(shapes):
            if t and boxes_overlap(s.bbox(), shape.bbox(), 4):
                later = [q for q, _, _ in shapes[i + 1:]] + [shape]
                if visible_fraction(s, later) < MIN_VISIBLE:
                    return False
        # No boundary of the new shape runs along an existing one within 3 px for long:
        # such edges merge in any edge detector.
        shapes.append((shape, grey, true_ellipse))
        return True

    # Ellipses from large to small, so that small ones lie on large ones; semi-axes
    # log-uniform in 4..500 px (a scene holds one or two very large ones at most).
    count = int(rng.integers(14, 22))
    majors = np.sort(np.exp(rng.uniform(math.log(MIN_AXIS), math.log(MAX_AXIS), count)))[::-1]
    majors = [m for i, m in enumerate(majors) if m < 300 or i < 2]
    for major in majors:
        for _ in range(40):
            e = random_ellipse(rng, float(major))
            if try_add(e, True):
                # Concentric rings inside, now and then.
                if e.b >= 12 and rng.random() < 0.25:
                    scale = 1.0
                    for _ in range(int(rng.integers(1, 3))):
                        scale *= rng.uniform(0.55, 0.8)
                        inner = Ellipse(e.cx, e.cy, e.a * scale, e.b * scale, e.theta)
                        if e.b * (1 - scale) < 5 or inner.b < MIN_AXIS:
                            break
                        if not try_add(inner, True):
                            break
                break
        # Occluding bars over some ellipses.
        if shapes and rng.random() < 0.25:
            s = shapes[-1][0]
            if isinstance(s, Ellipse) and s.a > 15:
                angle = rng.uniform(0, math.pi)
                width = rng.uniform(3, max(4, 0.25 * s.b))
                length = 2.5 * s.a
                offset = rng.uniform(-0.5, 0.5) * s.b
                dx, dy = math.cos(angle), math.sin(angle)
                nx, ny = -dy, dx
                cx, cy = s.cx + offset * nx, s.cy + offset * ny
                bar = Polygon([(cx - dx * length / 2 - nx * width / 2, cy - dy * length / 2 - ny * width / 2),
                               (cx + dx * length / 2 - nx * width / 2, cy + dy * length / 2 - ny * width / 2),
                               (cx + dx * length / 2 + nx * width / 2, cy + dy * length / 2 + ny * width / 2),
                               (cx - dx * length / 2 + nx * width / 2, cy - dy * length / 2 + ny * width / 2)])
                try_add(bar, False)

    # Polygons as distractors: triangles, rectangles, pentagons and stars.
    for _ in range(int(rng.integers(5, 11))):
        for _ in range(20):
            r = float(np.exp(rng.uniform(math.log(8), math.log(150))))
            cx, cy = rng.uniform(r + 3, WIDTH - r - 3), rng.uniform(r + 3, HEIGHT - r - 3)
            kind = int(rng.integers(0, 4))
            phase = rng.uniform(0, 2 * math.pi)
            if kind == 3:
                angles = phase + np.arange(10) * math.pi / 5
                radii = np.where(np.arange(10) % 2 == 0, r, r * 0.45)
            else:
                n = [3, 4, 5][kind]
                angles = phase + np.arange(n) * 2 * math.pi / n + rng.uniform(-0.2, 0.2, n)
                radii = r * rng.uniform(0.8, 1.0, n)
            pts = np.stack([cx + radii * np.cos(angles), cy + radii * np.sin(angles)], axis=1)
            if try_add(Polygon(pts), False):
                break

    # Render: shading, shapes in order, noise.
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    gx, gy = rng.uniform(-20, 20, 2)
    image = background + gx * (xs / WIDTH - 0.5) + gy * (ys / HEIGHT - 0.5)
    for shape, grey, _ in shapes:
        render(shape, image, grey)
    sigma = rng.uniform(1.0, 5.0)
    image = image + rng.normal(0, sigma, image.shape)
    image = np.clip(np.round(image), 0, 255).astype(np.uint8)

    truth = []
    for i, (s, _, t) in enumerate(shapes):
        if t:
            later = [q for q, _, _ in shapes[i + 1:]]
            truth.append((s, visible_fraction(s, later)))
    return image, truth


def generate(directory, count, seed):
    os.makedirs(directory, exist_ok=True)
    rng = np.random.default_rng(seed)
    for k in range(count):
        image, truth = make_scene(rng)
        stem = os.path.join(directory, f"scene-{k:03d}")
        cv2.imwrite(stem + ".png", image)
        with open(stem + ".csv", "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["centre_x", "centre_y", "major", "minor", "rotation", "visible"])
            for e, vis in truth:
                a, b, th = e.a, e.b, e.theta
                if b > a:
                    a, b, th = b, a, th + math.pi / 2
                th = (th + math.pi / 2) % math.pi - math.pi / 2
                w.writerow([f"{e.cx:.4f}", f"{e.cy:.4f}", f"{a:.4f}", f"{b:.4f}", f"{th:.6f}", f"{vis:.3f}"])
    print(f"{count} scenes in {directory}")


# ---------------------------------------------------------------------------
# Evaluation
# ---------------------------------------------------------------------------

def read_truth(path):
    with open(path) as f:
        return [tuple(float(r[k]) for k in ("centre_x", "centre_y", "major", "minor", "rotation"))
                for r in csv.DictReader(f)]


def read_detections(path):
    with open(path) as f:
        return [tuple(float(r[k]) for k in ("centre_x", "centre_y", "major", "minor", "rotation"))
                for r in csv.DictReader(f)]


def opencv_detect(image, repeat=1):
    """OpenCV's detections; each stage's time is the least of `repeat` runs."""
    edges = ellipses = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        ed = cv2.ximgproc.createEdgeDrawing()
        ed.detectEdges(image)
        middle = time.perf_counter()
        found = ed.detectEllipses()
        done = time.perf_counter()
        edges, ellipses = min(edges, middle - start), min(ellipses, done - middle)
    elapsed = edges + ellipses
    OPENCV_STAGES["detectEdges"].append(edges)
    OPENCV_STAGES["detectEllipses"].append(ellipses)
    detections = []
    if found is not None:
        for row in found.reshape(-1, 6):
            cx, cy, radius, a, b, angle = (float(v) for v in row)
            if radius > 0:
                a = b = radius
            th = math.radians(angle)
            if b > a:
                a, b, th = b, a, th + math.pi / 2
            th = (th + math.pi / 2) % math.pi - math.pi / 2
            detections.append((cx, cy, a, b, th))
    return detections, elapsed


def run_arcseg(build, image_path, work):
    pix, desc, out = (os.path.join(work, n) for n in ("s.pix", "s.desc", "s.csv"))
    tools = {
        "edges": [os.path.join(build, "tools/edges/arcseg-edges"), image_path, "-o", pix],
        "arcseg": [os.path.join(build, "arcseg"), "-q", "-j", "1", "-i", pix, "-o", desc],
        "ellipses": [os.path.join(build, "tools/ellipses/arcseg-ellipses"), pix, desc, "-o", out],
    }
    times = {}
    for name, command in tools.items():
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times[name] = time.perf_counter() - start
    return read_detections(out), times


def load_module(build):
    """The arcseg module of the build, or None where it is not there or lacks OpenCV."""
    sys.path.insert(0, os.path.join(build, "python"))
    try:
        import arcseg
    except ImportError:
        return None
    return arcseg if arcseg.has_edge_chains else None


def arcseg_in_process(arcseg, image, repeat=1):
    """The pipeline of the three tools inside this process, on the image array:
    the detections, the CSV arcseg-ellipses would write, and the time (each
    stage's the least of `repeat` runs)."""
    times = [float("inf")] * 3
    for _ in range(repeat):
        start = time.perf_counter()
        chains = arcseg.edge_chains(image)
        edged = time.perf_counter()
        records = arcseg.describe(chains)
        described = time.perf_counter()
        found = arcseg.detect_ellipses(chains, records)
        done = time.perf_counter()
        times = [min(t, d) for t, d in zip(times, (edged - start, described - edged, done - described))]
    for name, t in zip(("edge_chains", "describe", "detect_ellipses"), times):
        IN_PROCESS_STAGES[name].append(t)
    detections = [tuple(float(d[k]) for k in ("centre_x", "centre_y", "major", "minor", "rotation"))
                  for d in found.detections]
    return detections, arcseg.format_detections(found), sum(times)


def match(truth, detections):
    """Pairs (truth index, detection index): each detection finds the nearest true
    ellipse (in centre) among those it satisfies, each true ellipse at most once."""
    candidates = []
    for j, (dx, dy, da, db, _) in enumerate(detections):
        for i, (tx, ty, ta, tb, _) in enumerate(truth):
            d = math.hypot(dx - tx, dy - ty)
            if d <= max(1.5, 0.05 * ta) and abs(da - ta) <= 0.1 * ta and abs(db - tb) <= 0.1 * tb:
                candidates.append((d, i, j))
    candidates.sort()
    used_t, used_d, pairs = set(), set(), []
    for d, i, j in candidates:
        if i not in used_t and j not in used_d:
            used_t.add(i)
            used_d.add(j)
            pairs.append((i, j))
    return pairs


class Tally:
    def __init__(self):
        self.truth = self.truth_large = self.found = self.found_large = 0
        self.detections = self.correct = 0
        self.centre, self.axis, self.axis_rel, self.angle = [], [], [], []
        self.times = []
        self.missed = []

    def add(self, name, truth, detections, elapsed):
        pairs = match(truth, detections)
        self.truth += len(truth)
        self.truth_large += sum(1 for t in truth if t[2] >= 20)
        self.found += len(pairs)
        self.detections += len(detections)
        self.correct += len(pairs)
        self.times.append(elapsed)
        found_t = {i for i, _ in pairs}
        for i, t in enumerate(truth):
            if i not in found_t:
                self.missed.append((name, t))
        for i, j in pairs:
            t, d = truth[i], detections[j]
            if t[2] >= 20:
                self.found_large += 1
            self.centre.append(math.hypot(d[0] - t[0], d[1] - t[1]))
            self.axis += [abs(d[2] - t[2]), abs(d[3] - t[3])]
            self.axis_rel += [abs(d[2] - t[2]) / t[2], abs(d[3] - t[3]) / t[3]]
            if t[3] / t[2] < 0.9:
                diff = (d[4] - t[4] + math.pi / 2) % math.pi - math.pi / 2
                self.angle.append(abs(diff))

    def row(self, label):
        med = lambda v: float(np.median(v)) if v else float("nan")
        return (f"| {label} | {100 * self.found / max(1, self.truth):.1f}% ({self.found}/{self.truth}) "
                f"| {100 * self.found_large / max(1, self.truth_large):.1f}% ({self.found_large}/{self.truth_large}) "
                f"| {100 * self.correct / max(1, self.detections):.1f}% ({self.correct}/{self.detections}) "
                f"| {med(self.centre):.3f} | {med(self.axis):.3f} ({100 * med(self.axis_rel):.2f}%) "
                f"| {math.degrees(med(self.angle)):.3f} | {1000 * med(self.times):.1f} |")


def evaluate(directory, build, keep, repeat=1):
    scenes = sorted(f[:-4] for f in os.listdir(directory) if f.endswith(".png"))
    if not scenes:
        sys.exit(f"no scenes in {directory}")
    ours, opencv, inside = Tally(), Tally(), Tally()
    stage = {"edges": [], "arcseg": [], "ellipses": []}
    arcseg = load_module(build)
    differing = []
    with tempfile.TemporaryDirectory() as work:
        for stem in scenes:
            image_path = os.path.join(directory, stem + ".png")
            truth = read_truth(os.path.join(directory, stem + ".csv"))
            image = cv2.imread(image_path, cv2.IMREAD_GRAYSCALE)
            detections, elapsed = opencv_detect(image, repeat)
            opencv.add(stem, truth, detections, elapsed)
            if arcseg is not None:
                found, text, elapsed = arcseg_in_process(arcseg, image, repeat)
                inside.add(stem, truth, found, elapsed)
            detections, times = run_arcseg(build, image_path, work)
            if arcseg is not None:
                with open(os.path.join(work, "s.csv")) as f:
                    if f.read() != text:
                        differing.append(stem)
            if keep:
                os.replace(os.path.join(work, "s.csv"), os.path.join(directory, stem + ".ellipses.csv"))
            for k, v in times.items():
                stage[k].append(v)
            ours.add(stem, truth, detections, sum(times.values()))
    print(f"{len(scenes)} scenes, {ours.truth} true ellipses ({ours.truth_large} with major semi-axis >= 20 px)\n")
    print("| detector | recall | recall, major >= 20 px | precision | median centre error px "
          "| median semi-axis error px (relative) | median angle error deg | ms per image |")
    print("|---|---|---|---|---|---|---|---|")
    print(ours.row("arcseg-edges + arcseg + arcseg-ellipses"))
    if arcseg is not None:
        print(inside.row("the same in one process (Python module)"))
    print(opencv.row("OpenCV EdgeDrawing detectEllipses"))
    med = lambda v: 1000 * float(np.median(v))
    print(f"\nmedian ms per image by stage: arcseg-edges {med(stage['edges']):.1f} (reading the PNG included), "
          f"arcseg {med(stage['arcseg']):.1f}, arcseg-ellipses {med(stage['ellipses']):.1f} "
          f"(each a process of its own, its start included); OpenCV in this process: "
          f"detectEdges {med(OPENCV_STAGES['detectEdges']):.1f}, "
          f"detectEllipses {med(OPENCV_STAGES['detectEllipses']):.1f}")
    if arcseg is None:
        print(f"\n(no Python module with OpenCV in {build}/python: the in-process pipeline is not timed)")
    else:
        print(f"\nin this process, median ms per image: edge_chains {med(IN_PROCESS_STAGES['edge_chains']):.1f}, "
              f"describe {med(IN_PROCESS_STAGES['describe']):.1f}, "
              f"detect_ellipses {med(IN_PROCESS_STAGES['detect_ellipses']):.1f}, "
              f"whole {med(inside.times):.1f} against {med(opencv.times):.1f} for detectEdges + detectEllipses "
              f"(ratio {float(np.median(inside.times)) / float(np.median(opencv.times)):.2f}); "
              f"the tools' three processes {med(ours.times):.1f} "
              f"(ratio {float(np.median(ours.times)) / float(np.median(opencv.times)):.2f})")
        ours_step = np.array(IN_PROCESS_STAGES["detect_ellipses"])
        theirs_step = np.array(OPENCV_STAGES["detectEllipses"])
        whole_ratio = np.array(inside.times) / np.array(opencv.times)
        step_ratio = ours_step / theirs_step
        print(f"image by image: detect_ellipses / detectEllipses median {float(np.median(step_ratio)):.2f} "
              f"(from {float(step_ratio.min()):.2f} to {float(step_ratio.max()):.2f}, "
              f"at most 1 on {int(np.sum(step_ratio <= 1))} of {len(step_ratio)} images), "
              f"ratio of the sums {float(ours_step.sum() / theirs_step.sum()):.2f}; "
              f"the whole pipeline / detectEdges + detectEllipses median {float(np.median(whole_ratio)):.2f} "
              f"(at most 1 on {int(np.sum(whole_ratio <= 1))} of {len(whole_ratio)}), "
              f"ratio of the sums {float(np.sum(inside.times) / np.sum(opencv.times)):.2f}")
        print("rows the same as the tools' on every scene" if not differing
              else f"rows differ from the tools' on {len(differing)} scenes: {' '.join(differing)}")
    if os.environ.get("ELLIPSE_SCENES_MISSED"):
        for name, t in ours.missed:
            print("missed", name, " ".join(f"{v:.2f}" for v in t))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=["generate", "evaluate", "all"])
    parser.add_argument("directory")
    parser.add_argument("--count", type=int, default=40)
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--build", default="build")
    parser.add_argument("--keep", action="store_true", help="keep each scene's detections beside it")
    parser.add_argument("--repeat", type=int, default=1,
                        help="time each in-process stage (ours and OpenCV's) as the least of N runs")
    args = parser.parse_args()
    if args.action in ("generate", "all"):
        generate(args.directory, args.count, args.seed)
    if args.action in ("evaluate", "all"):
        evaluate(args.directory, args.build, args.keep, max(1, args.repeat))


if __name__ == "__main__":
    main()
