"""Pixel files and description files: read as the command-line tool reads them,
problems reported with the tool's message and their place, descriptions written
byte for byte as the tool writes them and read back."""

import os
import re

import numpy as np
import pytest

import arcseg
from conftest import EXAMPLES, SVG_DATA, file_id, readable_pixel_files, run_tool


def parse_pixel_text(path):
    """The lists of a well-formed pixel file, by the format's own rule: tokens,
    'list:' N, pairs until an x of -1."""
    tokens = open(path).read().split()
    assert tokens[0] == "pixel"
    lists, i = [], 1
    while i < len(tokens):
        number = int(tokens[i + 1])
        i += 2
        pairs = []
        while True:
            x, y = int(tokens[i]), int(tokens[i + 1])
            i += 2
            if x == -1:
                break
            pairs.append((x, y))
        lists.append((number, pairs))
        if y == -1:
            break
    return lists


@pytest.mark.parametrize("path", readable_pixel_files(), ids=file_id)
def test_pixel_file_lists_are_the_files_and_the_tools(path, arcseg_tool, tmp_path):
    lists = arcseg.read_pixel_file(path)
    text_lists = parse_pixel_text(path)
    assert len(lists) == len(text_lists)
    # The tool's progress lines: the list numbers, their pixels after the closing
    # pixel rule, and which lists lost their repeated last pixel.
    _, progress, _, status = run_tool(arcseg_tool, path, tmp_path, "-j", "1")
    assert status == 0
    shown = re.findall(r"^list: (-?\d+) (removing duplicating end pixel\n)?pixels: (\d+)$", progress, re.M)
    assert len(shown) == len(lists)
    for (number, chain), closed, (text_number, pairs), (tool_number, removing, count) in zip(
            lists, lists.closing_pixel_removed, text_lists, shown):
        assert number == text_number == int(tool_number)
        assert chain.dtype == np.int32 and chain.shape == (len(chain), 2)
        assert bool(closed) == bool(removing)
        assert len(chain) == int(count)
        expected = pairs[:-1] if closed else pairs
        # (A list of one pixel is closed too, and left empty.)
        assert closed == (len(pairs) > 0 and pairs[-1] == pairs[0])
        assert [tuple(p) for p in chain.tolist()] == expected


def tool_failure_line(arcseg_tool, path, tmp_path):
    _, stdout, _, status = run_tool(arcseg_tool, path, tmp_path, "-q")
    assert status == 255
    return stdout.splitlines()[-1]


@pytest.mark.parametrize("name, fault, in_list", [
    ("wrong_header_word.pix", "not_pixel_file", False),
    ("letter_in_coordinates.pix", "bad_number", True),
    ("ends_before_terminator.pix", "unexpected_end", True),
])
def test_bad_pixel_files_raise_the_tools_message_and_place(name, fault, in_list, arcseg_tool, tmp_path):
    path = os.path.join(SVG_DATA, name)
    with pytest.raises(arcseg.PixelFileError) as caught:
        arcseg.read_pixel_file(path)
    error = caught.value
    assert isinstance(error, ValueError)
    assert error.fault == fault
    assert error.message == tool_failure_line(arcseg_tool, path, tmp_path)
    assert str(error).startswith(error.message)
    assert error.path == path
    assert (error.list_number == 1) if in_list else (error.list_number is None)
    data = open(path, "rb").read()
    if fault == "bad_number":
        assert error.token == "x"
        assert data[error.offset:error.offset + 1] == b"x"
        assert f'byte {error.offset}, token "x"' in str(error)
    if fault == "unexpected_end":
        assert error.offset == len(data.rstrip()) or error.offset == len(data)


def test_a_bad_token_deep_in_a_file_is_placed(arcseg_tool, tmp_path):
    text = open(os.path.join(EXAMPLES, "shapes.pix"), "rb").read()
    lines = text.split(b"\n")
    third = lines.index(b"list: 3")
    lines[third + 7] = b"12z 40"
    broken = tmp_path / "broken.pix"
    broken.write_bytes(b"\n".join(lines))
    with pytest.raises(arcseg.PixelFileError) as caught:
        arcseg.read_pixel_file(broken)
    error = caught.value
    assert (error.fault, error.list_number, error.token) == ("bad_number", 3, "12z")
    assert broken.read_bytes()[error.offset:error.offset + 3] == b"12z"
    assert error.message == tool_failure_line(arcseg_tool, str(broken), tmp_path)


