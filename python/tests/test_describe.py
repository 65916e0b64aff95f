"""arcseg.describe and arcseg.format_records: identical to the command-line tool on
real and made chains, whatever the job count; the records' exact values are the
tool's records file's; the chain forms numpy and OpenCV give are read alike."""

import csv
import io
import math
import os
import threading

import numpy as np
import pytest

import arcseg
from conftest import EXAMPLES, file_id, readable_pixel_files, run_tool

PIXEL_FILES = readable_pixel_files()


def description_text(numbers, records):
    return ("super\n" + "".join(arcseg.format_records(r, n) for n, r in zip(numbers, records)) + "endf:\n").encode()


def same_records(a, b):
    return len(a) == len(b) and all(x.dtype == y.dtype and x.tobytes() == y.tobytes() for x, y in zip(a, b))


@pytest.mark.parametrize("path", PIXEL_FILES, ids=file_id)
def test_records_make_the_tools_description(path, arcseg_tool, tmp_path):
    expected, _, _, status = run_tool(arcseg_tool, path, tmp_path, "-q", "-j", "1")
    assert status == 0
    lists = arcseg.read_pixel_file(path)
    one = arcseg.describe(lists.chains, jobs=1)
    assert description_text(lists.numbers, one) == expected
    assert same_records(arcseg.describe(lists.chains, jobs=4), one)
    written = tmp_path / "python.desc"
    arcseg.write_description(written, lists)
    assert written.read_bytes() == expected


@pytest.mark.parametrize("path", PIXEL_FILES[:6], ids=file_id)
def test_strict_records_make_the_tools_strict_description(path, arcseg_tool, tmp_path):
    expected, _, _, status = run_tool(arcseg_tool, path, tmp_path, "-q", "--strict")
    assert status == 0
    lists = arcseg.read_pixel_file(path)
    strict = arcseg.describe(lists, strict=True, jobs=3)
    assert description_text(lists.numbers, strict) == expected
    assert all(r["deviation"] < 3 for rows in strict for r in rows if r["kind"] == "ellipse")


def exact(text):
    return np.float32(float(text))


@pytest.mark.parametrize("path", PIXEL_FILES, ids=file_id)
def test_exact_values_are_the_records_files(path, arcseg_tool, tmp_path):
    _, _, rows_text, status = run_tool(arcseg_tool, path, tmp_path, "-q", records=True)
    assert status == 0
    lists = arcseg.read_pixel_file(path)
    records = arcseg.describe(lists)
    rows = list(csv.DictReader(io.StringIO(rows_text)))
    ours = [(n, k, r) for n, rs in zip(lists.numbers, records) for k, r in enumerate(rs)]
    assert len(rows) == len(ours)
    floats = ["significance", "major", "minor", "rotation", "exact_x", "exact_y", "t_start", "t_end",
              "arc_length", "deviation"]
    ints = ["centre_x", "centre_y", "first_x", "first_y", "last_x", "last_y", "direction"]
    for row, (number, k, r) in zip(rows, ours):
        assert int(row["list"]) == number and int(row["record"]) == k + 1
        assert row["kind"] == r["kind"]
        # The records file counts pixels from 1; the module, like the C++ API, from 0.
        assert int(row["first"]) == r["first"] + 1 and int(row["last"]) == r["last"] + 1
        for name in ints:
            assert int(row[name]) == r[name], name
        for name in floats:
            theirs, mine = exact(row[name]), r[name]
            assert (math.isnan(theirs) and math.isnan(mine)) or theirs.tobytes() == mine.tobytes(), name


def test_records_lie_on_their_chain():
    lists = arcseg.read_pixel_file(os.path.join(EXAMPLES, "shapes.pix"))
    for chain, records in zip(lists.chains, arcseg.describe(lists)):
        assert records["first"][0] == 0 and records["last"][-1] == len(chain) - 1
        # Consecutive stretches share their split pixel.
        assert (records["first"][1:] == records["last"][:-1]).all()
        for r in records:
            assert tuple(chain[r["first"]]) == (r["first_x"], r["first_y"])
            assert tuple(chain[r["last"]]) == (r["last_x"], r["last_y"])


