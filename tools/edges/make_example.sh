#!/usr/bin/env bash
# The whole pipeline on the bundled photograph: image -> pixel file (arcseg-edges) ->
# description file (arcseg) -> SVG over the photograph (arcseg-svg) -> PNG.
# Writes out/coffee.pix, out/coffee.desc, examples/coffee-arcs.svg, examples/coffee-arcs.png.
#   tools/edges/make_example.sh              builds in build/
#   BUILD_DIR=build-x tools/edges/make_example.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target arcseg arcseg-edges arcseg-svg
command -v rsvg-convert >/dev/null || { echo "rsvg-convert not found (Debian package librsvg2-bin)" >&2; exit 1; }
mkdir -p out
"$build/tools/edges/arcseg-edges" --gradient-threshold 36 --min-length 30 examples/coffee.png -o out/coffee.pix
"$build/arcseg" -i out/coffee.pix -o out/coffee.desc >/dev/null
"$build/tools/svg/arcseg-svg" --background examples/coffee.png --scale 1.5 -o examples/coffee-arcs.svg out/coffee.pix out/coffee.desc
rsvg-convert -o examples/coffee-arcs.png examples/coffee-arcs.svg
echo "wrote examples/coffee-arcs.svg and examples/coffee-arcs.png"
