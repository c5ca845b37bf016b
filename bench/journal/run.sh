#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The journal's cost: 1,000 small uploads through the program's cloud client into the reference
# service, once with every step of each upload's job written to the journal as the program does
# (each change appended as a checksummed line, once per turn of the event loop, and a full copy
# written and renamed every so many lines) and once
# without, in alternating rounds. Prints the medians and their ratio; target: at most 1.05.
#   SNAPVALE_BUILD_DIR             build folder (default build/ of the project)
#   SNAPVALE_BENCH_JOURNAL_FILES   uploads per round (default 1000)
#   SNAPVALE_BENCH_ROUNDS          rounds of each (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" --target snapvale_journal_bench >/dev/null
QT_QPA_PLATFORM=offscreen exec "$build/bench/journal/snapvale_journal_bench" \
    "${SNAPVALE_BENCH_JOURNAL_FILES:-1000}" "${SNAPVALE_BENCH_ROUNDS:-3}"
