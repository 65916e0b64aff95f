"""examples/describe_images.py on a local Dask cluster of two worker processes:
every pixel file and description file it writes is the command-line pipeline's
(arcseg-edges, then arcseg), and its summary counts what those files hold."""

import csv
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import EXAMPLES, SOURCE_DIR, edge_pixel_file, run_tool

pytest.importorskip("distributed")
cv2 = pytest.importorskip("cv2")

SCRIPT = os.path.join(SOURCE_DIR, "examples", "describe_images.py")


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    folder = tmp_path_factory.mktemp("images")
    shutil.copy(os.path.join(EXAMPLES, "coffee.png"), folder / "coffee.png")
    drawing = np.full((150, 200), 30, np.uint8)
    cv2.circle(drawing, (60, 70), 35, 220, 2)
    cv2.ellipse(drawing, (140, 80), (45, 20), 30, 0, 360, 180, -1)
    cv2.rectangle(drawing, (10, 120), (190, 140), 255, 1)
    cv2.imwrite(str(folder / "shapes.png"), drawing)
    arcs = np.full((120, 160), 200, np.uint8)
    for k in range(4):
        cv2.ellipse(arcs, (80, 60), (20 + 12 * k, 10 + 8 * k), 15 * k, 30 * k, 30 * k + 250, 20, 1)
    cv2.imwrite(str(folder / "arcs.png"), arcs)
    cv2.imwrite(str(folder / "blank.png"), np.full((32, 48), 90, np.uint8))
    (folder / "notes.txt").write_text("not an image\n")
    return folder


def run_script(images, out, *options):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, SCRIPT, str(images), str(out), "--workers", "2", *options],
                          capture_output=True, text=True, env=environment, timeout=120)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("script_options, edge_options, tool_options", [
    ([], [], []),
    (["--method", "canny", "--low", "30", "--strict"], ["-m", "canny", "--low", "30"], ["--strict"]),
], ids=["ed", "canny-strict"])
def test_every_file_is_the_pipelines(images, script_options, edge_options, tool_options, edges_tool,
                                     arcseg_tool, tmp_path):
    out = tmp_path / "out"
    run_script(images, out, *script_options)
    names = ["arcs", "blank", "coffee", "shapes"]
    assert sorted(os.listdir(out)) == sorted([f"{n}.pix" for n in names] + [f"{n}.desc" for n in names]
                                             + ["summary.csv"])
    with open(out / "summary.csv", newline="") as f:
        summary = list(csv.DictReader(f))
    assert [row["image"] for row in summary] == [f"{n}.png" for n in names]
    for name, row in zip(names, summary):
        pixel_file = edge_pixel_file(edges_tool, str(images / f"{name}.png"), str(tmp_path / f"{name}.pix"),
                                     *edge_options)
        pixel_bytes = open(pixel_file, "rb").read()
        assert (out / f"{name}.pix").read_bytes() == pixel_bytes, name
        description, _, _, status = run_tool(arcseg_tool, pixel_file, tmp_path, "-q", *tool_options)
        assert status == 0
        assert (out / f"{name}.desc").read_bytes() == description, name
        text = description.decode()
        lists = pixel_bytes.decode().split().count("list:")
        pairs = (len(pixel_bytes.decode().split()) - 1 - 2 * lists) // 2 - lists
        assert int(row["chains"]) == (0 if name == "blank" else lists)
        assert int(row["pixels"]) == pairs
        assert int(row["records"]) == text.count("\nellipse:") + text.count("\nline:")
        assert int(row["ellipses"]) == text.count("\nellipse:")
        assert float(row["seconds"]) >= 0
    assert summary[1]["chains"] == "0" and int(summary[2]["ellipses"]) > 100
