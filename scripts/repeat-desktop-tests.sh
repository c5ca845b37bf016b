#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every desktop test (CTest label "display": the tests that need the X server) several
# times in a row under load, inside one private desktop (scripts/with-display.sh), and prints
# how many runs of each passed. A flaky test shows up here before it blocks a landing.
#
#   scripts/repeat-desktop-tests.sh [-n RUNS] [-R REGEX] [-c CPU_HOGS] [-x]
#     -n RUNS      runs of each test (default 20)
#     -R REGEX     only the desktop tests whose names match (ctest -R), in their CTest order
#     -c CPU_HOGS  `stress -c CPU_HOGS` runs beside the tests (default 2; 0: no load)
#     -x           stop a test's runs at its first failure (as ctest --repeat until-fail)
#
# The output of every failed run is kept in <build>/repeat/<test>-<run>.log; the summary also
# goes to <build>/repeat/summary-<date and time>.txt. The exit code is 0 only when every run passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}

runs=20
pattern=
hogs=2
until_fail=0
while getopts "n:R:c:xh" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    R) pattern=$OPTARG ;;
    c) hogs=$OPTARG ;;
    x) until_fail=1 ;;
    *)
        sed -n '3,16p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
    esac
done

if [ -z "${SNAPVALE_REPEAT_DESKTOP:-}" ]; then
    exec bash "$root/scripts/with-display.sh" env SNAPVALE_REPEAT_DESKTOP=1 bash "$0" "$@"
fi

cd "$build"
args=(-N -L '^display$')
[ -n "$pattern" ] && args+=(-R "$pattern")
mapfile -t tests < <(ctest "${args[@]}" | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ "${#tests[@]}" -eq 0 ]; then
    echo "repeat-desktop-tests: no desktop test matches" >&2
    exit 1
fi

# A test whose executable was never built would only fail every run in a second (CTest then
# names no command for it).
for test in "${tests[@]}"; do
    if ! ctest -N -R "^${test}\$" --show-only=json-v1 | python3 -c \
        'import json, sys; t = json.load(sys.stdin)["tests"]; sys.exit(not (t and "command" in t[0]))'
    then
        echo "repeat-desktop-tests: $test is not built (scripts/build.sh --target $test)" >&2
        exit 1
    fi
done

stress_pid=
stop_load() {
    # stress runs in a session of its own: its group holds it and its workers, nothing else.
    if [ -n "$stress_pid" ]; then kill -- "-$stress_pid" 2>/dev/null || true; fi
}
trap stop_load EXIT
if [ "$hogs" -gt 0 ]; then
    command -v stress >/dev/null || { echo "repeat-desktop-tests: stress is not installed" >&2; exit 1; }
    setsid stress -c "$hogs" >/dev/null 2>&1 &
    stress_pid=$!
fi

logs=$build/repeat
mkdir -p "$logs"
summary=()
failed_any=0
echo "display $DISPLAY; load: stress -c $hogs; $runs runs of each of ${#tests[@]} tests"
for test in "${tests[@]}"; do
    passed=0
    done_runs=0
    failures=()
    started=$(date +%s)
    for ((run = 1; run <= runs; run++)); do
        done_runs=$run
        log="$logs/$test-$run.log"
        if ctest -R "^${test}\$" --output-on-failure >"$log" 2>&1; then
            passed=$((passed + 1))
            rm -f "$log"
            echo "  $test run $run passed"
        else
            failures+=("$run")
            failed_any=1
            echo "  $test run $run FAILED (log: $log)"
            [ "$until_fail" = 1 ] && break
        fi
    done
    seconds=$(($(date +%s) - started))
    line=$(printf '%-28s %3d/%-3d passed  %5ds' "$test" "$passed" "$done_runs" "$seconds")
    [ "${#failures[@]}" -gt 0 ] && line+="  failed runs: ${failures[*]}"
    echo "$line"
    summary+=("$line")
done

{
    echo "Desktop tests, $(date -u '+%Y-%m-%d %H:%M UTC'), load: stress -c $hogs, $runs runs each"
    printf '%s\n' "${summary[@]}"
} | tee "$logs/summary-$(date -u +%Y%m%d-%H%M%S).txt"
exit $failed_any
