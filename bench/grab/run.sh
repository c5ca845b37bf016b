#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One full-screen grab of a 1920x1080 display: the program's grab into memory against
# `import -window root` and `ffmpeg -f x11grab -frames:v 1`, both writing PNG, in one run; and the
# time from asking for the region overlay to its first paint, as a ratio to one grab.
# Runs under a display (scripts/bench.sh starts one of 1920x1080); medians of $RUNS runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
bench=$build/bench/grab/snapvale_grab_bench
runs=${RUNS:-7}
[ -x "$bench" ] || { echo "grab: $bench not built" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "grab: needs DISPLAY" >&2; exit 1; }

size=$(xdpyinfo | awk '/dimensions:/ && !done {print $2; done = 1}')
[ "$size" = "1920x1080" ] || echo "grab: warning: the display is $size, not 1920x1080" >&2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now_ns() { date +%s%N; }
median_ms() { sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]}'; }
time_cmd() {
    local samples=()
    for ((i = 0; i < runs; i++)); do
        local t0 t1
        t0=$(now_ns)
        "$@" >/dev/null 2>&1
        t1=$(now_ns)
        samples+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print (b - a) / 1e6}')")
    done
    printf '%s\n' "${samples[@]}" | median_ms
}

ours=$("$bench" grab "$runs")
grab_ms=$(awk '/^grab_ms/ {print $2}' <<<"$ours")
grab_pointer_ms=$(awk '/^grab_with_pointer_ms/ {print $2}' <<<"$ours")
grab_png_ms=$("$bench" png "$runs" | awk '{print $2}')
import_ms=$(time_cmd import -window root "$tmp/import.png")
ffmpeg_ms=$(time_cmd ffmpeg -y -loglevel error -f x11grab -video_size "$size" -i "$DISPLAY" \
    -frames:v 1 "$tmp/ffmpeg.png")
overlay_ms=$("$bench" overlay "$runs" | awk '{print $2}')

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
echo "screen                           $size, median of $runs runs"
echo "snapvale grab to memory          $grab_ms ms"
echo "snapvale grab with pointer       $grab_pointer_ms ms"
echo "snapvale grab + PNG file         $grab_png_ms ms"
echo "import -window root (PNG)        $import_ms ms"
echo "ffmpeg x11grab 1 frame (PNG)     $ffmpeg_ms ms"
echo "ratio grab / import              $(ratio "$grab_ms" "$import_ms")"
echo "ratio grab / ffmpeg              $(ratio "$grab_ms" "$ffmpeg_ms")"
echo "ratio grab+PNG / import          $(ratio "$grab_png_ms" "$import_ms")"
echo "ratio grab+PNG / ffmpeg          $(ratio "$grab_png_ms" "$ffmpeg_ms")"
echo "overlay to first paint           $overlay_ms ms"
echo "ratio overlay / one grab         $(ratio "$overlay_ms" "$grab_ms")"
