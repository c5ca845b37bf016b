#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private desktop: a fresh Xvfb on a free display number, the openbox
# window manager (for the EWMH properties), a tray host and a private D-Bus session bus.
# Everything it started is stopped when the command ends; the command's exit code is returned.
#   SNAPVALE_SCREEN   geometry of the screen (default 1920x1080x24)
set -euo pipefail

screen=${SNAPVALE_SCREEN:-1920x1080x24}

pids=()
work=$(mktemp -d)
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display number itself and writes it back (-displayfd): looking for
# a free number first and starting the server on it afterwards lets two runs started together
# pick the same number, and the one whose server failed to start would then run its tests on
# the other's screen, keyboard and clipboard.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -ac +extension XFIXES +extension RANDR \
    3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
pids+=($xvfb)
for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
n=$(head -n1 "$work/display" 2>/dev/null || true)
[ -n "$n" ] || { echo "with-display: Xvfb did not start" >&2; exit 1; }
display=":$n"
export DISPLAY=$display
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "with-display: Xvfb did not start on $display" >&2; exit 1; }

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
# A loaded machine can take seconds to bring these up; tests started before them would find no
# window manager (no focus changes, no frames) or no tray.
for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

if [ "${SNAPVALE_NO_TRAY:-}" = "" ] && command -v trayer >/dev/null; then
    trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
        --SetDockType true >/dev/null 2>&1 &
    pids+=($!)
    # Its panel shows once the tray is set up; icons asking to dock before that may go unseen.
    for _ in $(seq 300); do
        xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break
        sleep 0.1
    done
fi

set +e
dbus-run-session -- "$@"
rc=$?
set -e
exit $rc
