#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screencast benchmark, run under a display (scripts/bench.sh): for each kind of file (FLV, MP4,
# WebM) records the whole 1920x1080 screen with moving blocks and noise for 20 seconds at a fixed 25
# frames per second with the recorder, then with ffmpeg's x11grab at the same size and rate with
# the same encoders and settings, and compares delivered frames and CPU time, counting the X
# server's CPU time during each recording with the recorder's. Targets for each kind: at least
# 0.98 times ffmpeg's frames, at most 0.9 times its CPU time (X server included). Then prints the
# rate the recorder picks by itself (target: at least 20 on an idle machine), and checks that a
# hundred encoder open/close cycles leak nothing.
#   SNAPVALE_BENCH_SECONDS   recording length (default 20)
#   SNAPVALE_BENCH_FORMATS   kinds to compare (default "flv mp4 webm")
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
tool=$build/bench/screencast/bench_screencast
seconds=${SNAPVALE_BENCH_SECONDS:-20}
formats=${SNAPVALE_BENCH_FORMATS:-flv mp4 webm}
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

# The X server's CPU seconds so far: the server scripts/with-display.sh started, or the one named
# by its lock file.
xserver=${SNAPVALE_X_SERVER_PID:-}
if [ -z "$xserver" ]; then
    xserver=$(tr -dc 0-9 <"/tmp/.X${DISPLAY#*:}-lock" 2>/dev/null || true)
    xserver=${xserver%%.*}
fi
ticks=$(getconf CLK_TCK)
xcpu() {
    if [ -n "$xserver" ] && [ -r "/proc/$xserver/stat" ]; then
        awk -v t="$ticks" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$xserver/stat"
    else
        echo 0
    fi
}

# ffmpeg's options for the encoders and settings the recorder uses for each kind
# (capture/ScreencastFormat.cpp); x264 and libvpx on two threads in both.
ffmpeg_codec() {
    case $1 in
    flv) echo "-c:v flv1 -b:v 1000k -g 20" ;;
    mp4) echo "-c:v libx264 -preset veryfast -tune zerolatency -crf 23 -g 50 -threads 2
               -movflags frag_keyframe+empty_moov+default_base_moof" ;;
    webm) echo "-c:v libvpx -deadline realtime -cpu-used -8 -lag-in-frames 0 -auto-alt-ref 0
                -crf 10 -b:v 2500k -g 50 -threads 2" ;;
    esac
}

"$tool" autorate "$work/auto.flv" >"$work/auto.txt" 2>/dev/null
auto_rate=$(sed -n 's/^autorate=//p' "$work/auto.txt")
[ -n "$xserver" ] || echo "warning: the X server's process was not found; its CPU is not counted"

status=0
for format in $formats; do
    x0=$(xcpu)
    "$tool" record "$seconds" "$work/snapvale.$format" 25 >"$work/snapvale.txt" 2>/dev/null
    x1=$(xcpu)
    ours_cpu=$(sed -n 's/^cpu=//p' "$work/snapvale.txt")
    size=$(sed -n 's/^size=//p' "$work/snapvale.txt")
    ours_frames=$(frames "$work/snapvale.$format")

    TIMEFORMAT='%U %S'
    x2=$(xcpu)
    # shellcheck disable=SC2046
    { time ffmpeg -nostdin -v error -f x11grab -framerate 25 -video_size "$size" \
        -i "$DISPLAY+0,0" -t "$seconds" $(ffmpeg_codec "$format") -pix_fmt yuv420p \
        -y "$work/ffmpeg.$format" ; } 2>"$work/ffmpeg.time"
    x3=$(xcpu)
    ffmpeg_cpu=$(tail -n 1 "$work/ffmpeg.time" | awk '{print $1 + $2}')
    ffmpeg_frames=$(frames "$work/ffmpeg.$format")

    ours_x=$(awk -v a="$x0" -v b="$x1" 'BEGIN { printf "%.2f", b - a }')
    ffmpeg_x=$(awk -v a="$x2" -v b="$x3" 'BEGIN { printf "%.2f", b - a }')
    echo "== $format: size $size at 25 frames per second for $seconds s"
    echo "snapvale: $ours_frames frames, ${ours_cpu} s CPU, X server ${ours_x} s," \
        "$(stat -c %s "$work/snapvale.$format") bytes"
    echo "ffmpeg:   $ffmpeg_frames frames, ${ffmpeg_cpu} s CPU, X server ${ffmpeg_x} s," \
        "$(stat -c %s "$work/ffmpeg.$format") bytes"
    awk -v a="$ours_frames" -v b="$ffmpeg_frames" -v c="$ours_cpu" -v d="$ffmpeg_cpu" \
        -v cx="$ours_x" -v dx="$ffmpeg_x" -v f="$format" 'BEGIN {
        fr = a / b; cr = c / d; crx = (c + cx) / (d + dx);
        printf "%s frames ratio %.3f (target >= 0.98): %s\n", f, fr, (fr >= 0.98 ? "ok" : "MISSED");
        printf "%s cpu ratio, processes only %.3f\n", f, cr;
        printf "%s cpu ratio, X server included %.3f (target <= 0.9): %s\n", f, crx, (crx <= 0.9 ? "ok" : "MISSED");
        exit (fr >= 0.98 && crx <= 0.9) ? 0 : 1 }' || status=1
    rm -f "$work/snapvale.$format" "$work/ffmpeg.$format"
done
awk -v auto="$auto_rate" 'BEGIN {
    printf "automatic rate %d frames per second (target >= 20 on an idle machine): %s\n", auto, (auto >= 20 ? "ok" : "MISSED") }'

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
