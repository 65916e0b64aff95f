#!/usr/bin/python3
"""The Python module's describe against the command-line tool, on real edge chains.

    bench/python_describe.py [--build DIR] [--reps N] [--copies K] [--jobs N]

The workload is real edge chains: the pixel files of ../shared/corpus/pixels/
where that folder lies beside the repository, otherwise the chains arcseg-edges
finds in examples/coffee.png with each of its two methods; all their lists joined
into one pixel file, K times over (default 10, so that the work on the chains
outweighs starting the tool), written to DIR/bench-python/.

Timed, each the median of N alternating runs (default 5):
  tool      `arcseg -q -j J -i FILE -o OUT` as a subprocess, the whole run (start,
            reading, describing, writing);
  python    arcseg.describe(chains, jobs=J) on the chains read from the same file
            beforehand with arcseg.read_pixel_file;
for J = 1 and J = --jobs (default 8). Before timing, the description the module's
records make (through format_records) is checked to be the tool's bytes.
Prints one table row per job count: both times, the ratio tool / python (above 1:
the Python call is quicker), and each side's speed-up over its one-job time.
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the build folder (with arcseg, tools/edges/arcseg-edges, python/)")
    parser.add_argument("--reps", type=int, default=5, help="timed runs of each side (default 5)")
    parser.add_argument("--copies", type=int, default=10, help="times the chains are repeated (default 10)")
    parser.add_argument("--jobs", type=int, default=8, help="the job count compared with 1 (default 8)")
    return parser.parse_args()


def read_lists(path):
    """The pixel lists of a pixel file as lists of 'x y' lines (the file is one of
    the tools' own, one item a line)."""
    lists, current = [], None
    with open(path) as f:
        tokens = f.read().split()
    i = 1  # after "pixel"
    while i < len(tokens):
        i += 2  # "list:" N
        current = []
        while True:
            x, y = tokens[i], tokens[i + 1]
            i += 2
            if x == "-1":
                break
            current.append(f"{x} {y}")
        lists.append(current)
        if y == "-1":
            break
    return lists


def source_pixel_files(build, work):
    corpus = sorted(glob.glob(os.path.join(ROOT, "..", "shared", "corpus", "pixels", "*.pix")))
    if corpus:
        return "corpus", corpus
    edges = os.path.join(build, "tools", "edges", "arcseg-edges")
    if not os.path.exists(edges):
        sys.exit(f"neither ../shared/corpus/pixels/ nor {edges} (build arcseg-edges) is there")
    files = []
    for method in ("ed", "canny"):
        out = os.path.join(work, f"coffee.{method}.pix")
        subprocess.run([edges, os.path.join(ROOT, "examples", "coffee.png"), "-m", method, "-o", out], check=True)
        files.append(out)
    return "coffee", files


def write_workload(files, copies, path):
    lists = [chain for f in files for chain in read_lists(f)]
    lists = lists * copies
    with open(path, "w") as out:
        out.write("pixel\n")
        for k, chain in enumerate(lists):
            out.write(f"list: {k + 1}\n")
            if chain:
                out.write("\n".join(chain) + "\n")
            out.write("-1 -1\n" if k + 1 == len(lists) else "-1 0\n")


def main():
    args = parse_arguments()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import arcseg

    tool = os.path.join(build, "arcseg")
    work = os.path.join(build, "bench-python")
    os.makedirs(work, exist_ok=True)
    name, files = source_pixel_files(build, work)
    workload = os.path.join(work, f"{name}-x{args.copies}.pix")
    write_workload(files, args.copies, workload)

    pixels = arcseg.read_pixel_file(workload)
    count = sum(len(c) for c in pixels.chains)
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "tool.desc")
        subprocess.run([tool, "-q", "-j", "1", "-i", workload, "-o", out], check=True)
        with open(out, "rb") as f:
            expected = f.read()
        records = arcseg.describe(pixels.chains, jobs=1)
        text = "super\n" + "".join(arcseg.format_records(r, n) for n, r in zip(pixels.numbers, records)) + "endf:\n"
        if text.encode() != expected:
            sys.exit("the module's description differs from the tool's")

        rows = []
        for jobs in sorted({1, args.jobs}):
            tool_times, python_times = [], []
            for _ in range(args.reps):
                start = time.perf_counter()
                subprocess.run([tool, "-q", "-j", str(jobs), "-i", workload, "-o", out], check=True)
                tool_times.append(time.perf_counter() - start)
                start = time.perf_counter()
                arcseg.describe(pixels.chains, jobs=jobs)
                python_times.append(time.perf_counter() - start)
            rows.append((jobs, statistics.median(tool_times), statistics.median(python_times)))

    print(f"workload: {os.path.basename(workload)}, {len(pixels)} lists, {count} pixels, "
          f"median of {args.reps} alternating runs")
    print()
    print("| jobs | tool s | python s | tool / python | tool speed-up | python speed-up |")
    print("|---|---|---|---|---|---|")
    tool_one, python_one = rows[0][1], rows[0][2]
    for jobs, tool_time, python_time in rows:
        print(f"| {jobs} | {tool_time:.3f} | {python_time:.3f} | {tool_time / python_time:.2f} | "
              f"{tool_one / tool_time:.2f} | {python_one / python_time:.2f} |")


if __name__ == "__main__":
    main()
