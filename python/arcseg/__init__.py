"""arcseg: ordered pixel chains described by elliptical arcs and straight lines.

    import arcseg
    records = arcseg.describe(chain)                 # one chain: (N, 2) integer x, y
    per_chain = arcseg.describe(chains, jobs=8)      # many, on 8 threads, in input order
    text = arcseg.format_records(records, list_number=1)   # its lines of the description file

    pixels = arcseg.read_pixel_file("in.pix")        # .chains, .numbers
    arcseg.write_description("out.desc", pixels)     # the bytes `arcseg -i in.pix -o out.desc` writes
    description = arcseg.read_description("out.desc")

    chains = arcseg.edge_chains("photo.png")         # the chains of `arcseg-edges photo.png`
    found = arcseg.detect_ellipses(chains)           # whole ellipses: .detections, .records
    csv = arcseg.format_detections(found)            # the CSV of `arcseg-ellipses`
    arcseg.plot(arcseg.describe(chains), chains, image=grey)   # matplotlib

A chain is an (N, 2) array of integer x (column) and y (row) in chain order, each
within the signed 16-bit range; an OpenCV contour of shape (N, 1, 2) and an
EdgeDrawing segment are chains as they are. Its records are a numpy structured
array (arcseg.RECORD_DTYPE), one row per kept record in the order of the
description file; `first` and `last` are 0-based indices into the chain, so that
chain[r["first"]:r["last"] + 1] are the record's pixels (the tool's records file
counts from 1). See the README's Python section for every field.
"""

import os as _os

import numpy as _np

__all__ = [
    "RECORD_DTYPE", "DESCRIBED_DTYPE", "PixelFileError", "DescriptionFileError", "PixelFile",
    "Description", "describe", "format_records", "read_pixel_file", "write_pixel_file",
    "write_description", "read_description", "edge_chains", "plot", "has_edge_chains",
    "DETECTION_DTYPE", "Ellipses", "detect_ellipses", "format_detections", "__version__",
]


class PixelFileError(ValueError):
    """A pixel file that cannot be read (or opened).

    str(error) says what and where, e.g. 'bad number in pixel file - aborting,
    list 3, byte 170, token "x1"'. Attributes:
      message      the command-line tool's message ("bad number in pixel file - aborting")
      fault        'cannot_open', 'not_pixel_file', 'unexpected_end' or 'bad_number'
      path         the file's path
      list_number  the number of the list being read, or None before a list's number
      offset       the byte offset in the file of the offending token, or of its end
      token        the token that is not a number (at most 64 bytes of it), else ''
    """

    def __init__(self, text, message="", fault="", path="", list_number=None, offset=0, token=""):
        super().__init__(text)
        self.message = message
        self.fault = fault
        self.path = path
        self.list_number = list_number
        self.offset = offset
        self.token = token


class DescriptionFileError(ValueError):
    """A description file that cannot be read; str(error) names the line."""


from . import _arcseg  # noqa: E402  (needs the classes above)

_arcseg.set_error_classes(PixelFileError, DescriptionFileError)

__version__ = _arcseg.version

#: The dtype of a chain's records: kind ('ellipse' or 'line'), first, last (0-based
#: pixel indices), significance, centre_x, centre_y, first_x, first_y, last_x,
#: last_y, major, minor, rotation, direction (the description line's fields), then
#: exact_x, exact_y, fit_a, fit_b, fit_rotation, t_start, t_end, arc_length,
#: deviation. Floating fields are the method's own single floats.
RECORD_DTYPE = _arcseg.RECORD_DTYPE

#: The dtype of the records read back from a description file: kind, significance,
#: centre_x, centre_y, first_x, first_y, last_x, last_y, major, minor, rotation,
#: direction, as the file writes them.
DESCRIBED_DTYPE = _arcseg.DESCRIBED_DTYPE

