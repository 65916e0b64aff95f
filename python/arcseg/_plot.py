"""Pictures of descriptions with matplotlib, layered as arcseg-svg layers them:
image, chains, poor fits, lines, arcs, end markers."""

import math
import warnings

import numpy as np

# arcseg-svg's colours.
CHAIN_COLOUR = "#8c8c8c"
LINE_COLOUR = "#1f77b4"
ARC_COLOUR = "#d62728"
POOR_FIT_COLOUR = "#ff7f0e"
MARKER_COLOUR = "#000000"

# The method's tolerance: an ellipse whose scaled deviation reaches it is a poor fit.
TOLERANCE = 3.0


def arc_points(record, samples=None):
    """Points of a record's measured arc: centre + R(fit_rotation)(fit_a cos t,
    fit_b sin t) for t from t_start to t_end, as an (n, 2) float array; None when
    the record's values do not make an ellipse."""
    values = [float(record[name]) for name in
              ("exact_x", "exact_y", "fit_a", "fit_b", "fit_rotation", "t_start", "t_end")]
    cx, cy, a, b, theta, t0, t1 = values
    if not all(math.isfinite(v) for v in values) or a <= 0 or b <= 0 or t1 < t0:
        return None
    if samples is None:
        # About one point per pixel of arc, at least a few per radian.
        length = float(record["arc_length"])
        by_length = int(length) if math.isfinite(length) else 0
        samples = min(4000, max(16, by_length, int(8 * (t1 - t0)) + 2))
    t = np.linspace(t0, t1, samples)
    x = a * np.cos(t)
    y = b * np.sin(t)
    c, s = math.cos(theta), math.sin(theta)
    return np.column_stack((cx + c * x - s * y, cy + s * x + c * y))


def _as_list(items):
    if items is None:
        return None
    if isinstance(items, np.ndarray) and (items.dtype.names is not None or items.ndim in (2, 3)):
        return [items]
    return list(items)


def plot(records, chains=None, image=None, ax=None, poor_fits="chord", linewidth=1.5,
         marker_size=1.5):
    """See arcseg.plot. poor_fits: 'chord' (default, as arcseg-svg), 'arc' (drawn
    like any other arc) or 'hide'."""
    import matplotlib.pyplot as plt
    from matplotlib.collections import LineCollection

    if poor_fits not in ("chord", "arc", "hide"):
        raise ValueError(f"poor_fits must be 'chord', 'arc' or 'hide', not {poor_fits!r}")
    record_lists = _as_list(records) or []
    chain_list = _as_list(chains)
    if ax is None:
        _, ax = plt.subplots()

    if image is not None:
        if isinstance(image, (str, bytes)) or hasattr(image, "__fspath__"):
            image = plt.imread(image)
        image = np.asarray(image)
        height, width = image.shape[:2]
        ax.imshow(image, cmap="gray" if image.ndim == 2 else None, interpolation="nearest",
                  extent=(-0.5, width - 0.5, height - 0.5, -0.5), zorder=0)

    if chain_list:
        paths = []
        for chain in chain_list:
            pixels = np.asarray(chain).reshape(-1, 2)
            if len(pixels) >= 2:
                paths.append(pixels.astype(float))
        ax.add_collection(LineCollection(paths, colors=CHAIN_COLOUR, linewidths=0.5 * linewidth,
                                         label="chains", zorder=1))

    chords, lines, arcs, ends = [], [], [], []
    for rows in record_lists:
        rows = np.asarray(rows)
        if rows.dtype.names is None or "fit_a" not in rows.dtype.names:
            raise TypeError("plot draws describe's records (arcseg.RECORD_DTYPE)")
        for r in rows.reshape(-1):
            first = (float(r["first_x"]), float(r["first_y"]))
            last = (float(r["last_x"]), float(r["last_y"]))
            ends.append(first)
            ends.append(last)
            if str(r["kind"]) != "ellipse":
                lines.append((first, last))
                continue
            poor = float(r["deviation"]) >= TOLERANCE
            if poor and poor_fits == "hide":
                continue
            if poor and poor_fits == "chord":
                chords.append((first, last))
                continue
            points = arc_points(r)
            if points is None:
                warnings.warn(f"an ellipse record with non-finite or non-positive values is not drawn: {r}")
                continue
            arcs.append(points)

    ax.add_collection(LineCollection(chords, colors=POOR_FIT_COLOUR, linewidths=linewidth,
                                     linestyles="dashed", label="poor-fits", zorder=2))
    ax.add_collection(LineCollection(lines, colors=LINE_COLOUR, linewidths=linewidth,
                                     capstyle="round", label="lines", zorder=3))
    ax.add_collection(LineCollection(arcs, colors=ARC_COLOUR, linewidths=linewidth,
                                     capstyle="round", label="arcs", zorder=4))
    if ends:
        xy = np.asarray(ends, dtype=float)
        ax.plot(xy[:, 0], xy[:, 1], linestyle="none", marker="o", markersize=marker_size,
                color=MARKER_COLOUR, label="markers", zorder=5)

    ax.set_aspect("equal")
    ax.autoscale_view()
    if not ax.yaxis_inverted():
        ax.invert_yaxis()
    return ax
