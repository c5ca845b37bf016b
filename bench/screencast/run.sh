#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screencast benchmark, run under a display (scripts/bench.sh): records the whole 1920x1080 screen
# with moving content for 20 seconds with the recorder, then with ffmpeg's x11grab at the same
# size, frame rate, codec and bit rate, and compares delivered frames and CPU time.
# Targets: at least 0.9 times ffmpeg's frames, at most 1.2 times its CPU time.
# Then checks that a hundred encoder open/close cycles leak nothing (valgrind).
#   SNAPVALE_BENCH_SECONDS   recording length (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
tool=$build/bench/screencast/bench_screencast
seconds=${SNAPVALE_BENCH_SECONDS:-20}
: "${DISPLAY:?run under a display, e.g. scripts/bench.sh screencast}"
[ -x "$tool" ] || { echo "build bench_screencast first" >&2; exit 1; }

work=$(mktemp -d)
animator=
cleanup() {
    [ -n "$animator" ] && kill "$animator" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$tool" animate >/dev/null 2>&1 &
animator=$!
sleep 1

frames() {
    ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
        -of csv=p=0 "$1"
}

# The recorder picks its frame rate from the time one grab takes; ffmpeg gets the same rate.
"$tool" record "$seconds" "$work/snapvale.flv" >"$work/snapvale.txt" 2>/dev/null
ours_rate=$(sed -n 's/^framerate=//p' "$work/snapvale.txt")
ours_cpu=$(sed -n 's/^cpu=//p' "$work/snapvale.txt")
size=$(sed -n 's/^size=//p' "$work/snapvale.txt")
ours_frames=$(frames "$work/snapvale.flv")

TIMEFORMAT='%U %S'
{ time ffmpeg -nostdin -v error -f x11grab -framerate "$ours_rate" -video_size "$size" \
    -i "$DISPLAY+0,0" -t "$seconds" -c:v flv1 -b:v 1000k -g 20 -pix_fmt yuv420p \
    -y "$work/ffmpeg.flv" ; } 2>"$work/ffmpeg.time"
ffmpeg_cpu=$(tail -n 1 "$work/ffmpeg.time" | awk '{print $1 + $2}')
ffmpeg_frames=$(frames "$work/ffmpeg.flv")

echo "size $size at $ours_rate frames per second for $seconds s" \
    "(grabs after the recording took $(sed -n 's/^grabms=//p' "$work/snapvale.txt") ms;" \
    "the recorder allows 75 ms per frame on top of its grab)"
echo "snapvale: $ours_frames frames, ${ours_cpu} s CPU"
echo "ffmpeg:   $ffmpeg_frames frames, ${ffmpeg_cpu} s CPU"
status=0
awk -v a="$ours_frames" -v b="$ffmpeg_frames" -v c="$ours_cpu" -v d="$ffmpeg_cpu" 'BEGIN {
    fr = a / b; cr = c / d;
    printf "frames ratio %.3f (target >= 0.9): %s\n", fr, (fr >= 0.9 ? "ok" : "MISSED");
    printf "cpu ratio    %.3f (target <= 1.2): %s\n", cr, (cr <= 1.2 ? "ok" : "MISSED");
    exit (fr >= 0.9 && cr <= 1.2) ? 0 : 1 }' || status=1

# LeakSanitizer rather than valgrind: the FFmpeg build pulls in libraries whose start-up code
# uses instructions valgrind does not emulate.
echo "leak check: 100 encoder open/close cycles under LeakSanitizer"
if LSAN_OPTIONS=exitcode=3 "${tool}_lsan" cycles 100 "$work" >"$work/lsan.txt" 2>&1; then
    echo "leak check: ok (no leaks)"
else
    echo "leak check: FAILED"
    tail -n 40 "$work/lsan.txt"
    status=1
fi
exit $status
