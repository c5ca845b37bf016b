#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what running needs, builds the program, its annotate command and companion library,
# starts the reference service on the loopback address with a demo account (demo@example.com,
# password "demo") and runs the program against it. Extra arguments go to the program, so a
# second run while the first one is up hands them to the running program (for example
# `scripts/run.sh --region`).
#
# The demo keeps to its own folder, $SNAPVALE_SERVICE_DATA (default
# ~/.local/share/snapvale-reference): the service's data and log, and the program's settings and
# session (the settings file of an installed Snapvale is left alone). The service stops when the
# program ends. Without a graphical session the program runs on a private virtual screen, and
# the script says how to look at it.
#   SNAPVALE_PORT   the service's port (default 8443)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
data=${SNAPVALE_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/snapvale-reference}
port=${SNAPVALE_PORT:-8443}
# The program's default API key; its default hosts name 127.0.0.1:8443.
api_key=snapvale-reference-key
service_bin=$build/server/nimbo-reference
program=$build/app/snapvale
pidfile=$data/service.pid

# The program's own settings for the demo, apart from the user's real ones.
client=$data/client
export XDG_CONFIG_HOME=$client/config
export XDG_DATA_HOME=$client/data

service_running() {
    local pid
    pid=$(cat "$pidfile" 2>/dev/null) || return 1
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null &&
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$service_bin")" ]
}

port_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

if service_running; then
    echo "run: the demo is already running (service pid $(cat "$pidfile"));" \
         "this launch is handed to the running program."
    exec "$program" "$@"
fi

bash "$root/scripts/setup.sh" run
echo "run: building into $build (the first build takes several minutes)"
build_log=$(mktemp)
if ! bash "$root/scripts/build.sh" --target snapvale --target snapvale-annotate \
    --target shellutils --target nimbo-reference >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
fi
rm -f "$build_log"

if port_taken "$port"; then
    echo "run: port $port on 127.0.0.1 is taken by another program; stop it, or choose another" \
         "port: SNAPVALE_PORT=8444 bash scripts/run.sh" >&2
    exit 1
fi

mkdir -p "$data" "$XDG_CONFIG_HOME/NimboNet" "$XDG_DATA_HOME"
chmod 700 "$data" "$client"
service_log=$data/service.log
# The previous run's log is kept, once.
[ -f "$service_log" ] && mv -f "$service_log" "$service_log.1"
# Made before the service starts: the background job opens it only once it runs, and the wait
# below must not read a file that is not there yet.
: >"$service_log"
"$service_bin" --data "$data" --port "$port" \
    --account "demo@example.com:demo:5368709120:1073741824" --api-key "$api_key" \
    >"$service_log" 2>&1 &
service=$!
echo "$service" >"$pidfile"
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true; rm -f "$pidfile"' EXIT

for _ in $(seq 100); do
    grep -qs '^ready' "$service_log" && break
    kill -0 $service 2>/dev/null || { cat "$service_log" >&2; exit 1; }
    sleep 0.1
done
grep -qs '^ready' "$service_log" || { echo "run: the reference service did not start" >&2; exit 1; }
cert=$(sed -n 's/^certificate //p' "$service_log" | head -1)
cert=${cert:-$data/tls/cert.pem}

# The demo's service settings: this port, and trust in the service's self-made certificate.
# Everything else in the file is the program's own and stays as it left it.
config=$XDG_CONFIG_HOME/NimboNet/Snapvale.conf
touch "$config"
python3 - "$config" "127.0.0.1:$port" "$cert" <<'PY'
import sys
path, host, cert = sys.argv[1:4]
wanted = {"mainHost": host, "uploadHost": host, "updateHost": host, "caCertificates": cert}
out, group = [], None
for line in open(path, encoding="utf-8").read().splitlines():
    if line.startswith("["):
        group = line.strip()
    elif group == "[service]" and line.split("=", 1)[0] in wanted:
        continue
    out.append(line)
if "[service]" not in out:
    out += ["", "[service]"]
at = out.index("[service]") + 1
out[at:at] = [k + "=" + v for k, v in wanted.items()]
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
PY
# Captures saved to the desktop go to the user's real desktop folder.
user_dirs=${HOME}/.config/user-dirs.dirs
[ -f "$user_dirs" ] && cp -f "$user_dirs" "$XDG_CONFIG_HOME/"

echo "run: reference service on 127.0.0.1:$port (https and http); sign in as demo@example.com" \
     "with the password demo. Its log: $service_log; the program's log: ${TMPDIR:-/tmp}/snapvale-$(id -u)/."
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$program" "$@"
else
    echo "run: no graphical session (DISPLAY is not set), so the program runs on a private" \
         "virtual screen until you end this script (Ctrl+C)."
    # shellcheck disable=SC2016
    SNAPVALE_NO_TRAY= bash "$root/scripts/with-display.sh" bash -c '
        echo "run: that screen is $DISPLAY. To look at it:"
        echo "  a picture:  DISPLAY=$DISPLAY import -window root screen.png   (package imagemagick)"
        echo "  live:       x11vnc -display $DISPLAY -localhost -once, then a VNC viewer on localhost:5900"
        echo "  or run this script inside your desktop session instead."
        exec "$@"' run "$program" "$@"
fi
