"""detect_ellipses against arcseg-ellipses: the same rows, in the same order, with
the same supporting records, on the bundled examples (the pixel file, and the
edge chains of the photograph where the module has OpenCV)."""

import os
import subprocess

import numpy as np
import pytest

import arcseg
from conftest import BUILD_DIR, EXAMPLES, edge_pixel_file

ARCSEG_ELLIPSES = os.environ.get("ARCSEG_ELLIPSES_BINARY",
                                 os.path.join(BUILD_DIR, "tools", "ellipses", "arcseg-ellipses"))
COLUMNS = ("centre_x", "centre_y", "major", "minor", "rotation", "coverage", "arcs", "score")
# The decimals of each column in the CSV.
DECIMALS = {"centre_x": 4, "centre_y": 4, "major": 4, "minor": 4, "rotation": 6, "coverage": 4, "score": 4}


@pytest.fixture(scope="session")
def ellipses_tool():
    # CTest names the tool where the build makes it; a build without the companion
    # tools has none to compare with.
    if "ARCSEG_ELLIPSES_BINARY" not in os.environ and not os.access(ARCSEG_ELLIPSES, os.X_OK):
        pytest.skip("arcseg-ellipses is not built here (the companion tools are off)")
    if not os.access(ARCSEG_ELLIPSES, os.X_OK):
        pytest.fail(f"arcseg-ellipses {ARCSEG_ELLIPSES} is not built (set ARCSEG_ELLIPSES_BINARY)")
    return ARCSEG_ELLIPSES


def tool_csv(arcseg_tool, ellipses_tool, pixel_file, tmp_path, *options):
    description = str(tmp_path / "tool.desc")
    subprocess.run([arcseg_tool, "-q", "-i", pixel_file, "-o", description], check=True)
    done = subprocess.run([ellipses_tool, *options, pixel_file, description], capture_output=True, text=True,
                          check=True)
    return done.stdout


def check_rows_are_the_tools(found, lists, csv):
    """The structured array and supporting records give the CSV's rows, column by
    column, and format_detections gives its text."""
    lines = csv.splitlines()
    assert lines[0] == ",".join(COLUMNS) + ",records"
    rows = [line.split(",") for line in lines[1:]]
    assert len(found.detections) == len(rows)
    assert found.detections.dtype == arcseg.DETECTION_DTYPE
    for detection, support, row in zip(found.detections, found.records, rows):
        for k, name in enumerate(COLUMNS):
            if name == "arcs":
                assert int(detection[name]) == int(row[k]) == len(support)
            else:
                assert f"{detection[name]:.{DECIMALS[name]}f}" == row[k], (name, row)
        pairs = [f"{lists.numbers[chain]}:{record + 1}" for chain, record in support]
        assert " ".join(pairs) == row[8]
        assert detection["major"] >= detection["minor"] > 0
    assert arcseg.format_detections(found, lists.numbers) == csv


def test_shapes_give_the_rows_of_arcseg_ellipses(arcseg_tool, ellipses_tool, tmp_path):
    pixel_file = os.path.join(EXAMPLES, "shapes.pix")
    csv = tool_csv(arcseg_tool, ellipses_tool, pixel_file, tmp_path)
    lists = arcseg.read_pixel_file(pixel_file)
    found = arcseg.detect_ellipses(lists)
    assert len(found.detections) >= 2, "the example's circle and ellipse"
    check_rows_are_the_tools(found, lists, csv)
    # The supporting records are ellipse records of their chains.
    per_chain = arcseg.describe(lists)
    for support in found.records:
        for chain, record in support:
            assert per_chain[chain][record]["kind"] == "ellipse"
    # Records given are used as they are: describe's give the same; none give nothing.
    given = arcseg.detect_ellipses(lists.chains, per_chain)
    assert arcseg.format_detections(given, lists.numbers) == csv
    empty = [r[:0] for r in per_chain]
    assert len(arcseg.detect_ellipses(lists.chains, empty).detections) == 0


def test_options_are_those_of_the_tool(arcseg_tool, ellipses_tool, tmp_path):
    pixel_file = os.path.join(EXAMPLES, "shapes.pix")
    lists = arcseg.read_pixel_file(pixel_file)
    for python_options, tool_options in [({"min_coverage": 0.9}, ["--min-coverage", "0.9"]),
                                         ({"max_rms": 0.2, "needle_ratio": 0.3},
                                          ["--max-rms", "0.2", "--needle-ratio", "0.3"])]:
        csv = tool_csv(arcseg_tool, ellipses_tool, pixel_file, tmp_path, *tool_options)
        found = arcseg.detect_ellipses(lists, **python_options)
        check_rows_are_the_tools(found, lists, csv)
    default = arcseg.detect_ellipses(lists)
    assert len(arcseg.detect_ellipses(lists, min_coverage=0.9).detections) < len(default.detections)


