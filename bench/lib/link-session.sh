# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the benchmarks that time a capture from the user's command to the link on the
# clipboard (sourced, not run). Inside a private desktop (scripts/with-display.sh) it starts the
# reference service over loopback and the built program with a home of its own, signs in through
# the preferences window as a user does, and times the program against what a user would script
# instead: `scrot` writes the screen as PNG, `curl -F` uploads it over HTTPS into the same
# service, a second curl asks for the share link and `xclip` puts it on the clipboard. Both are
# timed the same way, from the command to the new link on the clipboard, in alternating turns.
#   SNAPVALE_BUILD_DIR       build folder (default build/ of the project)
#   SNAPVALE_BENCH_ROUNDS    rounds, one capture of each per round (default 7)
#   SNAPVALE_BENCH_RATE_KBIT uploads limited to this rate by the service (e.g. 20000 for
#                            20 Mbit/s); the target is then the slower-link one

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
rounds=${SNAPVALE_BENCH_ROUNDS:-7}
service_bin=$build/server/nimbo-reference
program=$build/app/snapvale
for f in "$service_bin" "$program"; do
    [ -x "$f" ] || { echo "missing $f: build the project first" >&2; exit 2; }
done
for tool in scrot xdotool xclip convert display python3 curl; do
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
    local rate=()
    [ -n "${SNAPVALE_BENCH_RATE_KBIT:-}" ] && rate=(--upload-rate "$SNAPVALE_BENCH_RATE_KBIT")
    "$service_bin" --data "$work/service" --port 0 --api-key snapvale-reference-key \
        --account "bench@example.com:bench:107374182400:1073741824" "${rate[@]}" \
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
delete_file=false
lastUserName=bench@example.com
$extra

[service]
mainHost=127.0.0.1:$port
uploadHost=127.0.0.1:$port
updateHost=127.0.0.1:$port
caCertificates=${cert:-$work/service/tls/cert.pem}
CONF
    # The captures are saved on the desktop folder before they travel: a home of its own. They
    # are kept after the upload (deleting one is a single unlink), so that their size can be
    # reported. The options belong to the account last signed in: signing in as another one
    # starts from the defaults, which would delete them.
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
    # The e-mail is filled in from the options: the password field has the focus.
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "bench"
    xdotool key Return
    for _ in $(seq 200); do
        [ "$(session_count)" -gt 0 ] && break
        sleep 0.1
    done
    [ "$(session_count)" -gt 0 ] || { echo "signing in through the window failed" >&2; exit 1; }
    script_sign_in "$port" "${cert:-$work/service/tls/cert.pem}"
    sleep 1
}

# The user's script keeps a session of its own, signed in once beforehand.
script_sign_in() {
    script_base=https://127.0.0.1:$1
    script_cert=$2
    local digest
    digest=$(printf '%s%s' bench@example.com bench | md5sum | cut -d' ' -f1)
    script_token=$(curl -s --cacert "$script_cert" "$script_base/api/1.0/xml" --data-binary \
        "<request><api_key>snapvale-reference-key</api_key><action>authorization</action><login>bench@example.com</login><password>$digest</password><method>md5</method></request>" |
        sed -n 's:.*<auth_token>\([^<]*\)</auth_token>.*:\1:p')
    [ -n "$script_token" ] || { echo "the script's sign-in failed" >&2; exit 1; }
}

# The script's steps after its capture: uploads $1 (of MIME type $2) with its own session, asks
# for the share link and puts it on the clipboard. Each curl runs behind ${script_timer[@]}, empty
# unless a benchmark wants the script's CPU time (e.g. /usr/bin/time -a -o FILE -f "%U %S").
script_timer=()
script_upload_and_link() {
    local id name
    id=$("${script_timer[@]}" curl -sS --cacert "$script_cert" -F action=file_upload \
        -F "sfile=@$1;type=$2" \
        "$script_base/api/1.0/upload/$script_token/0" | sed -n 's:.*<file [^>]*id="\([0-9]*\)".*:\1:p')
    [ -n "$id" ] || { echo "the script's upload failed" >&2; return 1; }
    name=$("${script_timer[@]}" curl -sS --cacert "$script_cert" \
        "$script_base/api/1.0/rest?action=public_share&api_key=snapvale-reference-key&auth_token=$script_token&target=file&target_id=$id" |
        sed -n 's:.*<public_name>\([^<]*\)</public_name>.*:\1:p')
    printf "%s" "$script_base/shared/$name" | xclip -selection clipboard >/dev/null 2>&1
}

