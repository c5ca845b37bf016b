# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the benchmarks that time a capture from the user's command to the link on the
# clipboard (sourced, not run). Inside a private desktop (scripts/with-display.sh) it starts the
# reference service over loopback and the built program with a home of its own, signs in through
# the preferences window as a user does, and times both the program and `scrot` writing the same
# screen as PNG, in turns.
#   SNAPVALE_BUILD_DIR     build folder (default build/ of the project)
#   SNAPVALE_BENCH_ROUNDS  rounds, one capture of each per round (default 7)

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
rounds=${SNAPVALE_BENCH_ROUNDS:-7}
service_bin=$build/server/nimbo-reference
program=$build/app/snapvale
for f in "$service_bin" "$program"; do
    [ -x "$f" ] || { echo "missing $f: build the project first" >&2; exit 2; }
done
for tool in scrot xdotool xclip convert display python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 2; }
done
[ -n "${DISPLAY:-}" ] || { echo "run it through scripts/bench.sh (a private display)" >&2; exit 2; }

work=$(mktemp -d)
service_pid=
program_pid=
background_pid=
session_cleanup() {
    if [ -n "$program_pid" ]; then
        XDG_RUNTIME_DIR=$work/runtime "$program" --quit >/dev/null 2>&1 || true
        sleep 1
        kill "$program_pid" 2>/dev/null || true
    fi
    for pid in $background_pid $service_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap session_cleanup EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A busy desktop picture, so that both sides compress more than a black screen.
session_background() {
    local size
    size=$(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')
    convert -size "$size" -seed 7 plasma:fractal -blur 0x1 "$work/background.png"
    display -window root "$work/background.png" &
    background_pid=$!
    sleep 1
}

# Starts the service and the program, and signs in. $1: extra "key=value" lines for [options].
session_start() {
    local extra=${1:-}
    mkdir -p "$work/service" "$work/config/NimboNet" "$work/data" "$work/runtime" "$work/tmp" \
        "$work/home"
    chmod 700 "$work/runtime"
    "$service_bin" --data "$work/service" --port 0 --api-key snapvale-reference-key \
        --account "bench@example.com:bench:107374182400:1073741824" \
        >"$work/service.out" 2>"$work/service.err" &
    service_pid=$!
    for _ in $(seq 100); do
        grep -qx ready "$work/service.out" 2>/dev/null && break
        sleep 0.1
    done
    grep -qx ready "$work/service.out" || { cat "$work/service.err" >&2; exit 1; }
    local port cert
    port=$(sed -n 's/^port //p' "$work/service.out" | head -1)
    cert=$(sed -n 's/^certificate //p' "$work/service.out" | head -1)
    cat >"$work/config/NimboNet/Snapvale.conf" <<CONF
[options]
startAtLogin=false
$extra

[service]
mainHost=127.0.0.1:$port
uploadHost=127.0.0.1:$port
updateHost=127.0.0.1:$port
caCertificates=${cert:-$work/service/tls/cert.pem}
CONF
    # The captures are saved on the desktop folder before they travel: a home of its own.
    export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
        XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
    "$program" >"$work/program.out" 2>&1 &
    program_pid=$!

    # Not signed in, the program opens its window on the account page, the e-mail field ready.
    local window=
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the program showed no window" >&2; exit 1; }
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    sleep 0.5
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "bench@example.com"
    xdotool key Return
    xdotool type --delay 20 "bench"
    xdotool key Return
    for _ in $(seq 200); do
        [ "$(session_count)" -gt 0 ] && break
        sleep 0.1
    done
    [ "$(session_count)" -gt 0 ] || { echo "signing in through the window failed" >&2; exit 1; }
    sleep 1
}

session_count() {
    python3 - "$work/service/nimbo.sqlite" <<'PY'
import sqlite3, sys
try:
    print(sqlite3.connect(sys.argv[1]).execute("select count(*) from sessions").fetchone()[0])
except Exception:
    print(0)
PY
}

clipboard() { xclip -selection clipboard -o 2>/dev/null || true; }

# Runs the command in "$@" and prints the seconds until a new link is on the clipboard.
time_to_link() {
    local before start link
    before=$(clipboard)
    start=$(now)
    "$@"
    for _ in $(seq 6000); do
        link=$(clipboard)
        if [ "$link" != "$before" ] && [[ "$link" == http*://* ]]; then
            awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f\n", a - b }'
            return 0
        fi
        sleep 0.005
    done
    echo "no link on the clipboard after 30 s" >&2
    return 1
}

time_scrot() {
    local start
    start=$(now)
    scrot -o "$work/scrot.png"
    awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f\n", a - b }'
}

# $1: what the program's side is called; the rest: the command that starts one capture.
session_compare() {
    local label=$1
    shift
    local ours=() theirs=() t
    # One capture of each first: the service's and the program's first runs warm caches.
    time_to_link "$@" >/dev/null
    time_scrot >/dev/null
    for round in $(seq "$rounds"); do
        if [ $((round % 2)) -eq 1 ]; then
            t=$(time_to_link "$@") || exit 1
            ours+=("$t")
            theirs+=("$(time_scrot)")
        else
            theirs+=("$(time_scrot)")
            t=$(time_to_link "$@") || exit 1
            ours+=("$t")
        fi
        printf "  round %d  %s %7.3f s   scrot %7.3f s\n" "$round" "$label" "${ours[-1]}" \
            "${theirs[-1]}"
        sleep 0.5
    done
    local a b
    a=$(printf '%s\n' "${ours[@]}" | median)
    b=$(printf '%s\n' "${theirs[@]}" | median)
    awk -v a="$a" -v b="$b" -v l="$label" -v n="$rounds" -v size="$(identify -format %wx%h "$work/scrot.png")" 'BEGIN {
        r = a / b
        printf "%s to the link on the clipboard vs scrot writing the %s screen as PNG, median of %d rounds\n", l, size, n
        printf "  snapvale: %7.3f s\n  scrot:    %7.3f s\n", a, b
        printf "  ratio snapvale/scrot: %.2f (target <= 1.50) %s\n", r, (r <= 1.5 ? "met" : "MISSED")
        exit r <= 1.5 ? 0 : 1
    }'
}
