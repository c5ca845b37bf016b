#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private desktop: a fresh Xvfb on a free display number, the openbox
# window manager (for the EWMH properties), a tray host and a private D-Bus session bus.
# Everything it started is stopped when the command ends; the command's exit code is returned.
#   SNAPVALE_SCREEN   geometry of the screen (default 1920x1080x24)
set -euo pipefail

screen=${SNAPVALE_SCREEN:-1920x1080x24}
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
display=":$n"

pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb "$display" -screen 0 "$screen" -nolisten tcp -ac +extension XFIXES +extension RANDR \
    >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "with-display: Xvfb did not start on $display" >&2; exit 1; }

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

if [ "${SNAPVALE_NO_TRAY:-}" = "" ] && command -v trayer >/dev/null; then
    trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
        --SetDockType true >/dev/null 2>&1 &
    pids+=($!)
    # Its panel shows once the tray is set up; icons asking to dock before that may go unseen.
    for _ in $(seq 50); do
        xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break
        sleep 0.1
    done
fi

set +e
dbus-run-session -- "$@"
rc=$?
set -e
exit $rc
