#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds the project into build/ (or $SNAPVALE_BUILD_DIR).
# Warnings are errors when CI is set or SNAPVALE_WERROR=ON; otherwise an existing build keeps the
# setting it was configured with (changing it would recompile everything).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
if [ -n "${SNAPVALE_WERROR:-}" ]; then
    werror=$SNAPVALE_WERROR
elif [ -n "${CI:-}" ]; then
    werror=ON
else
    werror=$(sed -n 's/^SNAPVALE_WERROR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
    werror=${werror:-OFF}
fi
jobs=${SNAPVALE_JOBS:-2}

launcher=()
# A compiler cache, where one is installed, makes rebuilds of several checkouts cheap.
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNAPVALE_WERROR="$werror" \
    "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs" "$@"
