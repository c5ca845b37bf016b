#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The upload soak, on demand (not part of CI): builds the soak driver and uploads 1,000 files of
# mixed sizes in a row through the program's cloud client into the reference service, with faults
# injected at random and one restart of the service mid-run. Prints the counts per outcome and
# the client's memory; fails when a file was lost without a word, stored twice or with other
# bytes, or when the memory kept growing. Extra arguments go to the driver, e.g.
#   scripts/soak.sh --files 200 --seed 7 --fault-percent 50 --largest-mib 8
# With --kill first, the built program itself is handed the files and killed (SIGKILL) at random
# points and started again (snapvale_killsoak, in a private desktop):
#   scripts/soak.sh --kill --files 200 --kill-seconds 1 5
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
if [ "${1:-}" = "--kill" ]; then
    # The whole program, killed at random points, in a private desktop.
    shift
    bash "$root/scripts/build.sh" --target snapvale_killsoak >/dev/null
    exec bash "$root/scripts/with-display.sh" "$build/bench/soak/snapvale_killsoak" "$@"
fi
bash "$root/scripts/build.sh" --target snapvale_soak >/dev/null
QT_QPA_PLATFORM=offscreen exec "$build/bench/soak/snapvale_soak" "$@"
