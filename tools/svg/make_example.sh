#!/usr/bin/env bash
# Draws the bundled example: runs arcseg on examples/shapes.pix and writes the
# picture examples/shapes.svg and its rasterisation examples/shapes.png.
#   tools/svg/make_example.sh              builds in build/
#   BUILD_DIR=build-x tools/svg/make_example.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target arcseg arcseg-svg
command -v rsvg-convert >/dev/null || { echo "rsvg-convert not found: scripts/install-deps --all installs it" >&2; exit 1; }
mkdir -p out
"$build/arcseg" -i examples/shapes.pix -o out/shapes.desc >/dev/null
"$build/tools/svg/arcseg-svg" --labels --scale 2 -o examples/shapes.svg examples/shapes.pix out/shapes.desc
rsvg-convert -o examples/shapes.png examples/shapes.svg
echo "wrote examples/shapes.svg and examples/shapes.png"
