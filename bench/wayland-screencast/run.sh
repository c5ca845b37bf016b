#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# In a Wayland session: a 1920x1080 recording at a fixed 25 frames per second for 20 seconds
# from a PipeWire screencast node with moving content (GStreamer's test source at 25 frames per
# second, handed out by the stand-in ScreenCast portal of the tests), into an MP4 file with x264,
# by the recorder (through the portal, PipeWire, its region cut and its encoder), then by
# `gst-launch-1.0 pipewiresrc ! videoconvert ! x264enc` reading such a node with the same codec
# and settings (veryfast, zerolatency, constant quality 23, a key frame every 50, two
# threads). Prints both frame counts and CPU times and their ratios.
# Runs itself inside scripts/with-wayland.sh when it is not in a sway session already.
#   SNAPVALE_BUILD_DIR       build folder (default build/ of the project)
#   SNAPVALE_BENCH_SECONDS   recording length (default 20)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${SWAYSOCK:-}" ]; then
    exec bash "$root/scripts/with-wayland.sh" bash "$here/run.sh" "$@"
fi
build=${SNAPVALE_BUILD_DIR:-$root/build}
seconds=${SNAPVALE_BENCH_SECONDS:-20}
tool=$build/bench/screencast/bench_screencast
[ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 2; }
for t in gst-launch-1.0 pw-dump ffprobe python3; do
    command -v "$t" >/dev/null || { echo "$t is not installed (scripts/setup.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
producer=
portal=
cleanup() {
    [ -n "$producer" ] && kill "$producer" 2>/dev/null || true
    [ -n "$portal" ] && kill "$portal" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/portal"
python3 "$root/tests/wayland/screencast_portal.py" --name org.snapvale.bench.ScreenCastPortal \
    --dir "$work/portal" >"$work/portal.log" 2>&1 &
portal=$!

# A fresh node for each reader: GStreamer's PipeWire sink (0.3.65) does not always take a
# second reader after the first one left.
node=
start_producer() { # name
    local name=$1
    echo "$name" >"$work/portal/node"
    gst-launch-1.0 -q videotestsrc is-live=true pattern=ball ! \
        video/x-raw,format=BGRx,width=1920,height=1080,framerate=25/1 ! \
        pipewiresink mode=provide \
        "stream-properties=props,node.name=$name,media.class=Video/Source" \
        >"$work/producer.log" 2>&1 &
    producer=$!
    node=
    for _ in $(seq 150); do
        node=$(pw-dump 2>/dev/null | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    if ((o.get("info") or {}).get("props") or {}).get("node.name") == sys.argv[1]:
        print(o["id"])' "$name" || true)
        [ -n "$node" ] && [ -f "$work/portal/ready" ] && return 0
        sleep 0.2
    done
    echo "the test node did not appear" >&2
    cat "$work/producer.log" >&2
    exit 1
}
stop_producer() {
    kill "$producer" 2>/dev/null || true
    wait "$producer" 2>/dev/null || true
    producer=
}

# Decoded frames, the same way for both files (GStreamer's is a bare H.264 stream).
frames() {
    ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -f framecrc - | grep -c '^0,' || true
}

start_producer snapvale-bench-gstreamer
TIMEFORMAT='%U %S'
# The reader copies each buffer (the producer reuses it while x264 still holds the frame) and
# stamps it on arrival: the node's own stamps leave mp4mux and x264 with one frame, so the bare
# H.264 stream is written.
# A reader that gets no link (seen now and then) would wait for ever.
{ time timeout $((seconds * 3 + 30)) gst-launch-1.0 -q pipewiresrc \
    target-object=snapvale-bench-gstreamer always-copy=true do-timestamp=true \
    num-buffers=$((seconds * 25)) ! videoconvert ! video/x-raw,format=I420 ! \
    x264enc speed-preset=veryfast tune=zerolatency pass=quant quantizer=23 key-int-max=50 \
    threads=2 ! video/x-h264,stream-format=byte-stream ! filesink location="$work/gst.h264" ; } \
    2>"$work/gst.time" || echo "gstreamer: its reader got no frames in time" >&2
gst_cpu=$(tail -n 1 "$work/gst.time" | awk '{print $1 + $2}')
gst_frames=$(frames "$work/gst.h264")
stop_producer

start_producer snapvale-bench-recorder
SNAPVALE_SCREENCAST_PORTAL=org.snapvale.bench.ScreenCastPortal \
    "$tool" record "$seconds" "$work/snapvale.mp4" 25 >"$work/snapvale.txt" 2>"$work/snapvale.err"
ours_cpu=$(sed -n 's/^cpu=//p' "$work/snapvale.txt")
ours_frames=$(frames "$work/snapvale.mp4")
stop_producer

echo "== 1920x1080 at 25 frames per second for $seconds s from a PipeWire node"
echo "snapvale: $ours_frames frames, ${ours_cpu} s CPU"
echo "gstreamer: $gst_frames frames, ${gst_cpu} s CPU"
awk -v a="$ours_frames" -v b="$gst_frames" -v c="$ours_cpu" -v d="$gst_cpu" 'BEGIN {
    printf "frames ratio %.3f\n", a / b; printf "cpu ratio %.3f\n", c / d }'
