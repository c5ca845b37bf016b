#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Annotation scene: repaint of a 3840x2160 image with fifty annotations and a 1000x1000 blur
# area, against the bare image; the blur area's paint against ImageMagick's Gaussian blur of the
# same 1000x1000 pixels; and a 2000-point highlighter stroke drawn in a view, where the cost of
# the last points is compared with that of the first (a ratio near 1 means no growth); and 200
# undo and redo steps on the 4K picture, each with its repaint, against one repaint (at most 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/editor-scene/bench_editor_scene" --blur-sample "$work/blur.ppm" | tee "$work/out.txt"

blur_ms=$(sed -n 's/^blur area paint ms: //p' "$work/out.txt")
start=$(date +%s%N)
for _ in 1 2 3 4 5; do
    convert "$work/blur.ppm" -blur 0x3.5 "$work/blurred.ppm"
done
end=$(date +%s%N)
magick_ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) / 5 / 1e6 }')
echo "imagemagick blur of the same pixels, incl. start-up and PPM read/write, ms: $magick_ms"
awk -v a="$blur_ms" -v b="$magick_ms" 'BEGIN { printf "ratio blur area / imagemagick: %.2f\n", a / b }'