def digital_circle(cx, cy, radius):
    """An 8-connected closed chain round a circle, without a repeated pixel."""
    pixels = []
    for k in range(int(16 * radius)):
        t = 2 * math.pi * k / (16 * radius)
        p = (round(cx + radius * math.cos(t)), round(cy + radius * math.sin(t)))
        if not pixels or p != pixels[-1]:
            pixels.append(p)
    if pixels[-1] == pixels[0]:
        pixels.pop()
    return np.array(pixels, dtype=np.int32)


def test_a_circle_is_one_ellipse_at_its_centre():
    chain = digital_circle(300, 200, 40)
    records = arcseg.describe(chain)
    assert len(records) == 1
    r = records[0]
    assert r["kind"] == "ellipse" and r["direction"] == 2  # increasing angle
    assert abs(r["exact_x"] - 300) < 0.2 and abs(r["exact_y"] - 200) < 0.2
    assert abs(r["fit_a"] - 40) < 0.5 and abs(r["fit_b"] - 40) < 0.5
    assert (r["centre_x"], r["centre_y"]) == (300, 200)
    assert r["deviation"] < 3
    # Nearly the whole turn; the method's measure of its length (20 chords over
    # the parameter range) is near the circle's.
    turn = r["t_end"] - r["t_start"]
    assert 2 * math.pi - 0.3 < turn <= 2 * math.pi
    assert 0.9 < r["arc_length"] / (40 * turn) < 1.1
    assert r["significance"] == pytest.approx(r["deviation"] / r["arc_length"], rel=1e-5)
    # Reversed, it runs the other way round the same ellipse.
    back = arcseg.describe(chain[::-1])
    assert len(back) == 1 and back[0]["direction"] == 1
    assert abs(back[0]["exact_x"] - 300) < 0.2


def test_a_short_chain_is_a_line():
    chain = np.array([[10, 10], [11, 11], [12, 12], [13, 13]])
    records = arcseg.describe(chain)
    assert len(records) == 1
    r = records[0]
    assert r["kind"] == "line" and (r["first_x"], r["first_y"], r["last_x"], r["last_y"]) == (10, 10, 13, 13)
    assert r["significance"] == 99999 and r["fit_a"] == 0
    assert arcseg.format_records(records, 3) == "list: 3\nline: 0.0 10 10 13 13\nendl:\n"


def test_an_empty_chain_has_no_records():
    assert len(arcseg.describe(np.empty((0, 2), np.int32))) == 0
    assert arcseg.describe([]) == []
    assert arcseg.format_records(arcseg.describe(np.zeros((0, 2), np.int16)), 5) == "list: 5\nendl:\n"


def shapes():
    return arcseg.read_pixel_file(os.path.join(EXAMPLES, "shapes.pix")).chains


def test_chain_forms_are_read_alike():
    chain = shapes()[2]
    expected = arcseg.describe(chain)
    forms = [
        chain.astype(np.int16), chain.astype(np.int64), chain.astype(np.uint16), chain.astype(">i4"),
        chain.reshape(-1, 1, 2),                    # an OpenCV contour
        np.asfortranarray(chain),                   # not C-contiguous
        np.ascontiguousarray(chain.T).T,            # a transposed view
        np.repeat(chain, 2, axis=0)[::2],           # a strided view
        [tuple(p) for p in chain.tolist()],         # (x, y) pairs
        chain.tolist(),
    ]
    for form in forms:
        assert arcseg.describe(form).tobytes() == expected.tobytes()


def test_coordinates_must_fit_16_bits():
    for bad in (32768, -32769, 70000):
        chain = np.array([[0, 0], [1, 1], [2, bad]], dtype=np.int64)
        with pytest.raises(ValueError, match="pixel 2 has y"):
            arcseg.describe(chain)
        with pytest.raises(ValueError, match="chain 1: pixel 2"):
            arcseg.describe([chain[:2], chain])
    edge = np.array([[-32768, 32767], [-32767, 32766]])
    assert len(arcseg.describe(edge)) == 1
    with pytest.raises(ValueError):
        arcseg.describe(np.array([[0, 0], [40000, 0]], dtype=np.uint16))


