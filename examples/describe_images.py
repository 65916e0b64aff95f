#!/usr/bin/python3
"""Describes every image of a folder on a Dask cluster.

    describe_images.py IMAGES OUT [--scheduler ADDRESS] [--workers N] [edge options]

For each image of IMAGES (the files OpenCV reads: PNG, JPEG, TIFF, BMP, PGM, ...)
it writes into OUT what the command-line pipeline writes,

    OUT/NAME.pix    arcseg-edges IMAGE -o NAME.pix   (with the same edge options)
    OUT/NAME.desc   arcseg -i NAME.pix -o NAME.desc  (--strict with --strict)

byte for byte, and OUT/summary.csv: one row per image, in name order, with the
image's file name, its chains, their pixels, the kept records, how many of them
are ellipses, and the seconds a worker took over it.

Without --scheduler it starts a local cluster of N worker processes (default:
the processors), one thread each. With --scheduler ADDRESS (e.g.
tcp://10.0.0.5:8786) it uses that cluster: every worker needs the arcseg module
(built with OpenCV) on its Python path. The images are read here and sent to the
workers, and the results come back here to be written, so the workers need not
see the folders.

Needs the Python module arcseg (PYTHONPATH=build/python from the build tree) and
Dask's distributed scheduler (Debian: python3-dask python3-distributed).
"""

import argparse
import csv
import os
import sys
import tempfile
import time

IMAGE_SUFFIXES = {".png", ".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".bmp", ".dib", ".pgm", ".ppm",
                  ".pbm", ".pnm", ".pam", ".webp", ".jp2", ".sr", ".ras", ".hdr", ".pic", ".exr", ".pfm"}

SUMMARY_COLUMNS = ["image", "chains", "pixels", "records", "ellipses", "seconds"]


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("images", help="the folder of images")
    parser.add_argument("out", help="the folder the pixel files, description files and summary.csv go to")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler of an existing Dask cluster")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: the processors)")
    parser.add_argument("--strict", action="store_true", help="arcseg's --strict")
    edges = parser.add_argument_group("edge options (those of arcseg-edges)")
    edges.add_argument("-m", "--method", choices=("ed", "canny"), default="ed")
    edges.add_argument("-n", "--min-length", type=int, default=10)
    edges.add_argument("--gradient-threshold", type=int)
    edges.add_argument("--anchor-threshold", type=int)
    edges.add_argument("--sigma", type=float)
    edges.add_argument("--min-path-length", type=int)
    edges.add_argument("--operator", choices=("prewitt", "sobel", "scharr", "lsd"))
    edges.add_argument("--low", type=float)
    edges.add_argument("--high", type=float)
    edges.add_argument("--blur", type=float)
    return parser.parse_args(argv)


def edge_options(args):
    names = ("method", "min_length", "gradient_threshold", "anchor_threshold", "sigma",
             "min_path_length", "operator", "low", "high", "blur")
    return {name: getattr(args, name) for name in names if getattr(args, name) is not None}


def describe_image(file_name, data, options, strict):
    """On a worker: the pixel file and the description file of one image (as
    bytes), and its summary row."""
    import arcseg

    start = time.perf_counter()
    with tempfile.TemporaryDirectory(prefix="arcseg-") as scratch:
        image = os.path.join(scratch, "image" + os.path.splitext(file_name)[1])
        with open(image, "wb") as f:
            f.write(data)
        chains = arcseg.edge_chains(image, **options)
        pixel_file = os.path.join(scratch, "image.pix")
        arcseg.write_pixel_file(pixel_file, chains)
        # The lists as arcseg reads them from the pixel file (a folder without
        # chains has one empty list).
        lists = arcseg.read_pixel_file(pixel_file)
        records = arcseg.describe(lists, strict=strict)
        description_file = os.path.join(scratch, "image.desc")
        arcseg.write_description(description_file, records, lists.numbers)
        with open(pixel_file, "rb") as f:
            pixel_bytes = f.read()
        with open(description_file, "rb") as f:
            description_bytes = f.read()
    seconds = time.perf_counter() - start
    summary = {
        "image": file_name,
        "chains": len(chains),
        "pixels": sum(len(c) for c in chains),
        "records": sum(len(r) for r in records),
        "ellipses": sum(int((r["kind"] == "ellipse").sum()) for r in records),
        "seconds": f"{seconds:.3f}",
    }
    return pixel_bytes, description_bytes, summary


def image_files(folder):
    names = sorted(n for n in os.listdir(folder)
                   if os.path.splitext(n)[1].lower() in IMAGE_SUFFIXES
                   and os.path.isfile(os.path.join(folder, n)))
    stems = {}
    for name in names:
        stem = os.path.splitext(name)[0]
        if stem in stems:
            sys.exit(f"{stems[stem]} and {name} would both be written as {stem}.pix")
        stems[stem] = name
    return names


def main(argv=None):
    args = parse_arguments(argv)
    from distributed import Client, LocalCluster, as_completed

    names = image_files(args.images)
    os.makedirs(args.out, exist_ok=True)
    options = edge_options(args)

    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=max(1, args.workers), threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        # A few images in flight per worker: the images are sent as they are read.
        in_flight = 4 * max(1, len(client.scheduler_info()["workers"]))
        pending = iter(names)
        futures = as_completed()

        def submit_next():
            name = next(pending, None)
            if name is None:
                return
            with open(os.path.join(args.images, name), "rb") as f:
                data = f.read()
            futures.add(client.submit(describe_image, name, data, options, args.strict,
                                      key=f"describe-image-{name}-{time.monotonic_ns()}"))

        for _ in range(in_flight):
            submit_next()
        summaries = {}
        for future in futures:
            pixel_bytes, description_bytes, summary = future.result()
            stem = os.path.splitext(summary["image"])[0]
            with open(os.path.join(args.out, stem + ".pix"), "wb") as f:
                f.write(pixel_bytes)
            with open(os.path.join(args.out, stem + ".desc"), "wb") as f:
                f.write(description_bytes)
            summaries[summary["image"]] = summary
            print(f"{summary['image']}: {summary['chains']} chains, {summary['records']} records "
                  f"({summary['seconds']} s)", flush=True)
            submit_next()
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    with open(os.path.join(args.out, "summary.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=SUMMARY_COLUMNS)
        writer.writeheader()
        for name in names:
            writer.writerow(summaries[name])
    return 0


if __name__ == "__main__":
    sys.exit(main())
