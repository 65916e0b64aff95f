#!/usr/bin/env python3
"""Rendering tests of arcseg-svg.

The documents are rasterised with rsvg-convert (Debian package librsvg2-bin) and
checked pixel by pixel against the geometry of hand-written description files:
points on a drawn arc must show the arc colour, points on the part of its ellipse
that the arc does not cover must not. Every document is checked for
well-formedness with xmllint (libxml2-utils), and the groups, ids and titles of
the documents are checked with Python's XML parser. Error cases check the message
and the exit status; the Hostile group also checks that no input and no earlier
document is destroyed (outputs that are inputs, interrupted runs, running out of
memory, descriptions cut short).

The PoorFits group draws a short stroke that arcseg itself fits with a needle
whose measured arc runs far beyond it (short_stroke_fitted_by_a_needle.pix; its
descriptions are made by the arcseg under test): by default the record must show
as a dashed chord and leave no arc ink away from the chains. The Browser group
opens such a document in headless Chromium (Debian package chromium) and checks
its screenshot the same way; where chromium is missing it is skipped (exit status
77, which ctest reports as skipped).

The Detections group draws the CSV of arcseg-ellipses (--detections): whole
ellipses of the right centre, semi-axes and angle, with ink all round them and
none at their centres, and bad CSV files refused with one line.

Run one group with: svg_render_test.py Arcs|Lines|Options|Documents|PoorFits|Browser|Errors|Hostile|Detections
The environment gives ARCSEG_SVG, ARCSEG and ARCSEG_ELLIPSES (the binaries), ARCSEG_SVG_TEST_DATA
(the fixtures) and ARCSEG_EXAMPLES (the bundled examples).
"""
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_reader import read_png, write_png  # noqa: E402

SVG_NS = "{http://www.w3.org/2000/svg}"
ARC_COLOUR = (0xD6, 0x27, 0x28)
LINE_COLOUR = (0x1F, 0x77, 0xB4)
POOR_FIT_COLOUR = (0xFF, 0x7F, 0x0E)
DETECTION_COLOUR = (0x2C, 0xA0, 0x2C)
PAPER_COLOUR = (0xFF, 0xFF, 0xFF)
# Per channel: a fully covered device pixel renders within a few levels of its colour.
COLOUR_TOLERANCE = 24
# Rendering scale of the colour checks: strokes 0.5 pixel wide become 2 device pixels.
SCALE = 4
# Distance (radians of the parameter) kept from the arc ends, where the end markers
# sit and the end parameters come from rounded pixels.
END_MARGIN = 0.12


def environment(name):
    value = os.environ.get(name)
    if not value:
        sys.exit(f"svg_render_test: environment variable {name} is not set (run through ctest)")
    return value


def require_program(name, package):
    if shutil.which(name) is None:
        sys.exit(f"svg_render_test: {name} not found: install the Debian package {package} "
                 f"(scripts/install-deps --all does)")


SVG_TOOL = environment("ARCSEG_SVG")
ARCSEG = environment("ARCSEG")
ARCSEG_ELLIPSES = environment("ARCSEG_ELLIPSES")
DATA = environment("ARCSEG_SVG_TEST_DATA")
EXAMPLES = environment("ARCSEG_EXAMPLES")
# Preloaded to interrupt a run at a known point of its output.
INTERRUPT_LIBRARY = environment("ARCSEG_SVG_INTERRUPT_LIBRARY")
require_program("rsvg-convert", "librsvg2-bin")
require_program("xmllint", "libxml2-utils")


def data(name):
    return os.path.join(DATA, name)


def run_tool(*args, cwd=None):
    return subprocess.run([SVG_TOOL, *args], capture_output=True, text=True, cwd=cwd)


def near(colour, reference, tolerance=COLOUR_TOLERANCE):
    return all(abs(a - b) <= tolerance for a, b in zip(colour[:3], reference))


