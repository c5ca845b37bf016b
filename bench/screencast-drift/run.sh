#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sound and picture drift of a long screencast, run under a display (scripts/bench.sh): a black
# full-screen window turns white for 200 ms every 5 seconds while a beep plays into the desktop's
# sound output at the same moments, both on the one clock of this machine. The recorder records
# the whole screen at 25 frames per second into MP4 with the desktop's sound; then ffmpeg does the
# same with x11grab and its PulseAudio input, x264 and AAC. In each file every flash is paired
# with its beep; the drift is how far that distance moves from the first minute to the last.
# Target for the recorder: at most 100 ms over 10 minutes. A private PulseAudio server with an
# output that plays into nothing carries the sound; the user's own sound setup is not touched.
#   SNAPVALE_BENCH_DRIFT_SECONDS   recording length (default 600)
#   SNAPVALE_BENCH_DRIFT_ANCHOR    0 skips the ffmpeg recording (default 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
tool=$build/bench/screencast/bench_screencast
seconds=${SNAPVALE_BENCH_DRIFT_SECONDS:-600}
anchor=${SNAPVALE_BENCH_DRIFT_ANCHOR:-1}
: "${DISPLAY:?run under a display, e.g. scripts/bench.sh screencast-drift}"
[ -x "$tool" ] || { echo "build bench_screencast first" >&2; exit 1; }

work=$(mktemp -d)
server=
flasher=
cleanup() {
    [ -n "$flasher" ] && kill "$flasher" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The sound server: its own socket and state, a null output "speakers" as the default.
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/run/native
load-module module-null-sink sink_name=speakers
set-default-sink speakers
PA
HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse \
    PULSE_STATE_PATH=$work/state pulseaudio -n -F "$work/server.pa" --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes --log-target=stderr \
    >"$work/pulse.log" 2>&1 &
server=$!
export PULSE_SERVER=unix:$work/run/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "the sound server did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }

# Beeps of 200 ms at 1 kHz every 5 seconds from the first sample, a little longer than the
# flashing lasts.
length=$((seconds + 10))
ffmpeg -nostdin -v error -f lavfi \
    -i "aevalsrc=if(lt(mod(t\,5)\,0.2)\,0.5*sin(2*PI*1000*t)\,0):s=48000:d=$length" \
    -c:a pcm_s16le -y "$work/beeps.wav"

# Starts the flashing and its sound; returns once both run.
start_flashing() {
    "$tool" flash "$length" "$work/beeps.wav" >"$work/flash.txt" 2>"$work/flash.log" &
    flasher=$!
    for _ in $(seq 100); do grep -q flashing "$work/flash.txt" && return 0; sleep 0.1; done
    echo "the flashing window did not start" >&2
    cat "$work/flash.log" >&2
    exit 1
}
stop_flashing() {
    kill "$flasher" 2>/dev/null || true
    wait "$flasher" 2>/dev/null || true
    flasher=
    pactl list short sink-inputs | cut -f1 | xargs -r -n1 pactl kill-sink-input 2>/dev/null || true
}

# Pairs every flash in the picture with the beep nearest to it and prints the distances' drift.
analyse() {
    local file=$1 name=$2
    ffprobe -v error -f lavfi -i "movie=$file,signalstats" \
        -show_entries frame=best_effort_timestamp_time:frame_tags=lavfi.signalstats.YAVG \
        -of csv=p=0 >"$work/$name.luma"
    ffmpeg -nostdin -i "$file" -map 0:a:0 -af silencedetect=noise=-30dB:d=0.5 -f null - 2>&1 |
        sed -n 's/.*silence_end: \([0-9.]*\).*/\1/p' >"$work/$name.beeps"
    python3 - "$work/$name.luma" "$work/$name.beeps" "$name" <<'PY'
import sys
frames = []
for line in open(sys.argv[1]):
    parts = line.strip().split(",")
    if len(parts) >= 2 and parts[0] and parts[1]:
        frames.append((float(parts[0]), float(parts[1])))
flashes = [t for (p, (t, y)) in zip([(0, 0)] + frames, frames) if y > 128 and p[1] <= 128]
beeps = [float(x) for x in open(sys.argv[2]) if x.strip()]
pairs = []
for f in flashes:
    if not beeps:
        break
    b = min(beeps, key=lambda x: abs(x - f))
    if abs(b - f) < 1.5:
        pairs.append((f, f - b))
name = sys.argv[3]
if len(pairs) < 3:
    print(f"{name}: only {len(pairs)} flashes paired with beeps ({len(flashes)} flashes, {len(beeps)} beeps)")
    print(f"{name} drift nan")
    sys.exit(0)
# The medians of the first and the last few, so that one frame's rounding does not count.
k = max(1, min(6, len(pairs) // 3))
first = sorted(o for _, o in pairs[:k])
last = sorted(o for _, o in pairs[-k:])
median = lambda v: (v[len(v) // 2] + v[(len(v) - 1) // 2]) / 2
start, end = median(first), median(last)
span = pairs[-1][0] - pairs[0][0]
offsets = [o for _, o in pairs]
print(f"{name}: {len(pairs)} flashes paired over {span:.0f} s; picture after sound by "
      f"{start * 1000:.0f} ms at the start, {end * 1000:.0f} ms at the end "
      f"(range {min(offsets) * 1000:.0f} to {max(offsets) * 1000:.0f} ms)")
print(f"{name} drift {abs(end - start) * 1000:.1f}")
PY
}

size=$(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*x[0-9]*\) .*/\1/p' | head -n 1)
echo "== drift: ${size} at 25 frames per second for $seconds s, desktop sound"

start_flashing
"$tool" listen "$seconds" "$work/snapvale.mp4" >"$work/listen.txt" 2>"$work/listen.log" || {
    echo "the recorder failed" >&2
    tail -n 20 "$work/listen.log" >&2
    exit 1
}
stop_flashing
analyse "$work/snapvale.mp4" snapvale | tee "$work/snapvale.result" | grep -v ' drift '
ours=$(sed -n 's/^snapvale drift //p' "$work/snapvale.result")
rm -f "$work/snapvale.mp4"

theirs=
if [ "$anchor" != 0 ]; then
    start_flashing
    ffmpeg -nostdin -v error -f x11grab -framerate 25 -video_size "$size" -i "$DISPLAY+0,0" \
        -f pulse -i speakers.monitor -t "$seconds" -c:v libx264 -preset veryfast \
        -tune zerolatency -crf 23 -g 50 -threads 2 -pix_fmt yuv420p -c:a aac -b:a 128k \
        -y "$work/ffmpeg.mp4"
    stop_flashing
    analyse "$work/ffmpeg.mp4" ffmpeg | tee "$work/ffmpeg.result" | grep -v ' drift '
    theirs=$(sed -n 's/^ffmpeg drift //p' "$work/ffmpeg.result")
fi

awk -v a="$ours" -v b="$theirs" -v s="$seconds" 'BEGIN {
    if (a == "nan" || a == "") { print "drift: not measured: MISSED"; exit 1 }
    limit = 100;
    printf "snapvale drift %.1f ms over %d s (target <= %.0f ms): %s\n", a, s, limit, (a <= limit ? "ok" : "MISSED");
    if (b != "" && b != "nan") printf "ffmpeg drift %.1f ms; ratio %.2f\n", b, (b > 0 ? a / b : 0);
    exit (a <= limit) ? 0 : 1 }'