#: The dtype of the ellipses detect_ellipses finds: centre_x, centre_y, major, minor
#: (semi-axes, major >= minor), rotation (of the major axis, radians in
#: (-pi/2, pi/2]), coverage, arcs (supporting records), score, as the columns of
#: arcseg-ellipses' CSV, then rms (root mean square distance of the arcs' pixels)
#: and pixels (how many). All float64 but arcs and pixels (int32).
DETECTION_DTYPE = _arcseg.DETECTION_DTYPE

#: Whether edge_chains and write_pixel_file are there (the module was built with OpenCV).
has_edge_chains = _arcseg.has_edges


class PixelFile:
    """The lists of a pixel file.

    chains                 list of (N, 2) int32 arrays of x, y, one per list, in file
                           order (a closed chain's repeated last pixel dropped, as the
                           tool drops it)
    numbers                int32 array: each list's number from its header
    closing_pixel_removed  bool array: the list's last pixel repeated its first and was dropped

    len() is the number of lists; iterating gives (number, chain) pairs.
    """

    def __init__(self, chains, numbers, closing_pixel_removed):
        self.chains = chains
        self.numbers = numbers
        self.closing_pixel_removed = closing_pixel_removed

    def __len__(self):
        return len(self.chains)

    def __iter__(self):
        return zip(self.numbers.tolist(), self.chains)

    def __repr__(self):
        pixels = sum(len(c) for c in self.chains)
        return f"<arcseg.PixelFile: {len(self.chains)} lists, {pixels} pixels>"


class Description:
    """A description file read back.

    records   list of arrays of DESCRIBED_DTYPE, one per list, in file order
    numbers   int32 array: each list's number
    complete  the file ends with "endf:"

    len() is the number of lists; iterating gives (number, records) pairs.
    """

    def __init__(self, records, numbers, complete):
        self.records = records
        self.numbers = numbers
        self.complete = complete

    def __len__(self):
        return len(self.records)

    def __iter__(self):
        return zip(self.numbers.tolist(), self.records)

    def __repr__(self):
        state = "complete" if self.complete else "without endf:"
        return f"<arcseg.Description: {len(self.records)} lists, {state}>"


def _path(path):
    return _os.fsencode(_os.fspath(path))


def _is_one_chain(chains):
    """A numpy array is one chain; so is a sequence whose first item is an (x, y) pair."""
    if isinstance(chains, _np.ndarray):
        return True
    if isinstance(chains, PixelFile):
        return False
    try:
        first = chains[0]
    except (IndexError, KeyError, TypeError):
        return False
    if isinstance(first, _np.ndarray):
        return first.ndim == 1
    try:
        return len(first) == 2 and all(_np.ndim(v) == 0 for v in first)
    except TypeError:
        return False


def describe(chains, strict=False, jobs=1, kernels="fastest"):
    """The kept records of a chain, or of each chain of a sequence.

    describe(chain) -> array of RECORD_DTYPE, the chain's records in file order.
      chain: an (N, 2) integer array of x, y (an OpenCV contour (N, 1, 2) too), or
      a list of (x, y) pairs; coordinates within -32768..32767 (else ValueError).
    describe(chains, jobs=N) -> list of such arrays, in input order.
      chains: a sequence of chains (a list, the tuple EdgeDrawing's getSegments()
      gives, a PixelFile); described on N threads, one segmenter each, with the
      interpreter's lock released; threads left without a chain describe the
      halves of long chains (splits whose halves are both 4096 pixels or more)
      side by side. Every N gives the same records.
    strict: a stretch whose own fit misses the tolerance always takes its halves
      (the tool's --strict).
    kernels: 'fastest', 'narrow' or 'portable' (the tool's --kernels); every form
      gives the same records.

    The chain is described as it is given; the pixel file reader drops a closed
    chain's repeated last pixel, describe does not.
    """
    if _is_one_chain(chains):
        return _arcseg.describe_chain(chains, bool(strict), kernels)
    if isinstance(chains, PixelFile):
        chains = chains.chains
    if not isinstance(chains, (list, tuple)):
        chains = list(chains)
    return _arcseg.describe_chains(chains, bool(strict), kernels, int(jobs))


