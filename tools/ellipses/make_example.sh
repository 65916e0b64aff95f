#!/usr/bin/env bash
# The ellipses of the bundled photograph: image -> pixel file (arcseg-edges) ->
# description file (arcseg) -> ellipses (arcseg-ellipses) -> picture.
# Writes out/coffee.pix, out/coffee.desc, out/coffee-ellipses.csv and
# examples/coffee-ellipses.png.
#   tools/ellipses/make_example.sh              builds in build/
#   BUILD_DIR=build-x tools/ellipses/make_example.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target arcseg arcseg-edges arcseg-ellipses
/usr/bin/python3 -c 'import cv2, numpy' 2>/dev/null ||
  { echo "python3 with OpenCV and numpy not found (Debian packages python3-opencv python3-numpy)" >&2; exit 1; }
mkdir -p out
"$build/tools/edges/arcseg-edges" --gradient-threshold 36 --min-length 30 examples/coffee.png -o out/coffee.pix
"$build/arcseg" -q -i out/coffee.pix -o out/coffee.desc
"$build/tools/ellipses/arcseg-ellipses" out/coffee.pix out/coffee.desc -o out/coffee-ellipses.csv
/usr/bin/python3 tools/ellipses/draw_detections.py examples/coffee.png out/coffee-ellipses.csv examples/coffee-ellipses.png --scale 1.5
echo "wrote out/coffee-ellipses.csv and examples/coffee-ellipses.png"