# What a user would bind to a key instead: capture, upload, share, link on the clipboard.
user_script() {
    scrot -o "$work/scrot.png"
    script_upload_and_link "$work/scrot.png" image/png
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

# Runs the command in "$@" and prints the seconds until a new link is on the clipboard. The clock
# is bash's own $EPOCHREALTIME, read without starting a process (a `date` would add milliseconds
# of its own to a command that itself takes a few); "," is its decimal mark in some locales.
time_to_link() {
    local before start end link
    before=$(clipboard)
    start=${EPOCHREALTIME/,/.}
    "$@"
    end=${EPOCHREALTIME/,/.}
    # How long the command itself took: for `snapvale --full`, the hand-over to the instance.
    awk -v a="$end" -v b="$start" 'BEGIN { printf "%.4f\n", a - b }' >"$work/command-seconds"
    for _ in $(seq 6000); do
        link=$(clipboard)
        if [ "$link" != "$before" ] && [[ "$link" == http*://* ]]; then
            end=${EPOCHREALTIME/,/.}
            awk -v a="$end" -v b="$start" 'BEGIN { printf "%.3f\n", a - b }'
            return 0
        fi
        sleep 0.005
    done
    echo "no link on the clipboard after 30 s" >&2
    return 1
}

# The newest capture the program saved (on the desktop, or in its private folder).
newest_capture() {
    find "$work/home" "$work/tmp" -name '*.png' -printf '%T@ %p\n' 2>/dev/null | sort -g |
        tail -1 | cut -d' ' -f2-
}

# $1: what the program's side is called; $2: the target ratio; the rest: the command that starts
# one capture.
session_compare() {
    local label=$1 target=$2
    shift 2
    local ours=() theirs=() commands=() t
    # One capture of each first: the service's and the program's first runs warm caches.
    time_to_link "$@" >/dev/null
    time_to_link user_script >/dev/null
    for round in $(seq "$rounds"); do
        if [ $((round % 2)) -eq 1 ]; then
            t=$(time_to_link "$@") || exit 1
            ours+=("$t")
            commands+=("$(cat "$work/command-seconds")")
            t=$(time_to_link user_script) || exit 1
            theirs+=("$t")
        else
            t=$(time_to_link user_script) || exit 1
            theirs+=("$t")
            t=$(time_to_link "$@") || exit 1
            ours+=("$t")
            commands+=("$(cat "$work/command-seconds")")
        fi
        printf "  round %d  %s %7.3f s   script %7.3f s\n" "$round" "$label" "${ours[-1]}" \
            "${theirs[-1]}"
        sleep 0.5
    done
    local a b c ours_size theirs_size
    a=$(printf '%s\n' "${ours[@]}" | median)
    c=$(printf '%s\n' "${commands[@]}" | median)
    b=$(printf '%s\n' "${theirs[@]}" | median)
    ours_size=$(stat -c %s "$(newest_capture)" 2>/dev/null || echo 0)
    theirs_size=$(stat -c %s "$work/scrot.png")
    awk -v a="$a" -v b="$b" -v l="$label" -v n="$rounds" -v t="$target" \
        -v rate="${SNAPVALE_BENCH_RATE_KBIT:-}" -v os="$ours_size" -v ts="$theirs_size" -v c="$c" \
        -v size="$(identify -format %wx%h "$work/scrot.png")" 'BEGIN {
        r = a / b
        printf "%s to the link on the clipboard vs scrot + curl -F + share + xclip, %s screen, median of %d rounds%s\n", l, size, n, (rate != "" ? sprintf(", uploads limited to %d kbit/s", rate) : ", loopback")
        printf "  snapvale: %7.3f s (its command returned after %.1f ms)\n  script:   %7.3f s\n", a, c * 1000, b
        printf "  PNG size: snapvale %d bytes, scrot %d bytes (%.2f)\n", os, ts, (ts > 0 ? os / ts : 0)
        printf "  ratio snapvale/script: %.2f (target <= %.2f) %s\n", r, t, (r <= t ? "met" : "MISSED")
        exit r <= t ? 0 : 1
    }'
}
