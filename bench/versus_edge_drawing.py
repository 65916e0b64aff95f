#!/usr/bin/python3
"""arcseg against OpenCV's EdgeDrawing line and ellipse stage, on the same edge chains.

    /usr/bin/python3 bench/versus_edge_drawing.py [--build DIR] [--reps N]
        [--images FILE_OR_DIR ...] [--out DIR] [--startup-runs M] [--cpu K | --no-pin]

Needs Debian's python3-opencv and python3-numpy (hence /usr/bin/python3) and a
build with arcseg and bench/library_describe:

    cmake --build DIR --target arcseg library_describe

Images: every PNG of ../shared/corpus/images/ where that folder lies beside the
repository, and examples/coffee.png (an image whose bytes repeat one already
listed is left out); --images replaces the list (files, or folders whose PNGs
are taken). Each is read as grey; EdgeDrawing (cv2.ximgproc.createEdgeDrawing,
default parameters, cv2.setNumThreads(1)) finds its edges once (detectEdges),
and its segments (getSegments, empty ones skipped) are written as a pixel file,
DIR/bench-ed/NAME.ed.pix (--out for another folder), with all images' segments
joined into joined.pix (lists renumbered). Every file is first described by
arcseg once, which must exit with status 0.

Timed, each the median of N rounds (default 7); in a round every image takes
its turn at all three, one after the other, and then the joined file at the
tool, so that a change in machine load falls on every side:
  EdgeDrawing  detectLines() then detectEllipses() on the edges detectEdges
               found (its time not counted), in this process; where repeated
               calls would not give the same lines and ellipses, detectEdges
               runs again, untimed, before each;
  tool         `arcseg -q -j 1 -i FILE -o OUT` as a subprocess, the whole run
               (start, reading, describing, writing), wall time;
  library      describing every list of FILE with one arcseg::segmenter, the
               file read beforehand: `bench/library_describe FILE 1`, which
               makes one untimed pass and then times one, and prints its time;
and the start of the tool: `arcseg -q -j 1` on a file of one empty list, the
median of M runs (default 50).

Everything runs on one processor: the script pins itself, and with it every
process it starts, to processor K (--cpu; default the first it may run on), so
that EdgeDrawing and arcseg run on the same core in the same state. Left to the
scheduler, a new process may start on an idle core that runs slower for its
first tens of milliseconds, and the tool's and library's ratios then move by a
third from one run to the next; --no-pin leaves the choice to the scheduler.

Prints one table row per image: its chain pixels, the three times and the
ratios tool / EdgeDrawing and library / EdgeDrawing (below 1: arcseg is
quicker); then the sum over the images of the EdgeDrawing times against the
joined file's tool and library times, and against the sums of the per-image
times (the tool's sum counts one start per image).
"""

import argparse
import glob
import hashlib
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the build folder (with arcseg and bench/library_describe)")
    parser.add_argument("--reps", type=int, default=7, help="timed rounds (default 7)")
    parser.add_argument("--images", nargs="+", metavar="FILE_OR_DIR",
                        help="the images (files, or folders of PNGs) instead of the default ones")
    parser.add_argument("--out", help="the folder for the pixel and description files (default BUILD/bench-ed)")
    parser.add_argument("--startup-runs", type=int, default=50,
                        help="runs of the tool on an empty list, to time its start (default 50)")
    pinning = parser.add_mutually_exclusive_group()
    pinning.add_argument("--cpu", type=int, help="the processor to run everything on (default the first allowed)")
    pinning.add_argument("--no-pin", action="store_true", help="leave the choice of processors to the scheduler")
    args = parser.parse_args()
    if args.reps < 1 or args.startup_runs < 1:
        parser.error("--reps and --startup-runs must be at least 1")
    return args


def image_paths(given):
    """The images, in order, each path once and no two of the same bytes."""
    if given is None:
        corpus = os.path.join(ROOT, "..", "shared", "corpus", "images")
        given = ([corpus] if os.path.isdir(corpus) else []) + [os.path.join(ROOT, "examples", "coffee.png")]
    paths = []
    for item in given:
        if os.path.isdir(item):
            found = sorted(glob.glob(os.path.join(item, "*.png")))
            if not found:
                sys.exit(f"no PNG in {item}")
            paths.extend(found)
        elif os.path.isfile(item):
            paths.append(item)
        else:
            sys.exit(f"no such image or folder: {item}")
    kept, seen = [], {}
    for path in paths:
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if digest in seen:
            print(f"left out {os.path.relpath(path)}: the same bytes as {os.path.relpath(seen[digest])}")
            continue
        seen[digest] = path
        kept.append(path)
    return kept


