"""arcseg.plot: the layers arcseg-svg draws, the arcs from the exact values on the
chains they describe."""

import os

import numpy as np
import pytest

import arcseg
from conftest import EXAMPLES

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


@pytest.fixture(scope="module")
def shapes():
    lists = arcseg.read_pixel_file(os.path.join(EXAMPLES, "shapes.pix"))
    return lists.chains, arcseg.describe(lists)


def layer(ax, label):
    found = [c for c in ax.collections if c.get_label() == label]
    assert len(found) == 1, label
    return [np.asarray(s) for s in found[0].get_segments()]


def nearest(points, to):
    return np.sqrt(((points[:, None, :] - to[None, :, :]) ** 2).sum(-1)).min(axis=1)


def test_layers_hold_every_record(shapes):
    chains, records = shapes
    ax = plot_and_close(records, chains)
    rows = np.concatenate(records)
    ellipse = rows["kind"] == "ellipse"
    poor = ellipse & (rows["deviation"] >= 3)
    assert len(layer(ax, "chains")) == len(chains)
    lines = layer(ax, "lines")
    assert [s.tolist() for s in lines] == [[[r["first_x"], r["first_y"]], [r["last_x"], r["last_y"]]]
                                           for r in rows[~ellipse]]
    chords = layer(ax, "poor-fits")
    assert poor.any() and len(chords) == poor.sum()
    assert [s.tolist() for s in chords] == [[[r["first_x"], r["first_y"]], [r["last_x"], r["last_y"]]]
                                            for r in rows[poor]]
    assert len(layer(ax, "arcs")) == (ellipse & ~poor).sum()
    (markers,) = [line for line in ax.lines if line.get_label() == "markers"]
    ends = np.column_stack(markers.get_data())
    expected = np.array([p for r in rows for p in ((r["first_x"], r["first_y"]), (r["last_x"], r["last_y"]))])
    assert np.array_equal(ends, expected)
    assert ax.yaxis_inverted()


def plot_and_close(records, chains=None, **options):
    fig, ax = plt.subplots()
    try:
        returned = arcseg.plot(records, chains, ax=ax, **options)
        assert returned is ax
        fig.canvas.draw()
    finally:
        plt.close(fig)
    return ax


def test_arcs_run_along_the_circle_and_the_rotated_ellipse(shapes):
    chains, records = shapes
    # Lists 1 and 2: a digital circle and an ellipse arc turned by 30 degrees, each
    # one record; its arc follows the chain from the first pixel to the last.
    for chain, rows in zip(chains[:2], records[:2]):
        (arc,) = layer(plot_and_close(rows, chain), "arcs")
        pixels = chain.astype(float)
        assert nearest(arc, pixels).max() < 1.0
        assert nearest(pixels, arc).max() < 1.0
        r = rows[0]
        start, end = (arc[0], arc[-1]) if r["direction"] == 2 else (arc[-1], arc[0])
        assert np.hypot(*(start - pixels[0])) < 1.0 and np.hypot(*(end - pixels[-1])) < 1.0
        # On the fitted ellipse: centre + R(fit_rotation)(fit_a cos t, fit_b sin t).
        c, s = np.cos(r["fit_rotation"]), np.sin(r["fit_rotation"])
        local = (arc - [r["exact_x"], r["exact_y"]]) @ np.array([[c, -s], [s, c]])
        assert np.allclose((local[:, 0] / r["fit_a"]) ** 2 + (local[:, 1] / r["fit_b"]) ** 2, 1, atol=1e-5)


def test_poor_fits_may_be_arcs_or_hidden(shapes):
    chains, records = shapes
    rows = np.concatenate(records)
    ellipses = (rows["kind"] == "ellipse").sum()
    poor = ((rows["kind"] == "ellipse") & (rows["deviation"] >= 3)).sum()
    assert len(layer(plot_and_close(records, poor_fits="arc"), "arcs")) == ellipses
    hidden = plot_and_close(records, poor_fits="hide")
    assert len(layer(hidden, "arcs")) == ellipses - poor and layer(hidden, "poor-fits") == []
    with pytest.raises(ValueError, match="poor_fits"):
        arcseg.plot(records, poor_fits="dots")
    plt.close("all")


def test_the_image_lies_under_pixel_centres(shapes):
    chains, records = shapes
    image = np.zeros((400, 500), np.uint8)
    fig, ax = plt.subplots()
    arcseg.plot(records, chains, image=image, ax=ax)
    (shown,) = ax.images
    assert tuple(shown.get_extent()) == (-0.5, 499.5, 399.5, -0.5)
    assert ax.yaxis_inverted()
    plt.close(fig)


def test_only_describes_records_are_drawn(tmp_path):
    lists = arcseg.read_pixel_file(os.path.join(EXAMPLES, "shapes.pix"))
    arcseg.write_description(tmp_path / "shapes.desc", lists)
    described = arcseg.read_description(tmp_path / "shapes.desc")
    with pytest.raises(TypeError, match="RECORD_DTYPE"):
        arcseg.plot(described.records)
    plt.close("all")
