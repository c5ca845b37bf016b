#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the project and runs the benchmarks under a private X display. Each benchmark is an
# executable script bench/<name>/run.sh that measures the program and its anchor tool side by
# side and prints their ratio. With arguments, only the named benchmarks run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export SNAPVALE_BUILD_DIR=${SNAPVALE_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for d in "$root"/bench/*/; do [ -x "$d/run.sh" ] && names+=("$(basename "$d")"); done
fi
status=0
for name in "${names[@]}"; do
    echo "== bench: $name"
    bash "$root/scripts/with-display.sh" "$root/bench/$name/run.sh" || status=1
done
exit $status