def unique_names(paths):
    names, used = [], set()
    for path in paths:
        base = os.path.splitext(os.path.basename(path))[0]
        name, k = base, 2
        while name in used:
            name, k = f"{base}-{k}", k + 1
        used.add(name)
        names.append(name)
    return names


def write_pixel_file(path, chains):
    """chains: arrays of (x, y) rows, none empty. A file needs one list at least:
    no chains give one empty list."""
    if not chains:
        chains = [[]]
    parts = ["pixel\n"]
    for k, chain in enumerate(chains):
        parts.append(f"list: {k + 1}\n")
        parts.extend(f"{int(x)} {int(y)}\n" for x, y in chain)
        parts.append("-1 -1\n" if k + 1 == len(chains) else "-1 0\n")
    with open(path, "w") as f:
        f.write("".join(parts))


def run_tool(tool, source, out):
    """One run of the tool; its wall time in seconds."""
    start = time.perf_counter()
    done = subprocess.run([tool, "-q", "-j", "1", "-i", source, "-o", out],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"arcseg exited with status {done.returncode} on {source}")
    return elapsed


def run_library(program, source, reps):
    """library_describe's `key value` lines as a dictionary."""
    done = subprocess.run([program, source, str(reps)], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"library_describe exited with status {done.returncode} on {source}: {done.stderr.strip()}")
    values = {}
    for line in done.stdout.splitlines():
        key, value = line.split()
        values[key] = float(value)
    return values


def results_key(lines, ellipses):
    """What detectLines and detectEllipses gave, to compare call with call."""
    return tuple(None if a is None else (a.shape, a.tobytes()) for a in (lines, ellipses))


class EdgeDrawingImage:
    """One image's EdgeDrawing: edges found once, then the line and ellipse stage
    timed on them."""

    def __init__(self, cv2, image):
        self.image = image
        self.detector = cv2.ximgproc.createEdgeDrawing()
        self.detector.detectEdges(image)
        self.segments = [s.reshape(-1, 2) for s in self.detector.getSegments() if len(s) > 0]
        first = self.stage()
        second = self.stage()
        # Where the stage's results depend on the calls before it, every timed
        # call gets fresh edges.
        self.fresh_edges = results_key(*first) != results_key(*second)
        if self.fresh_edges:
            self.detector.detectEdges(image)
            first = self.stage()
        self.reference = results_key(*first)
        self.lines = 0 if first[0] is None else len(first[0])
        self.ellipses = 0 if first[1] is None else len(first[1])

    def stage(self):
        return self.detector.detectLines(), self.detector.detectEllipses()

    def timed_stage(self):
        if self.fresh_edges:
            self.detector.detectEdges(self.image)
        start = time.perf_counter()
        lines, ellipses = self.stage()
        elapsed = time.perf_counter() - start
        if results_key(lines, ellipses) != self.reference:
            sys.exit("EdgeDrawing's lines and ellipses changed from one call to the next")
        return elapsed


def pin_to_one_processor(args):
    """Pins this process (and so the processes it starts) to one processor; the
    processor, or None where nothing is pinned."""
    if args.no_pin or not hasattr(os, "sched_setaffinity"):
        return None
    allowed = sorted(os.sched_getaffinity(0))
    cpu = allowed[0] if args.cpu is None else args.cpu
    if cpu not in allowed:
        sys.exit(f"processor {cpu} is not one this process may run on ({allowed[0]} to {allowed[-1]})")
    os.sched_setaffinity(0, {cpu})
    return cpu


def ms(seconds):
    return f"{seconds * 1000:.2f}"


