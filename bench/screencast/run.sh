#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screencast benchmark, run under a display (scripts/bench.sh): for each kind of file (FLV, MP4,
# WebM) records the whole 1920x1080 screen with moving blocks and noise for 20 seconds at a fixed 25
# frames per second with the recorder and with ffmpeg's x11grab at the same size and rate with
# the same encoders and settings, in turns over several rounds (the one that goes first changes
# every round), and compares delivered frames and CPU time, counting the X server's CPU time
# during each recording with that recording's program; the ratios are the medians of the rounds'
# ratios. Targets for each kind: at least 0.98 times ffmpeg's frames, at most 0.9 times its CPU
# time (X server included). Then prints the rate the recorder picks by itself (target: at least 20
# on an idle machine), and checks that a hundred encoder open/close cycles leak nothing.
#   SNAPVALE_BENCH_SECONDS   recording length (default 20)
#   SNAPVALE_BENCH_ROUNDS    recordings of each program for each kind, in turns (default 3)
#   SNAPVALE_BENCH_FORMATS   kinds to compare (default "flv mp4 webm")
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
tool=$build/bench/screencast/bench_screencast
seconds=${SNAPVALE_BENCH_SECONDS:-20}
rounds=${SNAPVALE_BENCH_ROUNDS:-3}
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

# One recording with the recorder: "frames cpu-seconds x-server-seconds bytes".
record_with_snapvale() { # format
    local x0 x1 cpu
    x0=$(xcpu)
    "$tool" record "$seconds" "$work/snapvale.$1" 25 >"$work/snapvale.txt" 2>/dev/null
    x1=$(xcpu)
    cpu=$(sed -n 's/^cpu=//p' "$work/snapvale.txt")
    echo "$(frames "$work/snapvale.$1") $cpu $(awk -v a="$x0" -v b="$x1" 'BEGIN { printf "%.2f", b - a }')" \
        "$(stat -c %s "$work/snapvale.$1")"
    rm -f "$work/snapvale.$1"
}

# The same with ffmpeg, at the size the recorder recorded.
record_with_ffmpeg() { # format
    local x0 x1 cpu
    TIMEFORMAT='%U %S'
    x0=$(xcpu)
    # shellcheck disable=SC2046
    { time ffmpeg -nostdin -v error -f x11grab -framerate 25 -video_size "$size" \
        -i "$DISPLAY+0,0" -t "$seconds" $(ffmpeg_codec "$1") -pix_fmt yuv420p \
        -y "$work/ffmpeg.$1" ; } 2>"$work/ffmpeg.time"
    x1=$(xcpu)
    cpu=$(tail -n 1 "$work/ffmpeg.time" | awk '{print $1 + $2}')
    echo "$(frames "$work/ffmpeg.$1") $cpu $(awk -v a="$x0" -v b="$x1" 'BEGIN { printf "%.2f", b - a }')" \
        "$(stat -c %s "$work/ffmpeg.$1")"
    rm -f "$work/ffmpeg.$1"
}

# The median over the rounds of the recorder's value against ffmpeg's, a value being the sum of
# the named columns of its line in the results (3 4: its CPU and the X server's).
round_ratio() {
    awk -v columns="$*" 'BEGIN { k = split(columns, c, " ") }
        { v = 0; for (i = 1; i <= k; i++) v += $c[i] }
        $1 == "snapvale" { a[++n] = v } $1 == "ffmpeg" { b[++m] = v }
        END { for (i = 1; i <= n; i++) print a[i] / b[i] }' "$work/results" | median
}

median() { sort -g | awk -v OFMT='%.10g' '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
size=
for format in $formats; do
    : >"$work/results"
    for round in $(seq "$rounds"); do
        # The recorder goes first in odd rounds, ffmpeg in even ones; ffmpeg needs the size the
        # recorder found, so the very first recording is always the recorder's.
        order="snapvale ffmpeg"
        if [ $((round % 2)) -eq 0 ] && [ -n "$size" ]; then order="ffmpeg snapvale"; fi
        for who in $order; do
            read -r f c x b < <(record_with_$who "$format")
            [ "$who" = snapvale ] && size=$(sed -n 's/^size=//p' "$work/snapvale.txt")
            echo "$who $f $c $x $b" >>"$work/results"
            echo "  round $round $who: $f frames, $c s CPU, X server $x s, $b bytes"
        done
    done
    pick() { awk -v w="$1" -v c="$2" '$1 == w { print $c }' "$work/results" | median; }
    echo "== $format: size $size at 25 frames per second for $seconds s, median of $rounds rounds"
    echo "snapvale: $(pick snapvale 2) frames, $(pick snapvale 3) s CPU, X server $(pick snapvale 4) s," \
        "$(pick snapvale 5) bytes"
    echo "ffmpeg:   $(pick ffmpeg 2) frames, $(pick ffmpeg 3) s CPU, X server $(pick ffmpeg 4) s," \
        "$(pick ffmpeg 5) bytes"
    fr=$(round_ratio 2)
    cr=$(round_ratio 3)
    crx=$(round_ratio 3 4)
    awk -v fr="$fr" -v cr="$cr" -v crx="$crx" -v f="$format" 'BEGIN {
        printf "%s frames ratio %.3f (target >= 0.98): %s\n", f, fr, (fr >= 0.98 ? "ok" : "MISSED");
        printf "%s cpu ratio, processes only %.3f\n", f, cr;
        printf "%s cpu ratio, X server included %.3f (target <= 0.9): %s\n", f, crx, (crx <= 0.9 ? "ok" : "MISSED");
        exit (fr >= 0.98 && crx <= 0.9) ? 0 : 1 }' || status=1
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
