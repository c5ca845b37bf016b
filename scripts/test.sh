#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs the whole test suite under a private
# X display. Extra arguments go to ctest, e.g. `scripts/test.sh -R Options -V`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
cd "$build"
# --no-tests=error: a run that found nothing to test is a failure, not a success.
exec bash "$root/scripts/with-display.sh" \
    ctest --no-tests=error --output-on-failure -j2 --timeout 600 "$@"
