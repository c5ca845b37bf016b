#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# In a Wayland session: from the key press (sway's binding Alt+Shift+3 running `snapvale --full`,
# pressed with wtype) to the public link: sway runs the command, which hands the capture to the
# running program, which takes the screen from the Screenshot portal, uploads it over loopback
# into the reference service and has the service make the link. Timed in turns with grim writing
# the same screen as PNG, in one run; prints both medians and their ratio.
# Runs itself inside scripts/with-wayland.sh when it is not in a sway session already.
#   SNAPVALE_BUILD_DIR     build folder (default build/ of the project)
#   SNAPVALE_BENCH_ROUNDS  rounds, one capture of each per round (default 7)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${SWAYSOCK:-}" ]; then
    exec bash "$root/scripts/with-wayland.sh" bash "$here/run.sh" "$@"
fi
build=${SNAPVALE_BUILD_DIR:-$root/build}
rounds=${SNAPVALE_BENCH_ROUNDS:-7}
service_bin=$build/server/nimbo-reference
program=$build/app/snapvale
for f in "$service_bin" "$program"; do
    [ -x "$f" ] || { echo "missing $f: build the project first" >&2; exit 2; }
done
for tool in grim wtype swaymsg python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
service_pid=
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then
        "$program" --quit >/dev/null 2>&1 || true
        for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
        kill "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
sql() {
    python3 - "$work/service/nimbo.sqlite" "$1" <<'PY'
import sqlite3, sys
try:
    print(sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone()[0])
except Exception:
    print(0)
PY
}

mkdir -p "$work/service" "$work/config/NimboNet" "$work/data" "$work/tmp" "$work/home"
"$service_bin" --data "$work/service" --port 0 --api-key snapvale-reference-key \
    --account "bench@example.com:bench:107374182400:1073741824" \
    >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do
    grep -qx ready "$work/service.out" 2>/dev/null && break
    sleep 0.1
done
grep -qx ready "$work/service.out" || { cat "$work/service.err" >&2; exit 1; }
port=$(sed -n 's/^port //p' "$work/service.out" | head -1)
cert=$(sed -n 's/^certificate //p' "$work/service.out" | head -1)
cat >"$work/config/NimboNet/Snapvale.conf" <<CONF
[options]
startAtLogin=false

[service]
mainHost=127.0.0.1:$port
uploadHost=127.0.0.1:$port
updateHost=127.0.0.1:$port
caCertificates=${cert:-$work/service/tls/cert.pem}
CONF
# The session's XDG_RUNTIME_DIR stays, so the command sway runs finds the running program.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data TMPDIR=$work/tmp
"$program" >"$work/program.out" 2>&1 &
program_pid=$!

# Not signed in, the program opens its window on the account page, focused, e-mail field ready.
focused_pid() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("focused") and "pid" in n:
        print(n["pid"]); return True
    return any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
walk(json.load(sys.stdin)) or print(0)'
}
for _ in $(seq 200); do
    [ "$(focused_pid)" = "$program_pid" ] && break
    sleep 0.1
done
[ "$(focused_pid)" = "$program_pid" ] || { echo "the program's window did not get the focus" >&2; exit 1; }
sleep 0.5
# One virtual keyboard for all of it: a client may miss the first key of a new keyboard, so
# the first one is a Shift that does nothing.
wtype -d 20 -k Shift_L -M ctrl -k a -m ctrl "bench@example.com" -k Return "bench" -k Return
for _ in $(seq 200); do
    [ "$(sql 'select count(*) from sessions')" -gt 0 ] && break
    sleep 0.1
done
[ "$(sql "select count(*) from sessions")" -gt 0 ] || { grim "${SNAPVALE_BENCH_SHOT:-/dev/null}" 2>/dev/null; echo "signing in failed" >&2; exit 1; }
sleep 1

swaymsg bindsym Mod1+Shift+3 exec "'$program' --full" >/dev/null

# Seconds from the key press until the service holds one more public link.
time_to_link() {
    local before start
    before=$(sql 'select count(*) from shares')
    start=$(now)
    wtype -M alt -M shift -k 3 -m shift -m alt
    for _ in $(seq 6000); do
        if [ "$(sql 'select count(*) from shares')" -gt "$before" ]; then
            awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f\n", a - b }'
            return 0
        fi
        sleep 0.005
    done
    echo "no link after 30 s" >&2
    return 1
}
time_grim() {
    local start
    start=$(now)
    grim "$work/grim.png"
    awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f\n", a - b }'
}

ours=()
theirs=()
time_to_link >/dev/null
time_grim >/dev/null
for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
        ours+=("$(time_to_link)")
        theirs+=("$(time_grim)")
    else
        theirs+=("$(time_grim)")
        ours+=("$(time_to_link)")
    fi
    printf "  round %d  hotkey %7.3f s   grim %7.3f s\n" "$round" "${ours[-1]}" "${theirs[-1]}"
    sleep 0.5
done
a=$(printf '%s\n' "${ours[@]}" | median)
b=$(printf '%s\n' "${theirs[@]}" | median)
awk -v a="$a" -v b="$b" -v n="$rounds" 'BEGIN {
    printf "Wayland hotkey to the public link vs grim writing the same screen as PNG, median of %d rounds\n", n
    printf "  snapvale: %7.3f s\n  grim:     %7.3f s\n  ratio snapvale/grim: %.2f\n", a, b, a / b
}'
