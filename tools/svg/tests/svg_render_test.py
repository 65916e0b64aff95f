#!/usr/bin/env python3
"""Rendering tests of arcseg-svg.

The documents are rasterised with rsvg-convert (Debian package librsvg2-bin) and
checked pixel by pixel against the geometry of hand-written description files:
points on a drawn arc must show the arc colour, points on the part of its ellipse
that the arc does not cover must not. Every document is checked for
well-formedness with xmllint (libxml2-utils). Error cases check the message and
the exit status.

Run one group with: svg_render_test.py Arcs|Lines|Options|Documents|Errors
The environment gives ARCSEG_SVG and ARCSEG (the two binaries), ARCSEG_SVG_TEST_DATA
(the fixtures) and ARCSEG_EXAMPLES (the bundled examples).
"""
import math
import os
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
DATA = environment("ARCSEG_SVG_TEST_DATA")
EXAMPLES = environment("ARCSEG_EXAMPLES")
require_program("rsvg-convert", "librsvg2-bin")
require_program("xmllint", "libxml2-utils")


def data(name):
    return os.path.join(DATA, name)


def run_tool(*args, cwd=None):
    return subprocess.run([SVG_TOOL, *args], capture_output=True, text=True, cwd=cwd)


def near(colour, reference, tolerance=COLOUR_TOLERANCE):
    return all(abs(a - b) <= tolerance for a, b in zip(colour[:3], reference))


class Picture:
    """An arcseg-svg document and its rasterisation."""

    def __init__(self, svg_path, png_path):
        self.svg_path = svg_path
        self.root = ET.parse(svg_path).getroot()
        self.view = [float(v) for v in self.root.get("viewBox").split()]
        subprocess.run(["rsvg-convert", "-f", "png", "-o", png_path, svg_path], check=True)
        self.image = read_png(png_path)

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
        for option in ("--output", "--full-ellipses", "--labels", "--background", "--scale", "--version"):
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
        pic = self.draw(pix, desc, "--full-ellipses", "--labels")
        self.assertEqual(len(pic.group("arcs").findall(SVG_NS + "path")), ellipses)
        self.assertEqual(len(pic.group("lines").findall(SVG_NS + "line")), straight)
        self.assertEqual(len(pic.group("full-ellipses").findall(SVG_NS + "ellipse")), ellipses)
        self.assertEqual(len(pic.group("markers").findall(SVG_NS + "circle")), 2 * (ellipses + straight))
        squares = sum(p.get("d").count("h1v1h-1z") for p in pic.group("pixels").findall(SVG_NS + "path"))
        self.assertEqual(squares, pixel_count)
        self.assertEqual([t.text for t in pic.root.iter(SVG_NS + "text")], ["1", "2", "3", "4"])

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
