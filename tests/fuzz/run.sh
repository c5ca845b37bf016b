#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs them.
#
#   tests/fuzz/run.sh                     every target for 5 seconds over its seed corpus (CI)
#   tests/fuzz/run.sh --seconds 600       every target for ten minutes
#   tests/fuzz/run.sh --seconds 600 zipreader multipart
#   tests/fuzz/run.sh --build DIR         build folder (default: build/fuzz)
#
# Each target first reads its seed corpus and its regression inputs (every crash found so far,
# tests/fuzz/regressions/<target>/), which must all pass; tests/fuzz/<target>.dict gives the
# tokens of its format. Inputs found during the run go into a
# working corpus in the build folder, never into the repository; a crash is left in
# <build>/crashes/<target>/ and the run fails. To keep one as a regression input, copy it into
# tests/fuzz/regressions/<target>/ once it is fixed. The last line per target gives its runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=5
build=$root/build/fuzz
targets=()
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '3,16p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=(replyreader foldertree foldertreememory httpresponse zipreader multipart)

cxx=$(command -v clang++ || command -v clang++-14 || true)
cc=$(command -v clang || command -v clang-14 || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
    echo "fuzz: clang is not installed (scripts/packages.txt lists it)" >&2
    exit 1
fi
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=None "${launcher[@]}" >/dev/null
cmake --build "$build" -j"${SNAPVALE_JOBS:-2}" --target "${targets[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
status=0
summary=()
for target in "${targets[@]}"; do
    binary=$build/fuzz_$target
    seeds=$here/corpus/$target
    regressions=$here/regressions/$target
    work=$build/work/$target
    crashes=$build/crashes/$target
    mkdir -p "$work" "$crashes"
    log=$build/$target.log
    # Every regression input once, on its own: each must now pass.
    inputs=("$seeds"/*)
    if compgen -G "$regressions/*" >/dev/null; then
        inputs+=("$regressions"/*)
    fi
    if ! "$binary" -runs=0 "${inputs[@]}" >"$log" 2>&1; then
        echo "fuzz_$target: a seed or regression input fails, see $log" >&2
        tail -30 "$log" >&2
        status=1
        continue
    fi
    dict=()
    [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
    # -timeout: one input may take at most this long; -rss_limit_mb: nor this much memory.
    if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        "${dict[@]}" -artifact_prefix="$crashes/" -print_final_stats=1 "$work" "$seeds" \
        >>"$log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
        summary+=("fuzz_$target: ${runs:-?} runs in ${seconds} s, no crash")
    else
        echo "fuzz_$target: crash, input kept in $crashes; see $log" >&2
        tail -40 "$log" >&2
        summary+=("fuzz_$target: CRASH")
        status=1
    fi
done
printf '%s\n' "${summary[@]}"
exit $status