def _as_records(records):
    """records as an array of RECORD_DTYPE (from a pandas DataFrame, a record
    array or any array with the same fields)."""
    if hasattr(records, "to_records") and not isinstance(records, _np.ndarray):
        records = records.to_records(index=False)
    records = _np.asarray(records)
    if records.dtype == RECORD_DTYPE:
        return records.reshape(-1) if records.ndim != 1 else records
    if records.dtype.names is None:
        raise TypeError("records must be a structured array of arcseg.RECORD_DTYPE's fields")
    missing = [name for name in RECORD_DTYPE.names if name not in records.dtype.names]
    if missing:
        raise ValueError("records lack the fields " + ", ".join(missing))
    converted = _np.zeros(records.shape, RECORD_DTYPE).reshape(-1)
    for name in RECORD_DTYPE.names:
        converted[name] = records[name].reshape(-1)
    return converted


def format_records(records, list_number=1):
    """The lines a list's records have in the description file: "list: N", one line
    per record, "endl:" (a str). records: describe's array (or a DataFrame of it)."""
    return _arcseg.format_records(_as_records(records), int(list_number))


class Ellipses(tuple):
    """What detect_ellipses finds; unpacks as (detections, records).

    detections  array of DETECTION_DTYPE, best score first
    records     list, one per detection: an (arcs, 2) int32 array of the supporting
                records as (chain index, record index), both from 0 (the record
                among its chain's kept records)
    """

    __slots__ = ()

    def __new__(cls, detections, records):
        return super().__new__(cls, (detections, records))

    @property
    def detections(self):
        return self[0]

    @property
    def records(self):
        return self[1]

    def __repr__(self):
        return f"<arcseg.Ellipses: {len(self[0])} ellipses>"


# The options of detect_ellipses: the library's name, default and range, as
# arcseg-ellipses takes them.
_ELLIPSE_OPTIONS = {
    "max_deviation": ("max_deviation", 3.0, 1e6),
    "needle_ratio": ("needle_axis_ratio", 0.1, 1.0),
    "needle_minor": ("needle_minor_axis", 1.5, 1e6),
    "join_distance": ("join_distance", 1.5, 1e3),
    "join_fraction": ("join_fraction", 0.005, 1.0),
    "centre_tolerance": ("centre_tolerance", 0.25, 10.0),
    "axis_tolerance": ("axis_tolerance", 0.3, 10.0),
    "min_coverage": ("min_coverage", 0.4, 1.0),
    "max_rms": ("max_rms", 0.4, 1e3),
    "min_minor_axis": ("min_minor_axis", 3.0, 1e6),
}


def detect_ellipses(chains, records=None, strict=False, jobs=1, kernels="fastest", **options):
    """The whole ellipses of chains, joined from the arcs of their records: what
    arcseg-ellipses finds, as an Ellipses (detections, records).

    chains: a sequence of chains (as for describe) or a PixelFile.
    records: one record array per chain (describe's arrays, or anything with
      RECORD_DTYPE's fields, such as their DataFrames); or a Description of the
      chains (read_description of their description file), whose records are
      taken as arcseg-ellipses takes them, the lists paired by number (a
      PixelFile's numbers, else chain i is list i + 1; DescriptionFileError if
      they do not belong); None: the chains are described first (with strict,
      jobs and kernels).
    kernels: the forms of the vector kernels ('fastest', 'narrow' or
      'portable'), for describing (or fitting a Description's records again)
      and for the detection; every form gives the same detections.
    options: those of arcseg-ellipses, by their names with '_' for '-':
      max_deviation (3), needle_ratio (0.1), needle_minor (1.5), join_distance
      (1.5), join_fraction (0.005), centre_tolerance (0.25), axis_tolerance (0.3),
      min_coverage (0.4), max_rms (0.4), min_minor_axis (3).
    """
    numbers = None
    if isinstance(chains, PixelFile):
        numbers = chains.numbers
        chains = chains.chains
    elif _is_one_chain(chains):
        chains = [chains]
    if not isinstance(chains, (list, tuple)):
        chains = list(chains)
    settings = _arcseg.EllipseOptions()
    settings.kernels = kernels
    for name, value in options.items():
        if name not in _ELLIPSE_OPTIONS:
            raise TypeError(f"detect_ellipses() got an unexpected keyword argument '{name}'")
        field, _, highest = _ELLIPSE_OPTIONS[name]
        value = float(value)
        if not 0.0 <= value <= highest:
            raise ValueError(f"{name} must be a number from 0 to {highest:g}, not {value!r}")
        setattr(settings, field, value)
    if records is None:
        records = describe(chains, strict=strict, jobs=jobs, kernels=kernels) if chains else []
    elif isinstance(records, Description):
        numbers = range(1, len(chains) + 1) if numbers is None else numbers
        records = _arcseg.records_of_description(chains, [int(n) for n in numbers], records.records,
                                                 [int(n) for n in records.numbers], kernels)
    else:
        records = [_as_records(r) for r in records]
    if len(records) != len(chains):
        raise ValueError(f"{len(records)} record arrays for {len(chains)} chains")
    detections, supports = _arcseg.detect_ellipses(chains, records, settings)
    return Ellipses(detections, supports)