def main():
    args = parse_arguments()
    try:
        import cv2
        cv2.ximgproc.createEdgeDrawing
    except (ImportError, AttributeError):
        sys.exit("needs OpenCV with ximgproc: run with /usr/bin/python3 (Debian's python3-opencv)")
    cv2.setNumThreads(1)
    pinned = pin_to_one_processor(args)

    build = os.path.abspath(args.build)
    tool = os.path.join(build, "arcseg")
    library = os.path.join(build, "bench", "library_describe")
    for program in (tool, library):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: cmake --build {build} --target arcseg library_describe")
    out = os.path.abspath(args.out) if args.out else os.path.join(build, "bench-ed")
    os.makedirs(out, exist_ok=True)

    paths = image_paths(args.images)
    names = unique_names(paths)
    images = []
    for path, name in zip(paths, names):
        grey = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
        if grey is None:
            sys.exit(f"cannot read image {path}")
        ed = EdgeDrawingImage(cv2, grey)
        pixel_file = os.path.join(out, f"{name}.ed.pix")
        write_pixel_file(pixel_file, ed.segments)
        images.append({"name": name, "ed": ed, "file": pixel_file, "desc": os.path.join(out, f"{name}.desc"),
                       "pixels": sum(len(s) for s in ed.segments), "lists": len(ed.segments),
                       "ed_times": [], "tool_times": [], "library_times": []})
    joined = os.path.join(out, "joined.pix")
    write_pixel_file(joined, [s for image in images for s in image["ed"].segments])
    joined_desc = os.path.join(out, "joined.desc")
    empty = os.path.join(out, "empty.pix")
    with open(empty, "w") as f:
        f.write("pixel\nlist: 1\n-1 -1\n")

    # Every file is described without error before anything is timed (and the
    # runs bring the files into the page cache).
    for image in images:
        run_tool(tool, image["file"], image["desc"])
    run_tool(tool, joined, joined_desc)
    run_tool(tool, empty, os.path.join(out, "empty.desc"))

    joined_tool_times, joined_library_times = [], []
    for _ in range(args.reps):
        for image in images:
            image["ed_times"].append(image["ed"].timed_stage())
            image["tool_times"].append(run_tool(tool, image["file"], image["desc"]))
            image["library_times"].append(run_library(library, image["file"], 1)["median_s"])
        joined_tool_times.append(run_tool(tool, joined, joined_desc))
        joined_library_times.append(run_library(library, joined, 1)["median_s"])
    startup = statistics.median(run_tool(tool, empty, os.path.join(out, "empty.desc"))
                                for _ in range(args.startup_runs))
    joined_counts = run_library(library, joined, 1)

    where = "all on processor %d" % pinned if pinned is not None else "processors left to the scheduler"
    print(f"{len(images)} images, EdgeDrawing (OpenCV {cv2.__version__}) default parameters, one thread; "
          f"arcseg -j 1; median of {args.reps} alternating rounds; {where}")
    refreshed = [image["name"] for image in images if image["ed"].fresh_edges]
    if refreshed:
        print(f"detectEdges run again before every timed call for: {', '.join(refreshed)}")
    print()
    print("| image | lists | pixels | EdgeDrawing ms | tool ms | tool / ED | library ms | library / ED |")
    print("|---|---|---|---|---|---|---|---|")
    ed_sum = tool_sum = library_sum = 0.0
    for image in images:
        ed_time = statistics.median(image["ed_times"])
        tool_time = statistics.median(image["tool_times"])
        library_time = statistics.median(image["library_times"])
        ed_sum, tool_sum, library_sum = ed_sum + ed_time, tool_sum + tool_time, library_sum + library_time
        print(f"| {image['name']} | {image['lists']} | {image['pixels']} | {ms(ed_time)} | {ms(tool_time)} | "
              f"{tool_time / ed_time:.2f} | {ms(library_time)} | {library_time / ed_time:.2f} |")
    lists = sum(image["lists"] for image in images)
    pixels = sum(image["pixels"] for image in images)
    joined_tool = statistics.median(joined_tool_times)
    joined_library = statistics.median(joined_library_times)
    print(f"| all, joined file | {lists} | {pixels} | {ms(ed_sum)} | {ms(joined_tool)} | "
          f"{joined_tool / ed_sum:.2f} | {ms(joined_library)} | {joined_library / ed_sum:.2f} |")
    print(f"| all, sum per image | {lists} | {pixels} | {ms(ed_sum)} | {ms(tool_sum)} | "
          f"{tool_sum / ed_sum:.2f} | {ms(library_sum)} | {library_sum / ed_sum:.2f} |")
    print()
    print(f"start of the tool (one empty list, median of {args.startup_runs} runs): {startup * 1000:.2f} ms")
    print(f"EdgeDrawing found {sum(image['ed'].lines for image in images)} lines and "
          f"{sum(image['ed'].ellipses for image in images)} ellipses; "
          f"arcseg kept {int(joined_counts['records'])} records")


if __name__ == "__main__":
    main()
