#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# From the key press (xdotool, the default full-screen hotkey Alt+Shift+3) to the link on the
# clipboard: the program's key grab fires, it grabs the whole screen, uploads it into the
# reference service over HTTPS, asks for the public link and puts it on the clipboard. Timed in
# turns with what a user would script instead (scrot, curl -F, a share request, xclip; see
# bench/lib/link-session.sh), started as the command a key binding would run. Targets: at most
# 0.6 of the script over loopback, at most 0.9 with uploads limited to 20 Mbit/s
# (SNAPVALE_BENCH_RATE_KBIT=20000). Prints the PNG sizes of both.
set -euo pipefail
source "$(dirname "$0")/../lib/link-session.sh"
session_background
session_start "${SNAPVALE_BENCH_OPTIONS:-}"
target=0.60
[ -n "${SNAPVALE_BENCH_RATE_KBIT:-}" ] && target=0.90
session_compare "hotkey" "$target" xdotool key --clearmodifiers alt+shift+3
