#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Full-screen grabs of a 1920x1080 display, counted two ways, in one run:
# - warm: the program's grab into memory in a process that has grabbed before, against one whole
#   `xwd -root` process (the cheapest tool: raw pixels to a file); target at most 0.5 of it;
# - one process per grab, as the tools run: the program's grab into memory against `xwd`, and
#   its grab saved as PNG against `scrot` and `import -window root` (both PNG);
# and the time from asking for the region overlay to its first paint, as a ratio to one grab:
# the program keeps the overlay's window between uses, so every overlay but the first after the
# start shows in a window that is already there (the first is printed too).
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
once_ms=$(time_cmd "$bench" once)
once_png_ms=$(time_cmd "$bench" once "$tmp/ours.png")
xwd_ms=$(time_cmd sh -c 'xwd -root -silent >"$1"' sh "$tmp/root.xwd")
scrot_ms=$(command -v scrot >/dev/null && time_cmd scrot -o "$tmp/scrot.png" || echo 0)
import_ms=$(time_cmd import -window root "$tmp/import.png")
overlay_out=$("$bench" overlay "$runs")
overlay_ms=$(awk '/^overlay_first_paint_ms/ {print $2}' <<<"$overlay_out")
overlay_new_ms=$(awk '/^overlay_new_window_ms/ {print $2}' <<<"$overlay_out")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'; }
echo "screen                                $size, median of $runs runs"
echo "warm grab to memory                   $grab_ms ms"
echo "warm grab with pointer                $grab_pointer_ms ms"
echo "warm grab + PNG file                  $grab_png_ms ms"
echo "one process: snapvale grab            $once_ms ms"
echo "one process: snapvale grab + PNG      $once_png_ms ms"
echo "one process: xwd -root                $xwd_ms ms"
echo "one process: scrot (PNG)              $scrot_ms ms"
echo "one process: import -window root      $import_ms ms"
warm=$(ratio "$grab_ms" "$xwd_ms")
echo "ratio warm grab / xwd process         $warm (target <= 0.5) $(awk -v r="$warm" 'BEGIN { print (r <= 0.5 ? "met" : "MISSED") }')"
echo "ratio process grab / xwd process      $(ratio "$once_ms" "$xwd_ms")"
echo "ratio process grab+PNG / scrot        $(ratio "$once_png_ms" "$scrot_ms")"
echo "ratio process grab+PNG / import       $(ratio "$once_png_ms" "$import_ms")"
echo "overlay to first paint (kept window)  $overlay_ms ms"
echo "overlay to first paint (new window)   $overlay_new_ms ms (the first after start)"
echo "ratio new-window overlay / warm grab  $(ratio "$overlay_new_ms" "$grab_ms")"
overlay_ratio=$(ratio "$overlay_ms" "$grab_ms")
echo "ratio overlay / one warm grab         $overlay_ratio (target <= 1.2) $(awk -v r="$overlay_ratio" 'BEGIN { print (r <= 1.2 ? "met" : "MISSED") }')"
