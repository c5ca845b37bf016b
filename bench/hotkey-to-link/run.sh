#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# From the key press (xdotool, the default full-screen hotkey Alt+Shift+3) to the link on the
# clipboard:
# the program's key grab fires, it grabs the whole screen, uploads it over loopback into the
# reference service, asks for the public link and puts it on the clipboard. Timed in turns with
# scrot writing the same screen as PNG, in one run; prints both medians and their ratio (target:
# at most 1.5). See bench/lib/link-session.sh.
set -euo pipefail
source "$(dirname "$0")/../lib/link-session.sh"
session_background
session_start "${SNAPVALE_BENCH_OPTIONS:-}"
session_compare "hotkey" xdotool key --clearmodifiers alt+shift+3
