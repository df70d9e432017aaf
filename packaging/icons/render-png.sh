#!/usr/bin/env bash
# Renders the PNG sizes of the hicolor icons from their SVG sources. Run by hand after an
# SVG changes and commit the results: the build only copies them (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for svg in *.svg; do
  for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$size"
    rsvg-convert -w "$size" -h "$size" -o "$size/${svg%.svg}.png" "$svg"
  done
done