class Picture:
    """An arcseg-svg document and its rasterisation (by rsvg-convert unless
    rendered names a PNG some other renderer made of it)."""

    def __init__(self, svg_path, png_path, rendered=False):
        self.svg_path = svg_path
        self.root = ET.parse(svg_path).getroot()
        self.view = [float(v) for v in self.root.get("viewBox").split()]
        if not rendered:
            subprocess.run(["rsvg-convert", "-f", "png", "-o", png_path, svg_path], check=True)
        self.image = read_png(png_path)

    def user(self, px, py):
        """The user-space point at the centre of device pixel (px, py)."""
        vx, vy, vw, vh = self.view
        return (vx + (px + 0.5) * vw / self.image.width, vy + (py + 0.5) * vh / self.image.height)

    def ink(self, colour):
        """The user-space points of every device pixel of the colour."""
        image = self.image
        r0, g0, b0 = colour
        points = []
        for py in range(image.height):
            row = image.rows[py]
            for px in range(image.width):
                base = px * image.channels
                if (abs(row[base] - r0) <= COLOUR_TOLERANCE and abs(row[base + 1] - g0) <= COLOUR_TOLERANCE
                        and abs(row[base + 2] - b0) <= COLOUR_TOLERANCE):
                    points.append(self.user(px, py))
        return points

    def device(self, x, y):
        """The device pixel that holds the user-space point (x, y)."""
        vx, vy, vw, vh = self.view
        return (int(math.floor((x - vx) * self.image.width / vw)),
                int(math.floor((y - vy) * self.image.height / vh)))

    def colours_around(self, x, y, reach):
        px, py = self.device(x, y)
        if not (reach <= px < self.image.width - reach and reach <= py < self.image.height - reach):
            raise AssertionError(f"({x:.2f}, {y:.2f}) lies outside the picture")
        for dy in range(-reach, reach + 1):
            for dx in range(-reach, reach + 1):
                yield self.image.pixel(px + dx, py + dy)

    def shows(self, x, y, colour, reach=1):
        """True if a device pixel within reach of (x, y) is of the colour."""
        return any(near(c, colour) for c in self.colours_around(x, y, reach))

    def group(self, name):
        for g in self.root.iter(SVG_NS + "g"):
            if g.get("id") == name:
                return g
        return None


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="arcseg_svg_test_")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def well_formed(self, svg_path):
        result = subprocess.run(["xmllint", "--noout", svg_path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, f"xmllint rejects {svg_path}: {result.stderr}")

    def draw(self, pix, desc, *options, name="picture"):
        svg = os.path.join(self.tmp, name + ".svg")
        result = run_tool(*options, "-o", svg, pix, desc)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.well_formed(svg)
        return Picture(svg, os.path.join(self.tmp, name + ".png"))


def read_pixel_lists(path):
    """The lists of a pixel file as {number: [(x, y), ...]} (numbers distinct)."""
    with open(path) as f:
        words = f.read().split()
    lists = {}
    at = 1
    while at < len(words):
        number = int(words[at + 1])
        at += 2
        pixels = []
        while words[at] != "-1":
            pixels.append((int(words[at]), int(words[at + 1])))
            at += 2
        lists[number] = pixels
        last = words[at + 1] == "-1"
        at += 2
        if last:
            break
    return lists


def read_records(path):
    """The records of a description file as (list number, index from 1, line)."""
    records = []
    number = None
    with open(path) as f:
        for line in f.read().splitlines():
            if line.startswith("list: "):
                number, index = int(line.split()[1]), 0
            elif line.startswith(("ellipse: ", "line: ")):
                index += 1
                records.append((number, index, line))
    return records


def distance_to(point, pixels):
    return min(math.hypot(point[0] - x, point[1] - y) for x, y in pixels)


def titles(group):
    """(list number, record index, line, note) of each drawn record of a group."""
    found = []
    for element in group:
        children = list(element)
        if len(children) != 1 or children[0].tag != SVG_NS + "title":
            raise AssertionError(f"{element.tag} of {group.get('id')} has no single <title>")
        first, _, note = children[0].text.partition("\n")
        match = re.fullmatch(r"list (-?\d+), record (\d+): (.*)", first)
        if match is None:
            raise AssertionError(f"title {children[0].text!r} does not name its record")
        found.append((int(match.group(1)), int(match.group(2)), match.group(3), note))
    return found


def circle_point(t):
    return (100 + 40 * math.cos(t), 100 + 40 * math.sin(t))


def rotated_ellipse_point(t):
    r = math.radians(30)
    x, y = 60 * math.cos(t), 30 * math.sin(t)
    return (260 + x * math.cos(r) - y * math.sin(r), 120 + x * math.sin(r) + y * math.cos(r))


def samples(t0, t1, count=48):
    """Parameters from t0 to t1 (t0 < t1), END_MARGIN kept from both ends."""
    a, b = t0 + END_MARGIN, t1 - END_MARGIN
    return [a + (b - a) * k / (count - 1) for k in range(count)]


TWO_PI = 2 * math.pi
# name, fixture, curve, covered parameter interval, uncovered interval (both increasing).
ARC_CASES = [
    ("circle increasing 0.3 to 2.0", "circle_0.3_to_2.0_increasing", circle_point,
     (0.3, 2.0), (2.0, 0.3 + TWO_PI)),
    ("circle decreasing 0.3 to 2.0, the long way", "circle_0.3_to_2.0_decreasing", circle_point,
     (2.0, 0.3 + TWO_PI), (0.3, 2.0)),
    ("circle increasing 5.9 past 0 to 0.6", "circle_5.9_to_0.6_increasing", circle_point,
     (5.9, 0.6 + TWO_PI), (0.6, 5.9)),
    ("circle decreasing 0.6 past 0 to 5.9", "circle_0.6_to_5.9_decreasing", circle_point,
     (5.9, 0.6 + TWO_PI), (0.6, 5.9)),
    ("rotated ellipse 20 to 250 degrees", "ellipse_60x30_rot30_20_to_250", rotated_ellipse_point,
     (math.radians(20), math.radians(250)), (math.radians(250), math.radians(380))),
    # The same ellipse written with its axes the other way round and the rotation a
    # quarter turn back: the drawn arc is the same.
    ("rotated ellipse, axes unswapped", "ellipse_30x60_axes_unswapped_20_to_250", rotated_ellipse_point,
     (math.radians(20), math.radians(250)), (math.radians(250), math.radians(380))),
]


class Arcs(ToolCase):
    def test_arc_covers_its_span_and_nothing_else(self):
        for name, fixture, curve, covered, uncovered in ARC_CASES:
            with self.subTest(name):
                pix = data(fixture.replace("_axes_unswapped", "").replace("30x60", "60x30_rot30") + ".pix")
                pic = self.draw(pix, data(fixture + ".desc"), "--scale", str(SCALE))
                missing = [round(t, 3) for t in samples(*covered) if not pic.shows(*curve(t), ARC_COLOUR)]
                self.assertEqual(missing, [], "parameters on the arc not drawn in the arc colour")
                stray = [round(t, 3) for t in samples(*uncovered)
                         if pic.shows(*curve(t), ARC_COLOUR, reach=2)]
                self.assertEqual(stray, [], "parameters off the arc drawn in the arc colour")

    def test_uncovered_part_without_pixels_is_paper(self):
        # The increasing 0.3 to 2.0 chain has no pixels on the rest of the circle.
        pic = self.draw(data("circle_0.3_to_2.0_increasing.pix"), data("circle_0.3_to_2.0_increasing.desc"),
                        "--scale", str(SCALE))
        for t in samples(2.0, 0.3 + TWO_PI):
            x, y = circle_point(t)
            self.assertTrue(all(near(c, PAPER_COLOUR, 2) for c in pic.colours_around(x, y, 2)), t)


class Lines(ToolCase):
    def test_line_record_runs_between_its_pixels_in_the_line_colour(self):
        pic = self.draw(data("line_20_30_to_80_60.pix"), data("line_20_30_to_80_60.desc"), "--scale", str(SCALE))
        for s in (0.25, 0.5, 0.75):
            point = (20 + 60 * s, 30 + 30 * s)
            self.assertTrue(pic.shows(*point, LINE_COLOUR), f"{point} is not in the line colour")
        # Two pixels off the line, across it.
        self.assertFalse(pic.shows(50 - 2 * 0.447, 45 + 2 * 0.894, LINE_COLOUR))
        # A line record is not drawn as an arc.
        image = pic.image
        arc_pixels = sum(1 for y in range(image.height) for x in range(image.width)
                         if near(image.pixel(x, y), ARC_COLOUR))
        self.assertEqual(arc_pixels, 0)


class Options(ToolCase):
    def test_view_box_is_the_pixels_bounding_box_with_a_margin_and_scale_sets_the_size(self):
        pix = data("circle_0.3_to_2.0_increasing.pix")
        # The frame lists lie at the corners of the pixels' bounding box.
        xs, ys = (54, 146), (54, 146)
        for scale in ("1", "2.5"):
            with self.subTest(scale=scale):
                pic = self.draw(pix, data("circle_0.3_to_2.0_increasing.desc"), "--scale", scale, name="s" + scale)
                margin = 4
                expected = [min(xs) - margin, min(ys) - margin,
                            max(xs) - min(xs) + 2 * margin, max(ys) - min(ys) + 2 * margin]
                self.assertEqual(pic.view, expected)
                self.assertEqual(float(pic.root.get("width")), float(scale) * expected[2])
                self.assertEqual(float(pic.root.get("height")), float(scale) * expected[3])
                self.assertEqual(pic.image.width, round(float(scale) * expected[2]))
                self.assertEqual(pic.image.height, round(float(scale) * expected[3]))

    def test_labels_give_the_list_numbers(self):
        pix, desc = data("ellipse_60x30_rot30_20_to_250.pix"), data("ellipse_60x30_rot30_20_to_250.desc")
        plain = self.draw(pix, desc, name="plain")
        self.assertEqual(list(plain.root.iter(SVG_NS + "text")), [])
        labelled = self.draw(pix, desc, "--labels", name="labelled")
        texts = list(labelled.root.iter(SVG_NS + "text"))
        self.assertEqual([t.text for t in texts], ["2", "8", "9"])
        # Beside the list's first pixel (304, 157).
        self.assertLessEqual(abs(float(texts[0].get("x")) - 304), 3)
        self.assertLessEqual(abs(float(texts[0].get("y")) - 157), 3)

    def test_full_ellipses_outline_the_uncovered_part_faintly(self):
        pix, desc = data("circle_0.3_to_2.0_increasing.pix"), data("circle_0.3_to_2.0_increasing.desc")
        pic = self.draw(pix, desc, "--full-ellipses", "--scale", str(SCALE))
        marked = 0
        for t in samples(2.0, 0.3 + TWO_PI, 96):
            colours = list(pic.colours_around(*circle_point(t), 2))
            self.assertFalse(any(near(c, ARC_COLOUR) for c in colours), t)
            marked += any(not near(c, PAPER_COLOUR, 8) for c in colours)
        # Dashes 1.5 on, 1 off: most samples touch a dash.
        self.assertGreater(marked, 96 * 0.5)
        for t in samples(0.3, 2.0):
            self.assertTrue(pic.shows(*circle_point(t), ARC_COLOUR), t)

    def test_background_image_lies_under_the_pixels_by_relative_escaped_path(self):
        # rsvg-convert loads only images in the document's folder or below it.
        out = os.path.join(self.tmp, "out")
        images = os.path.join(out, "images & more")
        os.makedirs(images)
        # Pixel (x, y) of the image has red x, green y: its colour tells where it lies.
        write_png(os.path.join(images, "edge map #1.png"), 200, 200, lambda x, y: (x, y, 200))
        svg = os.path.join(out, "picture.svg")
        result = run_tool("--background", os.path.join(images, "edge map #1.png"), "--scale", str(SCALE),
                          "-o", svg, data("circle_0.3_to_2.0_increasing.pix"),
                          data("circle_0.3_to_2.0_increasing.desc"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.well_formed(svg)
        with open(svg, encoding="utf-8") as f:
            self.assertIn('href="images%20%26%20more/edge%20map%20%231.png"', f.read())
        pic = Picture(svg, os.path.join(self.tmp, "picture.png"))
        image = [e for e in pic.root.iter(SVG_NS + "image")]
        self.assertEqual(len(image), 1)
        self.assertEqual((image[0].get("width"), image[0].get("height")), ("200", "200"))
        # Points away from the drawing show the image pixel centred on them.
        for x, y in ((90, 90), (91, 90), (90, 91), (110, 85)):
            colour = pic.image.pixel(*pic.device(x, y))
            self.assertTrue(near(colour, (x, y, 200), 2), f"({x}, {y}) shows {colour}")

    def test_background_path_is_relative_to_the_output_folder(self):
        os.makedirs(os.path.join(self.tmp, "pictures"))
        os.makedirs(os.path.join(self.tmp, "scans"))
        write_png(os.path.join(self.tmp, "scans", "a.png"), 4, 4, lambda x, y: (0, 0, 0))
        files = (data("line_20_30_to_80_60.pix"), data("line_20_30_to_80_60.desc"))
        cases = [
            ("output in a sibling folder", ["-o", "pictures/p.svg"], "../scans/a.png"),
            ("standard output: relative to the working folder", [], "scans/a.png"),
        ]
        for name, output, href in cases:
            with self.subTest(name):
                result = run_tool("--background", "scans/a.png", *output, *files, cwd=self.tmp)
                self.assertEqual(result.returncode, 0, result.stderr)
                text = result.stdout
                if output:
                    with open(os.path.join(self.tmp, output[1]), encoding="utf-8") as f:
                        text = f.read()
                self.assertIn(f'href="{href}"', text)

    def test_standard_output_and_incomplete_description(self):
        pix = data("line_20_30_to_80_60.pix")
        to_file = os.path.join(self.tmp, "file.svg")
        self.assertEqual(run_tool("-o", to_file, pix, data("line_20_30_to_80_60.desc")).returncode, 0)
        result = run_tool(pix, data("line_20_30_to_80_60.desc"))
        self.assertEqual(result.returncode, 0)
        with open(to_file, encoding="utf-8") as f:
            self.assertEqual(result.stdout, f.read())
        # A description cut short before "endf:" is drawn, with a warning.
        cut = run_tool(pix, data("ends_before_endf.desc"))
        self.assertEqual(cut.returncode, 0)
        self.assertIn('ends before "endf:"', cut.stderr)
        self.assertIn("<line ", cut.stdout)

    def test_help_and_version(self):
        result = run_tool("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("Usage: arcseg-svg [options] PIXEL_FILE DESCRIPTION_FILE", result.stdout)
        for option in ("--output", "--full-ellipses", "--labels", "--background", "--scale", "--poor-fits",
                       "--version"):
            self.assertIn(option, result.stdout)
        self.assertEqual(run_tool("-h").stdout, result.stdout)
        version = run_tool("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^arcseg-svg \d+\.\d+\.\d+\n$")


class Documents(ToolCase):
    def test_bundled_example_is_drawn_record_by_record(self):
        desc = os.path.join(self.tmp, "shapes.desc")
        pix = os.path.join(EXAMPLES, "shapes.pix")
        made = subprocess.run([ARCSEG, "-i", pix, "-o", desc], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout)
        with open(desc) as f:
            lines = f.read().splitlines()
        ellipses = sum(1 for l in lines if l.startswith("ellipse:"))
        straight = sum(1 for l in lines if l.startswith("line:"))
        with open(pix) as f:
            # Less the header word, and the header and terminator of each of the four lists.
            pixel_count = (len(f.read().split()) - 1 - 4 * 4) // 2
        # Every ellipse record as an arc, the poor fits among them too.
        pic = self.draw(pix, desc, "--full-ellipses", "--labels", "--poor-fits", "arc")
        self.assertEqual(len(pic.group("arcs").findall(SVG_NS + "path")), ellipses)
        self.assertEqual(len(pic.group("lines").findall(SVG_NS + "line")), straight)
        self.assertEqual(len(pic.group("full-ellipses").findall(SVG_NS + "ellipse")), ellipses)
        self.assertEqual(len(pic.group("markers").findall(SVG_NS + "circle")), 2 * (ellipses + straight))
        squares = sum(p.get("d").count("h1v1h-1z") for p in pic.group("pixels").findall(SVG_NS + "path"))
        self.assertEqual(squares, pixel_count)
        self.assertEqual([t.text for t in pic.root.iter(SVG_NS + "text")], ["1", "2", "3", "4"])
        # By default every ellipse record is an arc or the chord of a poor fit.
        chords = self.draw(pix, desc, "--full-ellipses", name="chords")
        arcs = len(chords.group("arcs").findall(SVG_NS + "path"))
        poor = len(chords.group("poor-fits").findall(SVG_NS + "line"))
        self.assertEqual(arcs + poor, ellipses)
        self.assertEqual(len(chords.group("lines").findall(SVG_NS + "line")), straight)
        self.assertEqual(len(chords.group("full-ellipses").findall(SVG_NS + "ellipse")), arcs)
        self.assertEqual(len(chords.group("markers").findall(SVG_NS + "circle")), 2 * (ellipses + straight))

    def test_groups_ids_and_titles(self):
        pix = os.path.join(EXAMPLES, "shapes.pix")
        desc = os.path.join(self.tmp, "shapes.desc")
        made = subprocess.run([ARCSEG, "-i", pix, "-o", desc], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout)
        records = read_records(desc)
        lines = {(n, k): line for n, k, line in records}
        ellipses = {key for key, line in lines.items() if line.startswith("ellipse:")}
        drawn = {}
        for style in ("chord", "arc", "hide"):
            with self.subTest(style):
                pic = self.draw(pix, desc, "--poor-fits", style, "--full-ellipses", "--labels", name=style)
                ids = [e.get("id") for e in pic.root.iter() if e.get("id") is not None]
                self.assertEqual(len(ids), len(set(ids)), ids)
                groups = [g.get("id") for g in pic.root.findall(SVG_NS + "g")]
                self.assertEqual(groups, ["pixels", "chains", "full-ellipses", "poor-fits", "lines", "arcs",
                                          "markers", "labels"])
                self.assertEqual(pic.root.find(SVG_NS + "rect").get("id"), "paper")
                drawn[style] = {}
                for group in ("poor-fits", "lines", "arcs"):
                    drawn[style][group] = set()
                    for n, k, line, note in titles(pic.group(group)):
                        # The title gives the record's own line of the description file.
                        self.assertEqual(line, lines.get((n, k)), f"list {n}, record {k}")
                        self.assertNotIn((n, k), set().union(*drawn[style].values()))
                        drawn[style][group].add((n, k))
                self.assertEqual(len(pic.group("markers").findall(SVG_NS + "circle")), 2 * len(records))
                # An independent parser counts the same chords.
                counted = subprocess.run(
                    ["xmllint", "--xpath", "count(//*[local-name()='g'][@id='poor-fits']/*[local-name()='line'])",
                     pic.svg_path], capture_output=True, text=True)
                self.assertEqual(counted.returncode, 0, counted.stderr)
                self.assertEqual(int(float(counted.stdout)), len(drawn[style]["poor-fits"]))
                if style == "chord":
                    # A chord runs from the record's first pixel to its last.
                    for element in pic.group("poor-fits"):
                        n, k, line, note = titles([element])[0]
                        first_last = [float(v) for v in line.split()[4:8]]
                        self.assertEqual([float(element.get(a)) for a in ("x1", "y1", "x2", "y2")], first_last)
        chord, arc, hide = drawn["chord"], drawn["arc"], drawn["hide"]
        self.assertEqual(chord["poor-fits"] | chord["lines"] | chord["arcs"], set(lines))
        self.assertEqual(chord["poor-fits"] | chord["arcs"], ellipses)
        self.assertEqual(arc["poor-fits"], set())
        self.assertEqual(arc["arcs"], ellipses)
        self.assertEqual(hide["poor-fits"], set())
        self.assertEqual(hide["arcs"], chord["arcs"])
        self.assertEqual(chord["lines"], arc["lines"])
        self.assertEqual(hide["lines"], arc["lines"])

    def test_records_with_non_finite_values_are_left_out_with_a_warning(self):
        svg = os.path.join(self.tmp, "non_finite.svg")
        result = run_tool("--full-ellipses", "--scale", str(SCALE), "-o", svg, data("circle_0.3_to_2.0_increasing.pix"),
                          data("non_finite_ellipses.desc"))
        self.assertEqual(result.returncode, 0, result.stderr)
        warnings = result.stderr.splitlines()
        self.assertEqual(len(warnings), 2, result.stderr)
        self.assertIn("list 1, record 1", warnings[0])
        self.assertIn("list 1, record 2", warnings[1])
        self.well_formed(svg)
        with open(svg, encoding="utf-8") as f:
            text = f.read()
        self.assertIsNone(re.search(r"nan|inf", text, re.IGNORECASE))
        pic = Picture(svg, os.path.join(self.tmp, "non_finite.png"))
        self.assertEqual(len(pic.group("arcs").findall(SVG_NS + "path")), 1)
        self.assertEqual(len(pic.group("markers").findall(SVG_NS + "circle")), 6)
        for t in samples(0.3, 2.0):
            self.assertTrue(pic.shows(*circle_point(t), ARC_COLOUR), t)


# Ink within this distance (pixels) of a pixel of a chain belongs to that chain.
NEAR_CHAIN = 3.0
# The stroke's needle reaches farther than this from the stroke (the unit tests
# check it against the library).
NEEDLE_REACH = 40.0
NEEDLE = "short_stroke_fitted_by_a_needle"
# Exit status of a group whose tests cannot run here, which ctest reports as skipped.
SKIPPED = 77
CHROMIUM = shutil.which("chromium")
CHROMIUM_MISSING = ("chromium not found: the browser test is skipped (install the Debian package "
                    "chromium; scripts/install-deps --all does)")


class NeedleCase(ToolCase):
    """The needle fixture: list 1 the short stroke that arcseg fits with a needle
    missing the tolerance, list 2 a circle arc it describes within it."""

    def setUp(self):
        super().setUp()
        self.pix = data(NEEDLE + ".pix")
        self.lists = read_pixel_lists(self.pix)
        self.stroke = self.lists[1]
        self.desc = os.path.join(self.tmp, NEEDLE + ".desc")
        made = subprocess.run([ARCSEG, "-i", self.pix, "-o", self.desc], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout)

    def stray_ink(self, pic, colour, own_lists):
        """Points of the colour farther than NEAR_CHAIN from every pixel of the lists."""
        pixels = [p for n in own_lists for p in self.lists[n]]
        return [point for point in pic.ink(colour) if distance_to(point, pixels) > NEAR_CHAIN]

    def check_circle_arc_is_drawn(self, pic):
        # The circle centre (60, 170), radius 30, from 0.3 to 2.0; the arc of its
        # record stays within 2 pixels of it.
        reach = int(2 * SCALE)
        missing = [round(t, 3) for t in samples(0.3, 2.0)
                   if not pic.shows(60 + 30 * math.cos(t), 170 + 30 * math.sin(t), ARC_COLOUR, reach)]
        self.assertEqual(missing, [], "parameters of the circle arc not drawn in the arc colour")

    def check_dashed_chord(self, pic):
        (x0, y0), (x1, y1) = self.stroke[0], self.stroke[-1]
        points = [(x0 + (x1 - x0) * f, y0 + (y1 - y0) * f) for f in (0.05 + 0.9 * k / 59 for k in range(60))]
        inked = sum(1 for p in points if pic.shows(*p, POOR_FIT_COLOUR))
        bare = sum(1 for p in points if not pic.shows(*p, POOR_FIT_COLOUR, reach=0))
        self.assertGreaterEqual(inked, 30, "the chord from the first to the last pixel is not drawn")
        self.assertGreaterEqual(bare, 6, "the chord is not dashed")

    def check_default_picture(self, pic):
        """By default: the needle's chord, dashed, and no arc ink away from the circle arc."""
        stray = self.stray_ink(pic, ARC_COLOUR, [2])
        self.assertEqual(stray[:5], [], f"{len(stray)} device pixels of arc ink away from the chains")
        self.assertEqual(self.stray_ink(pic, POOR_FIT_COLOUR, [1])[:5], [], "chord ink away from the stroke")
        self.check_dashed_chord(pic)
        self.check_circle_arc_is_drawn(pic)


class PoorFits(NeedleCase):
    def test_needle_is_a_dashed_chord_by_default(self):
        pic = self.draw(self.pix, self.desc, "--scale", str(SCALE))
        self.check_default_picture(pic)
        self.assertEqual([t[:2] for t in titles(pic.group("poor-fits"))], [(1, 1)])
        self.assertEqual([t[:2] for t in titles(pic.group("arcs"))], [(2, 1)])

    def test_poor_fits_arc_brings_the_long_arc_back(self):
        pic = self.draw(self.pix, self.desc, "--poor-fits", "arc", "--scale", str(SCALE))
        stray = self.stray_ink(pic, ARC_COLOUR, [2])
        self.assertNotEqual(stray, [], "no arc ink away from the circle arc")
        self.assertGreater(max(distance_to(p, self.stroke) for p in stray), NEEDLE_REACH)
        self.assertEqual(pic.ink(POOR_FIT_COLOUR), [])
        self.assertEqual(list(pic.group("poor-fits")), [])
        self.assertEqual(sorted(t[:2] for t in titles(pic.group("arcs"))), [(1, 1), (2, 1)])
        self.check_circle_arc_is_drawn(pic)

    def test_poor_fits_hide_leaves_them_out(self):
        pic = self.draw(self.pix, self.desc, "--poor-fits", "hide", "--scale", str(SCALE))
        self.assertEqual(self.stray_ink(pic, ARC_COLOUR, [2]), [])
        self.assertEqual(pic.ink(POOR_FIT_COLOUR), [])
        self.assertEqual(list(pic.group("poor-fits")), [])
        self.assertEqual([t[:2] for t in titles(pic.group("arcs"))], [(2, 1)])
        # The end dots of every record stay: four records.
        self.assertEqual(len(pic.group("markers").findall(SVG_NS + "circle")), 8)
        self.check_circle_arc_is_drawn(pic)

    def test_arcs_within_the_tolerance_stay_on_their_chains(self):
        # The bundled example holds needle-thin records within the tolerance too,
        # whose rounded centres put the parameters of their end pixels elsewhere:
        # drawn as the arcs the method measured, no arc strays from the chains.
        pix = os.path.join(EXAMPLES, "shapes.pix")
        desc = os.path.join(self.tmp, "shapes.desc")
        made = subprocess.run([ARCSEG, "-i", pix, "-o", desc], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout)
        pixels = [p for chain in read_pixel_lists(pix).values() for p in chain]
        for style in ("chord", "hide"):
            with self.subTest(style):
                pic = self.draw(pix, desc, "--poor-fits", style, "--scale", str(SCALE), name=style)
                ink = pic.ink(ARC_COLOUR)
                stray = [p for p in ink if distance_to(p, pixels) > NEAR_CHAIN]
                self.assertEqual(stray[:5], [], f"{len(stray)} device pixels of arc ink away from the chains")
                # The circle alone is 126 pixels round, drawn 2 device pixels wide.
                self.assertGreater(len(ink), 2 * SCALE * 126)

    def test_record_arcseg_does_not_give_is_drawn_from_its_line(self):
        # The needle's line with its significance off in the last digit: not what
        # arcseg gives, so nothing is known of its fit and it is drawn as before,
        # as the arc its line describes.
        with open(self.desc) as f:
            text = f.read()
        line = next(l for l in text.splitlines() if l.startswith("ellipse:"))
        fields = line.split()
        digits = fields[1]
        fields[1] = digits[:-1] + ("8" if digits[-1] == "9" else str(int(digits[-1]) + 1))
        other = os.path.join(self.tmp, "other.desc")
        with open(other, "w") as f:
            f.write(text.replace(line, " ".join(fields), 1))
        pic = self.draw(self.pix, other, "--scale", str(SCALE))
        self.assertEqual(list(pic.group("poor-fits")), [])
        self.assertEqual(sorted(t[:2] for t in titles(pic.group("arcs"))), [(1, 1), (2, 1)])
        # The arc of the line's values: the ellipse centre + R(rot)(maj cos t, min sin t)
        # from the parameter of the first pixel to that of the last, in the line's direction.
        cx, cy = int(fields[2]), int(fields[3])
        (fx, fy), (lx, ly) = (int(fields[4]), int(fields[5])), (int(fields[6]), int(fields[7]))
        major, minor, rot, direction = float(fields[8]), float(fields[9]), float(fields[10]), int(fields[11])
        c, s = math.cos(rot), math.sin(rot)

        def parameter(x, y):
            dx, dy = x - cx, y - cy
            return math.atan2((-s * dx + c * dy) / minor, (c * dx + s * dy) / major)

        t_first, t_last = parameter(fx, fy), parameter(lx, ly)
        way = (t_first - t_last if direction == 1 else t_last - t_first) % TWO_PI
        t_mid = t_first + (-way if direction == 1 else way) / 2
        u, v = major * math.cos(t_mid), minor * math.sin(t_mid)
        middle = (cx + c * u - s * v, cy + s * u + c * v)
        self.assertGreater(distance_to(middle, self.stroke), NEEDLE_REACH)
        self.assertTrue(pic.shows(*middle, ARC_COLOUR, reach=2), f"{middle} is not in the arc colour")


class Browser(NeedleCase):
    def test_chromium_shows_the_chord_and_no_stray_arc(self):
        if CHROMIUM is None:
            self.skipTest(CHROMIUM_MISSING)
        svg = os.path.join(self.tmp, "needle.svg")
        result = run_tool("--scale", str(SCALE), "-o", svg, self.pix, self.desc)
        self.assertEqual(result.returncode, 0, result.stderr)
        root = ET.parse(svg).getroot()
        width, height = round(float(root.get("width"))), round(float(root.get("height")))
        screenshot = os.path.join(self.tmp, "needle.png")
        profile = tempfile.mkdtemp(prefix="chromium_profile_", dir=self.tmp)
        command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   f"--user-data-dir={profile}", "--hide-scrollbars", "--force-device-scale-factor=1",
                   f"--window-size={width},{height}", f"--screenshot={screenshot}", pathlib.Path(svg).as_uri()]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        shown = subprocess.run(command, capture_output=True, text=True, cwd=self.tmp)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertTrue(os.path.exists(screenshot), shown.stderr)
        pic = Picture(svg, screenshot, rendered=True)
        self.assertEqual((pic.image.width, pic.image.height), (width, height))
        self.check_default_picture(pic)


# name, arguments (fixture names are looked up in the data folder), message part.
ERROR_CASES = [
    ("list number not in the pixel file", ["circle_0.3_to_2.0_increasing.pix", "list_number_not_in_pixel_file.desc"],
     "description list 5 is not a list of the pixel file"),
    ("record end not a pixel of its list", ["circle_0.3_to_2.0_increasing.pix", "record_starts_off_the_list.desc"],
     "record 1: its first pixel (10, 10) is not a pixel of list 1"),
    ("description of another pixel file", ["line_20_30_to_80_60.pix", "circle_0.3_to_2.0_increasing.desc"],
     "description list 1 is not a list of the pixel file"),
    ("malformed ellipse record", ["circle_0.3_to_2.0_increasing.pix", "ellipse_record_missing_a_field.desc"],
     'line 3: malformed "ellipse:" line'),
    ("not a description file", ["line_20_30_to_80_60.pix", "no_super_line.desc"],
     'not a description file (no "super")'),
    ("pixel file as description", ["line_20_30_to_80_60.pix", "line_20_30_to_80_60.pix"],
     'not a description file (no "super")'),
    ("pixel file without terminator", ["ends_before_terminator.pix", "line_20_30_to_80_60.desc"],
     "unexpected end of pixel file"),
    ("letter in a pixel file", ["letter_in_coordinates.pix", "line_20_30_to_80_60.desc"],
     "bad number in pixel file"),
    ("wrong pixel header", ["wrong_header_word.pix", "line_20_30_to_80_60.desc"],
     'not a pixel file (it does not begin with "pixel")'),
    ("missing pixel file", ["no_such_file.pix", "line_20_30_to_80_60.desc"], "cannot open"),
    ("missing description file", ["line_20_30_to_80_60.pix", "no_such_file.desc"], "cannot open"),
    ("missing background image", ["--background", "no_such_image.png", "line_20_30_to_80_60.pix",
                                  "line_20_30_to_80_60.desc"], "cannot open background image"),
    ("one file only", ["line_20_30_to_80_60.pix"], "a pixel file and a description file are needed"),
    ("three files", ["line_20_30_to_80_60.pix", "line_20_30_to_80_60.desc", "line_20_30_to_80_60.desc"],
     "too many arguments"),
    ("unknown option", ["--colour", "line_20_30_to_80_60.pix", "line_20_30_to_80_60.desc"],
     "unknown option '--colour'"),
    ("scale of zero", ["--scale", "0", "line_20_30_to_80_60.pix", "line_20_30_to_80_60.desc"], "invalid scale '0'"),
    ("scale not a number", ["--scale", "big", "line_20_30_to_80_60.pix", "line_20_30_to_80_60.desc"],
     "invalid scale 'big'"),
    ("option without its argument", ["line_20_30_to_80_60.pix", "line_20_30_to_80_60.desc", "--scale"],
     "option '--scale' needs an argument"),
    ("unknown poor-fits style", ["--poor-fits", "dots", "line_20_30_to_80_60.pix", "line_20_30_to_80_60.desc"],
     "invalid poor-fits style 'dots' (chord, arc or hide)"),
    ("poor-fits style missing", ["line_20_30_to_80_60.pix", "line_20_30_to_80_60.desc", "--poor-fits"],
     "option '--poor-fits' needs an argument"),
]


class Errors(ToolCase):
    def test_bad_inputs_give_a_message_and_a_non_zero_exit(self):
        for name, arguments, message in ERROR_CASES:
            with self.subTest(name):
                out = os.path.join(self.tmp, "never.svg")
                result = run_tool("-o", out, *arguments, cwd=DATA)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertTrue(result.stderr.startswith("arcseg-svg: "), result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(out), "no document is written on failure")

    def test_unwritable_output(self):
        result = run_tool("-o", os.path.join(self.tmp, "no_dir", "x.svg"), data("line_20_30_to_80_60.pix"),
                          data("line_20_30_to_80_60.desc"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("cannot open", result.stderr)


# Hostile command lines and inputs, run by /bin/sh in a folder holding line.pix,
# line.desc, circle.pix, circle.desc and earlier.svg (an earlier document), with
# $SVG the tool. name, script, exit status, the whole of standard error ("{dir}"
# is the folder), and the files the run may create or change (every other one
# must stay byte for byte, and no temporary file may stay behind).
HOSTILE_CASES = [
    ("-o - is standard output", '$SVG -o - line.pix line.desc > shown.svg', 0, "", {"shown.svg"}),
    ("- is standard input for the pixel file", '$SVG -o new.svg - line.desc < line.pix', 0, "", {"new.svg"}),
    ("- is standard input for the description", '$SVG -o new.svg line.pix - < line.desc', 0, "", {"new.svg"}),
    ("both inputs standard input", '$SVG -o new.svg - - < line.pix', 2,
     "arcseg-svg: standard input ('-') can be only one of the two files\n"
     "Try 'arcseg-svg --help' for more information.\n", set()),
    ("output is the pixel file", '$SVG -o line.pix line.pix line.desc', 1,
     "arcseg-svg: output line.pix is the input line.pix; not writing over it\n", set()),
    ("output is the description by another spelling", '$SVG -o ./sub/../line.desc line.pix line.desc', 1,
     "arcseg-svg: output ./sub/../line.desc is the input line.desc; not writing over it\n", set()),
    ("output is a hard link to the pixel file", 'ln line.pix hard.pix && $SVG -o hard.pix line.pix line.desc', 1,
     "arcseg-svg: output hard.pix is the input line.pix; not writing over it\n", {"hard.pix"}),
    ("output is a symlink to the description", 'ln -s line.desc soft.desc && $SVG -o soft.desc line.pix line.desc', 1,
     "arcseg-svg: output soft.desc is the input line.desc; not writing over it\n", {"soft.desc"}),
    ("output is the description read from standard input", '$SVG -o line.desc line.pix - < line.desc', 1,
     "arcseg-svg: output line.desc is the standard input; not writing over it\n", set()),
    ("standard output appends to the pixel file", '$SVG line.pix line.desc >> line.pix', 1,
     "arcseg-svg: standard output is the input line.pix; not writing over it\n", set()),
    ("earlier document replaced only by a whole one", '$SVG -o earlier.svg line.pix line.desc', 0, "",
     {"earlier.svg"}),
    ("failed run keeps the earlier document", '$SVG -o earlier.svg line.pix circle.desc', 1,
     "arcseg-svg: circle.desc does not belong to line.pix: description list 1 is not a list of the pixel file\n",
     set()),
    ("write beyond the file size limit keeps the earlier document",
     'ulimit -f 1 && $SVG -o earlier.svg circle.pix circle.desc', 1,
     "arcseg-svg: cannot write earlier.svg: File too large\n", set()),
    ("full device", '$SVG -o /dev/full line.pix line.desc', 1,
     "arcseg-svg: cannot write /dev/full: No space left on device\n", set()),
    ("closed standard output gets /dev/null", '$SVG line.pix line.desc >&-', 0, "", set()),
    ("closed standard streams get /dev/null", '$SVG -o new.svg line.pix line.desc <&- 2>&-', 0, "", {"new.svg"}),
    ("subnormal semi-axes", "printf 'super\\nlist: 1\\nellipse: 0.010000 100 100 138 112 83 136 4e-320 40.0 0.0 2\\n"
     "ellipse: 0.010000 100 100 138 112 83 136 40.0 4e-320 0.0 2\\nendl:\\nendf:\\n' > tiny.desc && "
     "$SVG -o new.svg circle.pix tiny.desc", 0,
     "arcseg-svg: warning: list 1, record 1: ellipse with non-finite or non-positive parameters is not drawn\n"
     "arcseg-svg: warning: list 1, record 2: ellipse with non-finite or non-positive parameters is not drawn\n",
     {"tiny.desc", "new.svg"}),
    ("direction 7", "sed 's/ 2$/ 7/' circle.desc > seven.desc && $SVG -o new.svg circle.pix seven.desc", 1,
     'arcseg-svg: seven.desc: line 3: direction 7 of an "ellipse:" line is not 1 or 2\n', {"seven.desc"}),
    ("NUL byte in a record line", "printf 'super\\nlist: 1\\nellipse: 0.010000 100 100 138 112 83 136 40.0 40.0 0.0 "
     "2\\000junk\\nendl:\\nendf:\\n' > nul.desc && $SVG -o new.svg circle.pix nul.desc", 1,
     "arcseg-svg: nul.desc: line 3: NUL byte in the line\n", {"nul.desc"}),
    ("description cut in the middle of a record", "head -c 60 circle.desc > cut.desc && "
     "$SVG -o new.svg circle.pix cut.desc", 0,
     'arcseg-svg: warning: cut.desc ends before "endf:", in the middle of line 3; drawing the lines before it\n',
     {"cut.desc", "new.svg"}),
    ("description cut at the end of a record line", "head -n 3 circle.desc > cut.desc && "
     "$SVG -o new.svg circle.pix cut.desc", 1, "arcseg-svg: cut.desc: line 3: file ends inside a list\n",
     {"cut.desc"}),
    ("broken record followed by more lines", "printf 'super\\nlist: 1\\nellipse: 0.01 100\\nendl:' > broken.desc && "
     "$SVG -o new.svg circle.pix broken.desc", 1, 'arcseg-svg: broken.desc: line 3: malformed "ellipse:" line\n',
     {"broken.desc"}),
]


class Hostile(ToolCase):
    def setUp(self):
        super().setUp()
        for name, fixture in (("line", "line_20_30_to_80_60"), ("circle", "circle_0.3_to_2.0_increasing")):
            for suffix in (".pix", ".desc"):
                shutil.copy(data(fixture + suffix), os.path.join(self.tmp, name + suffix))
        os.mkdir(os.path.join(self.tmp, "sub"))
        with open(os.path.join(self.tmp, "earlier.svg"), "w", encoding="utf-8") as f:
            f.write("an earlier document\n")

    def contents(self):
        found = {}
        for entry in os.scandir(self.tmp):
            if entry.is_file(follow_symlinks=False):
                with open(entry.path, "rb") as f:
                    found[entry.name] = f.read()
            else:
                found[entry.name] = None
        return found

    def run_case(self, script):
        return subprocess.run(["/bin/sh", "-c", script], capture_output=True, cwd=self.tmp,
                              env={**os.environ, "SVG": SVG_TOOL})

    def test_hostile_cases_give_their_status_and_message_and_keep_the_files(self):
        for name, script, status, message, changed in HOSTILE_CASES:
            with self.subTest(name):
                shutil.rmtree(self.tmp)
                self.setUp()
                before = self.contents()
                result = self.run_case(script)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr.decode(), message.replace("{dir}", self.tmp))
                after = self.contents()
                for file, content in before.items():
                    if file not in changed:
                        self.assertEqual(after.get(file), content, file)
                self.assertEqual(set(after) - set(before) - changed, set(), "files left behind")
                for file in changed & set(after):
                    if file.endswith(".svg") and after[file] != b"an earlier document\n":
                        self.well_formed(os.path.join(self.tmp, file))

    def test_standard_streams_give_the_document_of_the_files(self):
        by_files = self.run_case("$SVG -o - line.pix line.desc")
        for script in ("$SVG - line.desc < line.pix", "$SVG -o - line.pix - < line.desc"):
            with self.subTest(script):
                result = self.run_case(script)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, by_files.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "-")))

    def test_subnormal_semi_axes_are_not_drawn(self):
        script = HOSTILE_CASES[[c[0] for c in HOSTILE_CASES].index("subnormal semi-axes")][1]
        self.assertEqual(self.run_case(script).returncode, 0)
        with open(os.path.join(self.tmp, "new.svg"), encoding="utf-8") as f:
            root = ET.parse(f).getroot()
        arcs = [g for g in root.iter(SVG_NS + "g") if g.get("id") == "arcs"][0]
        self.assertEqual(arcs.findall(SVG_NS + "path"), [])

    def test_interrupted_write_keeps_the_earlier_document(self):
        for where in ("write", "rename"):
            for signal_name, number in (("SIGTERM", 15), ("SIGINT", 2), ("SIGHUP", 1)):
                with self.subTest(where=where, signal=signal_name):
                    shutil.rmtree(self.tmp)
                    self.setUp()
                    env = {**os.environ, "LD_PRELOAD": INTERRUPT_LIBRARY, "ARCSEG_EDGES_TEST_SIGNAL": str(number),
                           "ARCSEG_EDGES_TEST_SIGNAL_AT": where}
                    result = subprocess.run([SVG_TOOL, "-o", "earlier.svg", "circle.pix", "circle.desc"],
                                            cwd=self.tmp, env=env, capture_output=True)
                    self.assertEqual(result.returncode, -number, result.stderr)
                    self.assertEqual(sorted(os.listdir(self.tmp)),
                                     ["circle.desc", "circle.pix", "earlier.svg", "line.desc", "line.pix", "sub"])
                    with open(os.path.join(self.tmp, "earlier.svg"), encoding="utf-8") as f:
                        self.assertEqual(f.read(), "an earlier document\n")

    @unittest.skipIf(os.environ.get("ARCSEG_SVG_SANITIZED") == "1",
                     "sanitizers reserve more address space than the limit")
    def test_out_of_memory_is_one_line_and_keeps_the_earlier_document(self):
        # Two million pixels: their squares alone take more than the limit.
        with open(os.path.join(self.tmp, "big.pix"), "w", encoding="ascii") as f:
            f.write("pixel\nlist: 1\n")
            f.write("".join(f"{i % 30000} {i // 30000}\n" for i in range(2_000_000)))
            f.write("-1 -1\n")
        with open(os.path.join(self.tmp, "big.desc"), "w", encoding="ascii") as f:
            f.write("super\nlist: 1\nline: 0.0 0 0 1 0\nendl:\nendf:\n")
        result = self.run_case("ulimit -v 48000 && $SVG -o earlier.svg big.pix big.desc")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr, b"arcseg-svg: out of memory\n")
        with open(os.path.join(self.tmp, "earlier.svg"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "an earlier document\n")
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith(".")], [])

    def test_description_cut_anywhere_is_drawn_up_to_its_last_whole_line(self):
        # arcseg's own description of the bundled example, cut at every byte: a cut
        # in the middle of a line draws the records of the whole lines before it; a
        # cut just after a newline inside a list is refused, as before.
        desc = os.path.join(self.tmp, "shapes.desc")
        pix = os.path.join(EXAMPLES, "shapes.pix")
        made = subprocess.run([ARCSEG, "-q", "-i", pix, "-o", desc], capture_output=True)
        self.assertEqual(made.returncode, 0, made.stdout)
        with open(desc, "rb") as f:
            text = f.read()
        cut = os.path.join(self.tmp, "cut.desc")
        for size in range(len("super\n"), len(text), 3):
            with self.subTest(size=size):
                piece = text[:size]
                with open(cut, "wb") as f:
                    f.write(piece)
                result = subprocess.run([SVG_TOOL, "--poor-fits", "arc", pix, cut], capture_output=True, text=True)
                lines = piece.split(b"\n")
                whole = lines[:-1] + ([lines[-1]] if lines[-1] in (b"endl:", b"endf:") else [])
                records = sum(1 for line in whole if line.startswith((b"ellipse:", b"line:")))
                marks = [line for line in whole if line == b"endl:" or line.startswith(b"list:")]
                if piece.endswith(b"\n") and marks and marks[-1] != b"endl:":
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr,
                                     f"arcseg-svg: {cut}: line {len(whole)}: file ends inside a list\n")
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                if lines[-1] == b"endf:":
                    self.assertEqual(result.stderr, "")
                else:
                    self.assertIn('ends before "endf:"', result.stderr)
                if not piece.endswith(b"\n") and lines[-1] not in (b"endl:", b"endf:"):
                    self.assertIn(f"in the middle of line {len(lines)}", result.stderr)
                root = ET.fromstring(result.stdout)
                drawn = sum(len(g.findall(SVG_NS + tag)) for g in root.iter(SVG_NS + "g")
                            if g.get("id") in ("arcs", "lines", "poor-fits") for tag in ("path", "line"))
                self.assertEqual(drawn, records)

