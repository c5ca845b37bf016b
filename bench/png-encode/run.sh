#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Encodes screen-like pictures with the capture PNG writer at its levels and filters and with
# Qt's PNG writer (the captures' old setting), and prints encoding time, size, and the time to
# send each file at an uplink rate: the numbers the writer's default level and filter were chosen
# by. The pictures: the busy desktop of the capture benchmarks (ImageMagick's plasma, blurred) and
# a flat screen of text (rendered by ImageMagick). Prints no ratio: it is a table to choose from.
#   SNAPVALE_BUILD_DIR   build folder (default build/ of the project)
#   PNG_BENCH_MBIT       uplink rate in Mbit/s (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
bench=$build/bench/png-encode/pngencode_bench
[ -x "$bench" ] || bash "$root/scripts/build.sh" --target pngencode_bench >/dev/null
command -v convert >/dev/null || { echo "ImageMagick is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 1920x1080 -seed 7 plasma:fractal -blur 0x1 "$work/busy.png"
convert -size 1920x1080 xc:white -fill '#202124' -pointsize 15 \
    -annotate +20+40 "$(for i in $(seq 60); do printf 'line %d: the quick brown fox jumps over the lazy dog 0123456789 ' "$i"; printf '%s\n' "$i"; done)" \
    -fill '#1a73e8' -draw 'rectangle 1500,0 1920,1080' "$work/text.png"
for picture in busy text; do
    echo "$picture screen, 1920x1080:"
    QT_QPA_PLATFORM=offscreen "$bench" "$work/$picture.png" "${PNG_BENCH_MBIT:-20}"
done