def test_photograph_edge_chains_give_the_rows_of_arcseg_ellipses(arcseg_tool, ellipses_tool, edges_tool, tmp_path):
    image = os.path.join(EXAMPLES, "coffee.png")
    options = ["--gradient-threshold", "36", "--min-length", "30"]
    pixel_file = edge_pixel_file(edges_tool, image, str(tmp_path / "coffee.pix"), *options)
    csv = tool_csv(arcseg_tool, ellipses_tool, pixel_file, tmp_path)
    lists = arcseg.read_pixel_file(pixel_file)
    found = arcseg.detect_ellipses(lists, jobs=4)
    assert len(found.detections) > 5
    check_rows_are_the_tools(found, lists, csv)
    # Every form of the kernels gives the same rows, describing and detecting.
    for kernels in ("narrow", "portable"):
        assert arcseg.format_detections(arcseg.detect_ellipses(lists, kernels=kernels), lists.numbers) == csv
    # In memory from the image: the chains of edge_chains are those of the file.
    chains = arcseg.edge_chains(image, gradient_threshold=36, min_length=30)
    assert arcseg.format_detections(arcseg.detect_ellipses(chains), lists.numbers) == csv


def test_description_files_give_the_rows_of_arcseg_ellipses(arcseg_tool, ellipses_tool, edges_tool, tmp_path):
    """A Description read back from a description file gives the tool's rows for
    that file, whether arcseg made it as describe does or with --strict."""
    image = os.path.join(EXAMPLES, "coffee.png")
    pixel_file = edge_pixel_file(edges_tool, image, str(tmp_path / "coffee.pix"), "--gradient-threshold", "36",
                                 "--min-length", "30")
    lists = arcseg.read_pixel_file(pixel_file)
    rows = {}
    for strict in ([], ["--strict"]):
        description = str(tmp_path / ("strict.desc" if strict else "plain.desc"))
        subprocess.run([arcseg_tool, "-q", *strict, "-i", pixel_file, "-o", description], check=True)
        csv = subprocess.run([ellipses_tool, pixel_file, description], capture_output=True, text=True,
                             check=True).stdout
        found = arcseg.detect_ellipses(lists, arcseg.read_description(description))
        check_rows_are_the_tools(found, lists, csv)
        rows[bool(strict)] = csv
        portable = arcseg.detect_ellipses(lists, arcseg.read_description(description), kernels="portable")
        assert arcseg.format_detections(portable, lists.numbers) == csv
        # As plain chains, list i + 1 is chain i, as here.
        chains_found = arcseg.detect_ellipses(lists.chains, arcseg.read_description(description))
        assert arcseg.format_detections(chains_found, lists.numbers) == csv
    assert rows[False] != rows[True], "--strict describes some of these chains otherwise"
    # A description of other chains does not belong to these.
    other = arcseg.read_pixel_file(os.path.join(EXAMPLES, "shapes.pix"))
    with pytest.raises(arcseg.DescriptionFileError, match="description list"):
        arcseg.detect_ellipses(other, arcseg.read_description(str(tmp_path / "plain.desc")))


def test_bad_arguments():
    lists = arcseg.read_pixel_file(os.path.join(EXAMPLES, "shapes.pix"))
    records = arcseg.describe(lists)
    with pytest.raises(ValueError, match="record arrays for"):
        arcseg.detect_ellipses(lists.chains, records[:-1])
    with pytest.raises(ValueError, match="min_coverage must be a number from 0 to 1"):
        arcseg.detect_ellipses(lists, min_coverage=1.5)
    with pytest.raises(TypeError, match="unexpected keyword argument 'coverage'"):
        arcseg.detect_ellipses(lists, coverage=0.5)
    with pytest.raises(ValueError, match="kernels must be 'fastest', 'narrow' or 'portable', not 'wide'"):
        arcseg.detect_ellipses(lists, kernels="wide")
    # A record whose pixels lie outside its chain is the library's invalid argument.
    broken = [r.copy() for r in records]
    chain = next(i for i, r in enumerate(broken) if len(r) > 0 and r[0]["kind"] == "ellipse")
    broken[chain][0]["last"] = len(lists.chains[chain]) + 5
    with pytest.raises(ValueError):
        arcseg.detect_ellipses(lists.chains, broken)
    with pytest.raises(ValueError, match="supporting record arrays for"):
        arcseg.format_detections((arcseg.detect_ellipses(lists).detections, []))
    assert np.all(np.diff(arcseg.detect_ellipses(lists).detections["score"]) <= 0)