DETECTIONS_HEADER = "centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records\n"
# The rotated ellipse of ellipse_60x30_rot30_20_to_250 as one detection of its one record.
ROTATED_DETECTION = "260.0000,120.0000,60.0000,30.0000,0.523599,0.6400,1,0.5000,2:1\n"


def path_ellipse_points(d):
    """The end points of the commands of SVG path data made of M and A commands,
    and the (rx, ry, x-axis rotation in degrees) of every A."""
    tokens = re.findall(r"[MAz]|-?\d+(?:\.\d+)?(?:e-?\d+)?", d)
    points, radii, k = [], [], 0
    while k < len(tokens):
        command = tokens[k]
        if command == "M":
            points.append((float(tokens[k + 1]), float(tokens[k + 2])))
            k += 3
        elif command == "A":
            rx, ry, angle = (float(v) for v in tokens[k + 1:k + 4])
            radii.append((rx, ry, angle))
            points.append((float(tokens[k + 6]), float(tokens[k + 7])))
            k += 8
        elif command == "z":
            k += 1
        else:
            raise AssertionError(f"unexpected path data {command!r} in {d!r}")
    return points, radii


def ellipse_residual(point, cx, cy, a, b, rotation):
    """|(u/a)^2 + (v/b)^2 - 1| of a point in the ellipse's own frame."""
    dx, dy = point[0] - cx, point[1] - cy
    u = dx * math.cos(rotation) + dy * math.sin(rotation)
    v = -dx * math.sin(rotation) + dy * math.cos(rotation)
    return abs((u / a) ** 2 + (v / b) ** 2 - 1)