def test_chains_of_other_shapes_and_types_are_refused():
    with pytest.raises(ValueError, match="shape"):
        arcseg.describe(np.zeros((5, 3), np.int32))
    with pytest.raises(ValueError, match="shape"):
        arcseg.describe(np.zeros((5, 2, 1), np.int32))
    with pytest.raises(TypeError, match="integers"):
        arcseg.describe(np.zeros((5, 2)))
    with pytest.raises(TypeError, match="chain 1"):
        arcseg.describe([np.zeros((5, 2), np.int32), np.zeros((5, 2), np.float32)])
    with pytest.raises(ValueError, match="jobs"):
        arcseg.describe(shapes(), jobs=0)
    with pytest.raises(ValueError, match="kernels"):
        arcseg.describe(shapes()[0], kernels="widest")


def test_every_kernel_form_gives_the_same_records():
    chains = shapes()
    fastest = arcseg.describe(chains)
    for forms in ("narrow", "portable"):
        assert same_records(arcseg.describe(chains, kernels=forms, jobs=2), fastest)


def test_many_chains_come_back_in_input_order():
    chains = [digital_circle(100 + 3 * k, 100, 5 + k) for k in range(60)] + shapes()
    singles = [arcseg.describe(c) for c in chains]
    for jobs in (1, 2, 7, 64):
        assert same_records(arcseg.describe(chains, jobs=jobs), singles)
    assert same_records(arcseg.describe(tuple(chains)), singles)
    assert same_records(arcseg.describe(iter(chains)), singles)


def test_long_chains_on_several_jobs_match_one_job():
    # A random walk long enough that the halves of its splits go to other
    # threads: alone, and beside short chains that leave threads idle early.
    rng = np.random.default_rng(5)
    steps = rng.integers(-1, 2, size=(60000, 2))
    walk = (16000 + np.cumsum(steps, axis=0)).astype(np.int16)
    one = arcseg.describe([walk], jobs=1)
    assert len(one[0]) > 1000
    assert same_records(arcseg.describe([walk], jobs=4), one)
    chains = shapes() + [walk] + shapes()
    assert same_records(arcseg.describe(chains, jobs=3), arcseg.describe(chains, jobs=1))


def test_calls_from_several_python_threads_agree():
    chains = shapes() * 5
    expected = arcseg.describe(chains)
    results = [None] * 6

    def work(k):
        results[k] = arcseg.describe(chains, jobs=1 + k % 3)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(same_records(r, expected) for r in results)


def test_format_records_takes_a_data_frame_and_refuses_bad_values():
    pandas = pytest.importorskip("pandas")
    records = arcseg.describe(shapes()[2])
    frame = pandas.DataFrame(records)
    assert list(frame.columns) == list(arcseg.RECORD_DTYPE.names)
    assert (frame["kind"] == "ellipse").sum() == (records["kind"] == "ellipse").sum()
    assert arcseg.format_records(frame, 3) == arcseg.format_records(records, 3)
    bad = records.copy()
    bad["kind"][1] = "arc"
    with pytest.raises(ValueError, match="record 1"):
        arcseg.format_records(bad)
    bad = records.copy()
    bad["direction"][0] = 3
    with pytest.raises(ValueError, match="direction"):
        arcseg.format_records(bad)
    with pytest.raises(ValueError, match="lack"):
        arcseg.format_records(np.zeros(2, dtype=[("kind", "U7"), ("first", "i4")]))


def test_edge_drawing_segments_are_chains():
    cv2 = pytest.importorskip("cv2")
    if not hasattr(cv2, "ximgproc"):
        pytest.skip("OpenCV without ximgproc")
    grey = cv2.imread(os.path.join(EXAMPLES, "coffee.png"), cv2.IMREAD_GRAYSCALE)
    detector = cv2.ximgproc.createEdgeDrawing()
    detector.detectEdges(grey)
    segments = detector.getSegments()
    assert len(segments) > 10
    many = arcseg.describe(segments, jobs=4)
    assert same_records(many, [arcseg.describe(s) for s in segments])
    assert sum(len(r) for r in many) > len(segments)
    contours, _ = cv2.findContours((grey > 128).astype(np.uint8), cv2.RETR_LIST, cv2.CHAIN_APPROX_NONE)
    longest = max(contours, key=len)
    assert arcseg.describe(longest).tobytes() == arcseg.describe(longest.reshape(-1, 2)).tobytes()