def test_a_missing_pixel_file_is_the_tools_cant_open(arcseg_tool, tmp_path):
    path = str(tmp_path / "none.pix")
    with pytest.raises(arcseg.PixelFileError) as caught:
        arcseg.read_pixel_file(path)
    assert caught.value.fault == "cannot_open"
    assert caught.value.message == tool_failure_line(arcseg_tool, path, tmp_path) == "cant open " + path


def test_descriptions_read_back_are_the_records(tmp_path):
    lists = arcseg.read_pixel_file(os.path.join(EXAMPLES, "shapes.pix"))
    records = arcseg.describe(lists)
    path = tmp_path / "shapes.desc"
    arcseg.write_description(path, records, lists.numbers)
    read = arcseg.read_description(path)
    assert read.complete and read.numbers.tolist() == lists.numbers.tolist()
    assert len(read) == len(lists)
    for (number, described), mine in zip(read, records):
        assert described.dtype == arcseg.DESCRIBED_DTYPE and len(described) == len(mine)
        for name in ("kind", "centre_x", "centre_y", "first_x", "first_y", "last_x", "last_y", "direction"):
            lines = mine[name] if name != "direction" else np.where(mine["kind"] == "ellipse", mine[name], 0)
            assert (described[name] == lines).all(), name
        ellipses = mine["kind"] == "ellipse"
        for name in ("significance", "major", "minor", "rotation"):
            # "%f" of the single float: six decimals.
            written = [float(f"{v:f}") for v in mine[name][ellipses].astype(np.float64)]
            assert described[name][ellipses].tolist() == written, name


def test_a_description_cut_short_is_incomplete_and_a_bad_one_raises(tmp_path):
    cut = arcseg.read_description(os.path.join(SVG_DATA, "ends_before_endf.desc"))
    assert not cut.complete and len(cut) == 1
    assert cut.records[0]["kind"].tolist() == ["line"]
    for name, line in (("no_super_line.desc", 1), ("ellipse_record_missing_a_field.desc", 3)):
        with pytest.raises(arcseg.DescriptionFileError, match=f"line {line}") as caught:
            arcseg.read_description(os.path.join(SVG_DATA, name))
        assert isinstance(caught.value, ValueError)
    with pytest.raises(arcseg.DescriptionFileError, match="cant open"):
        arcseg.read_description(tmp_path / "none.desc")


def test_write_description_of_chains_numbers_them_as_a_pixel_file_would(arcseg_tool, tmp_path):
    chains = arcseg.read_pixel_file(os.path.join(EXAMPLES, "shapes.pix")).chains
    # The same chains as a pixel file of lists 7, 8, ... (written by the format's rule).
    numbers = list(range(7, 7 + len(chains)))
    pixel_file = tmp_path / "renumbered.pix"
    with open(pixel_file, "w") as out:
        out.write("pixel\n")
        for k, (number, chain) in enumerate(zip(numbers, chains)):
            out.write(f"list: {number}\n" + "".join(f"{x} {y}\n" for x, y in chain.tolist()))
            out.write("-1 -1\n" if k + 1 == len(chains) else "-1 0\n")
    expected, _, _, status = run_tool(arcseg_tool, str(pixel_file), tmp_path, "-q")
    assert status == 0
    for lists in (chains, arcseg.describe(chains)):
        path = tmp_path / "python.desc"
        arcseg.write_description(path, lists, numbers, jobs=2)
        assert path.read_bytes() == expected
    # Without numbers the lists count from 1.
    arcseg.write_description(tmp_path / "counted.desc", chains)
    assert arcseg.read_description(tmp_path / "counted.desc").numbers.tolist() == [1, 2, 3, 4]
    with pytest.raises(ValueError, match="list numbers"):
        arcseg.write_description(tmp_path / "x.desc", chains, numbers[:2])


def test_paths_may_be_path_objects_and_bytes(tmp_path):
    path = os.path.join(EXAMPLES, "shapes.pix")
    import pathlib
    a = arcseg.read_pixel_file(pathlib.Path(path))
    b = arcseg.read_pixel_file(os.fsencode(path))
    assert [c.tolist() for c in a.chains] == [c.tolist() for c in b.chains]