class Detections(ToolCase):
    def csv(self, text, name="detections.csv"):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def rotated(self, *options):
        return self.draw(data("ellipse_60x30_rot30_20_to_250.pix"), data("ellipse_60x30_rot30_20_to_250.desc"),
                         "--detections", self.csv(DETECTIONS_HEADER + ROTATED_DETECTION), *options)

    def test_detection_is_a_whole_ellipse_path_of_its_centre_and_axes_with_its_row_as_title(self):
        pic = self.rotated()
        group = pic.group("detections")
        self.assertIsNotNone(group, "no group detections")
        paths = group.findall(SVG_NS + "path")
        self.assertEqual(len(paths), 1)
        points, radii = path_ellipse_points(paths[0].get("d"))
        self.assertGreaterEqual(len(radii), 4, "a whole turn in pieces of at most a quarter")
        for rx, ry, angle in radii:
            self.assertAlmostEqual(rx, 60, delta=0.002)
            self.assertAlmostEqual(ry, 30, delta=0.002)
            self.assertAlmostEqual(angle, 30, delta=0.002)
        for point in points:
            self.assertLess(ellipse_residual(point, 260, 120, 60, 30, math.radians(30)), 1e-3, point)
        self.assertAlmostEqual(points[0][0], points[-1][0], delta=1e-3)
        self.assertAlmostEqual(points[0][1], points[-1][1], delta=1e-3)
        # The pieces go round once: their angles about the centre sum to a full turn.
        turned = 0.0
        for p, q in zip(points, points[1:]):
            step = math.atan2(q[1] - 120, q[0] - 260) - math.atan2(p[1] - 120, p[0] - 260)
            turned += (step + math.pi) % TWO_PI - math.pi
        self.assertAlmostEqual(abs(turned), TWO_PI, delta=1e-3)
        title = paths[0].find(SVG_NS + "title").text
        for part in ("detection 1", "260.0000, 120.0000", "60.0000", "30.0000", "score 0.5000", "2:1"):
            self.assertIn(part, title)
        # The detections lie over the records, below nothing but the labels.
        order = [g.get("id") for g in pic.root.iter(SVG_NS + "g")]
        self.assertEqual(order[order.index("markers") + 1], "detections")

    def test_ink_all_round_the_ellipse_and_none_at_its_centre(self):
        pic = self.rotated("--scale", str(SCALE))
        # Round the whole ellipse, the part without pixels or arc (250 to 380 degrees) included.
        missing = [round(t, 3) for t in samples(0.0, TWO_PI, 96)
                   if not pic.shows(*rotated_ellipse_point(t), DETECTION_COLOUR)]
        self.assertEqual(missing, [], "parameters of the detection not drawn in its colour")
        for x, y in ((260, 120), (260 + 20, 120 + 10), (260 - 15, 120 + 5)):
            self.assertFalse(pic.shows(x, y, DETECTION_COLOUR, reach=2), (x, y))
        # Without the option nothing is drawn in the colour.
        plain = self.draw(data("ellipse_60x30_rot30_20_to_250.pix"), data("ellipse_60x30_rot30_20_to_250.desc"),
                          "--scale", str(SCALE), name="plain")
        self.assertIsNone(plain.group("detections"))
        self.assertEqual(plain.ink(DETECTION_COLOUR), [])

    def test_detections_of_arcseg_ellipses_are_drawn_one_each(self):
        pix = os.path.join(EXAMPLES, "shapes.pix")
        desc = os.path.join(self.tmp, "shapes.desc")
        subprocess.run([ARCSEG, "-q", "-i", pix, "-o", desc], check=True)
        found = subprocess.run([ARCSEG_ELLIPSES, pix, desc], check=True, capture_output=True, text=True).stdout
        rows = found.splitlines()[1:]
        self.assertGreater(len(rows), 0)
        pic = self.draw(pix, desc, "--detections", self.csv(found))
        paths = pic.group("detections").findall(SVG_NS + "path")
        self.assertEqual(len(paths), len(rows))
        for k, (row, path) in enumerate(zip(rows, paths)):
            cx, cy, major, minor, rotation = (float(v) for v in row.split(",")[:5])
            points, radii = path_ellipse_points(path.get("d"))
            for point in points:
                self.assertLess(ellipse_residual(point, cx, cy, major, minor, rotation), 1e-3, (row, point))
            self.assertIn(f"detection {k + 1}: centre ({row.split(',')[0]}, {row.split(',')[1]})",
                          path.find(SVG_NS + "title").text)
        # A header alone: an empty group is left out.
        pic = self.draw(pix, desc, "--detections", self.csv(DETECTIONS_HEADER, "none.csv"), name="none")
        self.assertIsNone(pic.group("detections"))

    def test_bad_detection_files_give_one_line_and_status_1(self):
        pix, desc = data("ellipse_60x30_rot30_20_to_250.pix"), data("ellipse_60x30_rot30_20_to_250.desc")
        good = ROTATED_DETECTION.rstrip("\n").split(",")

        def row(index, value):
            fields = list(good)
            fields[index] = value
            return DETECTIONS_HEADER + ",".join(fields) + "\n"

        cases = [
            ("empty file", "", "empty, not a detections file"),
            ("wrong header", DETECTIONS_HEADER.replace("score", "scor") + ROTATED_DETECTION, "line 1: not the header"),
            ("eight fields", DETECTIONS_HEADER + ROTATED_DETECTION.replace(",0.5000", ""), "line 2: 8 fields, not 9"),
            ("a word for a number", row(0, "x260"), "line 2: centre_x 'x260' is not a finite number"),
            ("infinite centre", row(1, "inf"), "line 2: centre_y 'inf' is not a finite number"),
            ("zero semi-axis", row(3, "0"), "are not both positive"),
            ("minor above major", row(3, "70"), "minor semi-axis 70 above the major"),
            ("score above 1", row(7, "1.5"), "score 1.5 outside 0..1"),
            ("records not pairs", row(8, "2-1"), "record '2-1' is not list:record"),
            ("arcs and records disagree", row(6, "2"), "1 records for 2 arcs"),
            ("second row broken", DETECTIONS_HEADER + ROTATED_DETECTION + "1,2\n", "line 3: 2 fields"),
            ("list not in the description", row(8, "3:1"), "does not belong to"),
            ("record beyond its list", row(8, "2:2"), "record 2:2 is not a record of the description"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                out = os.path.join(self.tmp, "never.svg")
                result = run_tool("-o", out, "--detections", self.csv(text, "bad.csv"), pix, desc)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertTrue(result.stderr.startswith("arcseg-svg: "), result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertFalse(os.path.exists(out), "no document is written on failure")
        missing = run_tool("--detections", os.path.join(self.tmp, "absent.csv"), pix, desc)
        self.assertEqual(missing.returncode, 1)
        self.assertRegex(missing.stderr, r"^arcseg-svg: cannot open .*absent\.csv: No such file")
        both = run_tool("--detections", "-", "-", desc)
        self.assertEqual(both.returncode, 2)
        self.assertIn("standard input", both.stderr)
        # From standard input when the files are not.
        piped = subprocess.run([SVG_TOOL, "--detections", "-", pix, desc], input=DETECTIONS_HEADER + ROTATED_DETECTION,
                               capture_output=True, text=True)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual(len(ET.fromstring(piped.stdout).find(f"{SVG_NS}g[@id='detections']")), 1)



if __name__ == "__main__":
    if sys.argv[1:] == ["Browser"] and CHROMIUM is None:
        print(f"svg_render_test: {CHROMIUM_MISSING}")
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
