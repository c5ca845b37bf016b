#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The upload soak, on demand (not part of CI): builds the soak driver and uploads 1,000 files of
# mixed sizes in a row through the program's cloud client into the reference service, with faults
# injected at random and one restart of the service mid-run. Prints the counts per outcome and
# the client's memory; fails when a file was lost without a word, stored twice or with other
# bytes, or when the memory kept growing. Extra arguments go to the driver, e.g.
#   scripts/soak.sh --files 200 --seed 7 --fault-percent 50 --largest-mib 8
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" --target snapvale_soak >/dev/null
QT_QPA_PLATFORM=offscreen exec "$build/bench/soak/snapvale_soak" "$@"
