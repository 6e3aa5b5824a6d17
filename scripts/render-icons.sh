#!/usr/bin/env bash
# Renders the program's icon (packaging/icons/*.svg) to the PNG sizes the
# icon theme wants. The PNGs are committed, so building needs no renderer;
# run this after changing the SVG. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")/../packaging/icons" && pwd)
svg="$here/io.github.corvane.Corvane.svg"
for size in 16 32 48 64 128 256; do
  mkdir -p "$here/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$here/${size}x${size}/io.github.corvane.Corvane.png"
done
