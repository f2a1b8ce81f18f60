#!/usr/bin/env bash
# Renders the pictures in svg/ to the PNG files the program embeds (velmar.qrc).
# Run once after editing an SVG and commit the PNGs: the build itself needs no SVG renderer.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"

mkdir -p mainicon avihodiny buttons

# Program icon "MAINICON": the 16 px size has its own drawing fitted to the pixel grid.
rsvg-convert -w 16 -h 16 svg/mainicon-16.svg -o mainicon/mainicon-16.png
for s in 24 32 48 64 128 256; do
    rsvg-convert -w "$s" -h "$s" svg/mainicon.svg -o "mainicon/mainicon-$s.png"
done

# Wait clock "AVIHODINY": four frames, the minute hand a quarter turn further in each.
frame=1
for angle in 0 90 180 270; do
    sed "s/@MINUTE@/$angle/" svg/clock.svg | rsvg-convert -w 78 -h 60 -o "avihodiny/frame$frame.png"
    frame=$((frame + 1))
done

# Button pictures, 16 px and 32 px for high-density screens.
for f in svg/buttons/*.svg; do
    name=$(basename "$f" .svg)
    rsvg-convert -w 16 -h 16 "$f" -o "buttons/$name.png"
    rsvg-convert -w 32 -h 32 "$f" -o "buttons/$name@2x.png"
done
