"""What the Python module's tests share: where the sources and the command-line
tools are (CTest passes them in the environment; by hand, the defaults are the
repository and its build/ folder), and running the tools."""

import glob
import os
import subprocess

import pytest

SOURCE_DIR = os.environ.get("ARCSEG_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD_DIR = os.environ.get("ARCSEG_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
ARCSEG = os.environ.get("ARCSEG_BINARY", os.path.join(BUILD_DIR, "arcseg"))
ARCSEG_EDGES = os.environ.get("ARCSEG_EDGES_BINARY", os.path.join(BUILD_DIR, "tools", "edges", "arcseg-edges"))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
SVG_DATA = os.path.join(SOURCE_DIR, "tools", "svg", "tests", "data")

# Pixel files the tool reads through (the others in the folders test the errors).
BROKEN_PIXEL_FILES = {"ends_before_terminator.pix", "letter_in_coordinates.pix", "wrong_header_word.pix"}


def readable_pixel_files():
    """The repository's pixel files that are whole, and the corpus beside the
    repository where it exists (optional: users' clones lack it)."""
    files = [os.path.join(EXAMPLES, "shapes.pix")]
    files += sorted(glob.glob(os.path.join(SOURCE_DIR, "fuzz", "seeds", "*.pix")))
    files += sorted(f for f in glob.glob(os.path.join(SVG_DATA, "*.pix"))
                    if os.path.basename(f) not in BROKEN_PIXEL_FILES)
    files += sorted(glob.glob(os.path.join(SOURCE_DIR, "..", "shared", "corpus", "pixels", "*.pix")))
    return files


def file_id(path):
    return os.path.relpath(path, SOURCE_DIR)


@pytest.fixture(scope="session")
def arcseg_tool():
    if not os.access(ARCSEG, os.X_OK):
        pytest.fail(f"the command-line tool {ARCSEG} is not built (set ARCSEG_BINARY)")
    return ARCSEG


@pytest.fixture(scope="session")
def edges_tool():
    import arcseg
    if not arcseg.has_edge_chains:
        pytest.skip("the module was built without OpenCV")
    if not os.access(ARCSEG_EDGES, os.X_OK):
        pytest.fail(f"arcseg-edges {ARCSEG_EDGES} is not built (set ARCSEG_EDGES_BINARY)")
    return ARCSEG_EDGES


def run_tool(tool, pixel_file, out_dir, *options, records=False):
    """Runs arcseg on pixel_file; gives (description bytes, stdout text, records
    CSV text or None, exit status)."""
    description = os.path.join(out_dir, "tool.desc")
    command = [tool, *options, "-i", pixel_file, "-o", description]
    records_file = os.path.join(out_dir, "tool.csv")
    if records:
        command += ["--records", records_file]
    done = subprocess.run(command, capture_output=True, text=True)
    data = None
    if os.path.exists(description):
        with open(description, "rb") as f:
            data = f.read()
    rows = None
    if records and os.path.exists(records_file):
        with open(records_file) as f:
            rows = f.read()
    return data, done.stdout, rows, done.returncode


def edge_pixel_file(edges, image, out, *options):
    subprocess.run([edges, *options, image, "-o", out], check=True)
    return out
