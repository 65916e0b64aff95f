#!/usr/bin/python3
"""Draws the ellipses of an arcseg-ellipses CSV over an image.

  draw_detections.py IMAGE DETECTIONS_CSV OUTPUT_PNG [--scale K]

Each detection is drawn as its full ellipse with a cross at its centre, in a
colour from orange (score 0) to green (score 1), with its rank beside it. Needs
python3 with numpy and OpenCV (Debian: python3-numpy python3-opencv).
"""
import argparse
import csv
import math

import cv2
import numpy as np


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("image")
    parser.add_argument("detections")
    parser.add_argument("output")
    parser.add_argument("--scale", type=float, default=2.0)
    args = parser.parse_args()
    grey = cv2.imread(args.image, cv2.IMREAD_GRAYSCALE)
    if grey is None:
        raise SystemExit(f"draw_detections.py: cannot read {args.image}")
    k = args.scale
    picture = cv2.resize(cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR), None, fx=k, fy=k, interpolation=cv2.INTER_LINEAR)
    picture = (picture * 0.75).astype(np.uint8)
    with open(args.detections) as f:
        rows = list(csv.DictReader(f))
    # Drawn with 4 bits of sub-pixel position; pixel (x, y) is centred on (x, y),
    # so its centre lands on k * (x + 0.5) - 0.5 in the scaled picture.
    shift = 4
    one = 1 << shift
    for rank, r in reversed(list(enumerate(rows, 1))):
        score = float(r["score"])
        colour = (0, int(140 + 115 * score), int(255 * (1 - score)))
        cx = k * (float(r["centre_x"]) + 0.5) - 0.5
        cy = k * (float(r["centre_y"]) + 0.5) - 0.5
        axes = (int(round(k * float(r["major"]) * one)), int(round(k * float(r["minor"]) * one)))
        angle = math.degrees(float(r["rotation"]))
        centre = (int(round(cx * one)), int(round(cy * one)))
        cv2.ellipse(picture, centre, axes, angle, 0, 360, colour, 2, cv2.LINE_AA, shift)
        cv2.drawMarker(picture, (int(round(cx)), int(round(cy))), colour, cv2.MARKER_CROSS, 8, 1, cv2.LINE_AA)
        cv2.putText(picture, str(rank), (int(round(cx)) + 5, int(round(cy)) - 5), cv2.FONT_HERSHEY_SIMPLEX, 0.45,
                    colour, 1, cv2.LINE_AA)
    cv2.imwrite(args.output, picture)


if __name__ == "__main__":
    main()