def format_detections(ellipses, numbers=None):
    """The CSV arcseg-ellipses writes for what detect_ellipses found (a str).
    numbers: the chains' list numbers (a PixelFile's .numbers); by default the
    chain index + 1."""
    detections, supports = ellipses
    return _arcseg.format_detections(_np.ascontiguousarray(detections, DETECTION_DTYPE), list(supports),
                                     [] if numbers is None else [int(n) for n in numbers])


def _description_bytes(lists, numbers, strict, jobs, kernels):
    if isinstance(lists, PixelFile):
        if numbers is None:
            numbers = lists.numbers
        lists = lists.chains
    lists = list(lists)
    if numbers is None:
        numbers = range(1, len(lists) + 1)
    numbers = [int(n) for n in numbers]
    # Records (structured arrays, DataFrames) are written as they are; chains are
    # described first.
    def is_records(item):
        return getattr(getattr(item, "dtype", None), "names", None) is not None or hasattr(item, "to_records")
    if lists and all(is_records(item) for item in lists):
        arrays = [_as_records(item) for item in lists]
    else:
        arrays = describe(lists, strict=strict, jobs=jobs, kernels=kernels) if lists else []
    return _arcseg.format_description(arrays, numbers)


def write_description(path, lists, numbers=None, strict=False, jobs=1, kernels="fastest"):
    """Writes a description file: "super", each list's lines, "endf:".

    lists: a PixelFile (its list numbers are used), a sequence of chains (described
    here, with strict, jobs and kernels as for describe) or a sequence of describe's
    record arrays. numbers: the lists' numbers (default: the PixelFile's, or 1, 2, ...).
    For read_pixel_file(P) it writes the bytes `arcseg -i P -o path` writes.
    """
    data = _description_bytes(lists, numbers, strict, jobs, kernels)
    with open(path, "wb") as out:
        out.write(data)


def read_description(path):
    """The description file at path as a Description. Raises DescriptionFileError."""
    numbers, records, complete = _arcseg.read_description(_path(path))
    return Description(records, numbers, complete)


def read_pixel_file(path):
    """The lists of the pixel file at path as a PixelFile. Raises PixelFileError
    (the tool's message and where the problem lies)."""
    chains, numbers, closing = _arcseg.read_pixel_file(_path(path))
    return PixelFile(chains, numbers, closing)


def _need_edges():
    if not has_edge_chains:
        raise RuntimeError("this arcseg module was built without OpenCV (arcseg-edges was not built)")


def write_pixel_file(path, chains):
    """Writes chains as the pixel file arcseg-edges writes: lists numbered 1, 2, ...;
    without chains, one empty list. (Needs the module built with OpenCV.)"""
    _need_edges()
    if isinstance(chains, PixelFile):
        chains = chains.chains
    data = _arcseg.format_pixel_file(list(chains))
    with open(path, "wb") as out:
        out.write(data)


