"""arcseg.edge_chains and arcseg.write_pixel_file: the chains and the pixel file of
arcseg-edges with the same options, and the whole pipeline's description."""

import os

import numpy as np
import pytest

import arcseg
from conftest import EXAMPLES, edge_pixel_file, run_tool

COFFEE = os.path.join(EXAMPLES, "coffee.png")

# Keyword options of edge_chains and the same for arcseg-edges.
OPTION_SETS = [
    ({}, []),
    ({"method": "canny"}, ["-m", "canny"]),
    ({"min_length": 25, "gradient_threshold": 35, "sigma": 1.5, "operator": "sobel"},
     ["-n", "25", "--gradient-threshold", "35", "--sigma", "1.5", "--operator", "sobel"]),
    ({"anchor_threshold": 4, "min_path_length": 20, "operator": "scharr"},
     ["--anchor-threshold", "4", "--min-path-length", "20", "--operator", "scharr"]),
    ({"method": "canny", "low": 20, "high": 70, "blur": 0, "min_length": 5},
     ["-m", "canny", "--low", "20", "--high", "70", "--blur", "0", "-n", "5"]),
]


@pytest.mark.parametrize("keywords, options", OPTION_SETS, ids=lambda v: str(v))
def test_chains_and_pixel_file_are_arcseg_edges(keywords, options, edges_tool, arcseg_tool, tmp_path):
    expected = edge_pixel_file(edges_tool, COFFEE, str(tmp_path / "tool.pix"), *options)
    chains = arcseg.edge_chains(COFFEE, **keywords)
    assert len(chains) > 10
    tool_lists = arcseg.read_pixel_file(expected)
    assert len(chains) == len(tool_lists)
    for mine, theirs in zip(chains, tool_lists.chains):
        assert mine.dtype == np.int32 and np.array_equal(mine, theirs)
    written = tmp_path / "python.pix"
    arcseg.write_pixel_file(written, chains)
    assert written.read_bytes() == open(expected, "rb").read()
    # And on through arcseg: the chains as the module holds them give its description.
    description, _, _, status = run_tool(arcseg_tool, expected, tmp_path, "-q")
    assert status == 0
    arcseg.write_description(tmp_path / "python.desc", chains, jobs=4)
    assert (tmp_path / "python.desc").read_bytes() == description


def test_a_grey_array_gives_the_chains_of_its_file(edges_tool, tmp_path):
    cv2 = pytest.importorskip("cv2")
    grey = cv2.imread(COFFEE, cv2.IMREAD_GRAYSCALE)
    from_file = arcseg.edge_chains(COFFEE)
    for image in (grey, grey[:, :, np.newaxis], np.asfortranarray(grey)):
        from_array = arcseg.edge_chains(image)
        assert len(from_array) == len(from_file)
        assert all(np.array_equal(a, b) for a, b in zip(from_array, from_file))
    colour = cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR)
    assert all(np.array_equal(a, b) for a, b in zip(arcseg.edge_chains(colour), from_file))


def test_chains_are_exclusive_and_connected(edges_tool):
    chains = arcseg.edge_chains(COFFEE, method="canny", min_length=12)
    seen = set()
    for chain in chains:
        assert len(chain) >= 12
        steps = np.abs(np.diff(chain, axis=0))
        assert (steps.max(axis=1) == 1).all()  # 8-neighbours, no repeats
        pixels = set(map(tuple, chain.tolist()))
        assert len(pixels) == len(chain) and not pixels & seen
        seen |= pixels
        assert (chain[:, 0] >= 0).all() and (chain[:, 0] < 600).all()
        assert (chain[:, 1] >= 0).all() and (chain[:, 1] < 400).all()


def test_an_image_without_edges_makes_the_tools_one_empty_list(edges_tool, arcseg_tool, tmp_path):
    cv2 = pytest.importorskip("cv2")
    blank = tmp_path / "blank.png"
    cv2.imwrite(str(blank), np.full((40, 60), 128, np.uint8))
    expected = edge_pixel_file(edges_tool, str(blank), str(tmp_path / "tool.pix"))
    chains = arcseg.edge_chains(blank)
    assert chains == []
    arcseg.write_pixel_file(tmp_path / "python.pix", chains)
    assert (tmp_path / "python.pix").read_bytes() == open(expected, "rb").read() == b"pixel\nlist: 1\n-1 -1\n"


def test_bad_options_and_images_are_refused(edges_tool, tmp_path):
    with pytest.raises(ValueError, match="method"):
        arcseg.edge_chains(COFFEE, method="sobel")
    with pytest.raises(ValueError, match="low applies"):
        arcseg.edge_chains(COFFEE, low=10)
    with pytest.raises(ValueError, match="sigma applies"):
        arcseg.edge_chains(COFFEE, method="canny", sigma=2)
    with pytest.raises(ValueError, match="low must not exceed high"):
        arcseg.edge_chains(COFFEE, method="canny", low=90, high=50)
    with pytest.raises(ValueError, match="min_length"):
        arcseg.edge_chains(COFFEE, min_length=0)
    with pytest.raises(ValueError, match="sigma"):
        arcseg.edge_chains(COFFEE, sigma=101)
    with pytest.raises(ValueError, match="operator"):
        arcseg.edge_chains(COFFEE, operator="roberts")
    with pytest.raises(FileNotFoundError):
        arcseg.edge_chains(tmp_path / "none.png")
    not_an_image = tmp_path / "text.png"
    not_an_image.write_text("not an image\n")
    with pytest.raises(ValueError, match="not an image OpenCV can decode"):
        arcseg.edge_chains(not_an_image)
    with pytest.raises(TypeError, match="uint8"):
        arcseg.edge_chains(np.zeros((10, 10), np.float32))
    with pytest.raises(ValueError, match="shape"):
        arcseg.edge_chains(np.zeros((10, 10, 2), np.uint8))
    with pytest.raises(ValueError, match="32767"):
        arcseg.edge_chains(np.zeros((1, 32768), np.uint8))