def edge_chains(image, method="ed", min_length=10, gradient_threshold=None, anchor_threshold=None,
                sigma=None, min_path_length=None, operator=None, low=None, high=None, blur=None):
    """The edge chains of an image, as arcseg-edges finds them with the same options:
    a list of (N, 2) int32 arrays of x, y, in detection order.

    image: a path (read as arcseg-edges reads it, so the chains are that tool's), or
      an 8-bit array: (H, W) grey, (H, W, 3) BGR or (H, W, 4) BGRA (turned grey
      with OpenCV's colour conversion, which may differ from a decoder's own).
    method: 'ed' (EdgeDrawing) or 'canny'; min_length: drop chains of fewer pixels.
    EdgeDrawing: gradient_threshold (20), anchor_threshold (0), sigma (1.0),
      min_path_length (10), operator ('prewitt', 'sobel', 'scharr', 'lsd').
    Canny: low (40), high (100), blur (1.0; 0 for none).
    Options of the other method are refused, as by the tool.
    """
    _need_edges()
    ed = {"gradient_threshold": gradient_threshold, "anchor_threshold": anchor_threshold,
          "sigma": sigma, "min_path_length": min_path_length, "operator": operator}
    canny = {"low": low, "high": high, "blur": blur}
    if method not in ("ed", "canny"):
        raise ValueError(f"method must be 'ed' or 'canny', not {method!r}")
    other = canny if method == "ed" else ed
    given = [name for name, value in other.items() if value is not None]
    if given:
        raise ValueError(f"{given[0]} applies to method {'canny' if method == 'ed' else 'ed'!r} only")

    def whole(name, value, default, lowest):
        value = default if value is None else value
        if isinstance(value, bool) or int(value) != value or value < lowest:
            raise ValueError(f"{name} must be an integer of at least {lowest}, not {value!r}")
        return int(value)

    def real(name, value, default, highest=None):
        value = float(default if value is None else value)
        if not _np.isfinite(value) or value < 0 or (highest is not None and value > highest):
            limit = f"from 0 to {highest}" if highest is not None else "of at least 0"
            raise ValueError(f"{name} must be a number {limit}, not {value!r}")
        return value

    args = dict(
        method=method,
        min_length=whole("min_length", min_length, 10, 1),
        gradient_threshold=whole("gradient_threshold", gradient_threshold, 20, 0),
        anchor_threshold=whole("anchor_threshold", anchor_threshold, 0, 0),
        sigma=real("sigma", sigma, 1.0, 100),
        min_path_length=whole("min_path_length", min_path_length, 10, 1),
        operator="prewitt" if operator is None else operator,
        low=real("low", low, 40),
        high=real("high", high, 100),
        blur=real("blur", blur, 1.0, 100),
    )
    if args["low"] > args["high"]:
        raise ValueError("low must not exceed high")
    if isinstance(image, (str, bytes, _os.PathLike)):
        path = _os.fspath(image)
        # A file that is not there, not readable or a folder: the interpreter's own error.
        with open(path, "rb"):
            pass
        image = _os.fsencode(path)
    else:
        image = _np.asarray(image)
    return _arcseg.edge_chains(image, **args)


def plot(records, chains=None, image=None, ax=None, **kwargs):
    """Draws records with matplotlib as arcseg-svg draws them; returns the axes.

    records: describe's array for one chain, or a list of them; chains: the chains
    they describe (drawn as thin grey polylines), if given; image: an array drawn
    underneath, pixel (x, y) centred on the point (x, y). Lines are drawn blue from
    their first to their last pixel; arcs red from the exact values (the centre
    plus R(fit_rotation)(fit_a cos t, fit_b sin t), t from t_start to t_end);
    ellipses whose scaled deviation reaches 3 pixels as dashed orange chords; every
    record's end pixels as black dots. The y axis points down.
    """
    from ._plot import plot as _plot_records
    return _plot_records(records, chains=chains, image=image, ax=ax, **kwargs)
