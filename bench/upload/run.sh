#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Uploads one 1 GiB file into the same reference service in one run, with the program's cloud
# client (snapvale_upload_bench) and with curl -F, several rounds in turn (the one that goes first
# changes every round). Prints each upload, the median throughput of each and their ratio (target:
# the client reaches at least 0.8 of curl's), and how much the client's resident memory grew
# during its uploads (target: less than 32 MiB).
#
# The service keeps its files in memory (/dev/shm) where there is one: on a disk, the writing back
# of one upload's gibibyte slows the next upload down, whichever program sends it. Every stored
# file is removed before the next upload for the same reason.
#   SNAPVALE_BUILD_DIR          build folder (default build/ of the project)
#   SNAPVALE_BENCH_UPLOAD_MB    size of the file in MiB (default 1024)
#   SNAPVALE_BENCH_ROUNDS       rounds, one upload of each program per round (default 3)
#   SNAPVALE_BENCH_SERVICE_DIR  where the service keeps its files (default /dev/shm, else /tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
service_bin=$build/server/nimbo-reference
client_bin=$build/bench/upload/snapvale_upload_bench
certs=$build/tests/common/testcert
megabytes=${SNAPVALE_BENCH_UPLOAD_MB:-1024}
rounds=${SNAPVALE_BENCH_ROUNDS:-3}
service_parent=${SNAPVALE_BENCH_SERVICE_DIR:-}
if [ -z "$service_parent" ]; then
    service_parent=/tmp
    [ -d /dev/shm ] && [ -w /dev/shm ] && service_parent=/dev/shm
fi
for f in "$service_bin" "$client_bin" "$certs/ca.pem"; do
    [ -e "$f" ] || { echo "missing $f: build the project first" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }

work=$(mktemp -d)
service_dir=$(mktemp -d -p "$service_parent" snapvale-bench-service.XXXXXX)
service_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work" "$service_dir"
}
trap cleanup EXIT

login=bench@example.com
password=bench
api_key=snapvale-bench-key
bytes=$((megabytes * 1024 * 1024))
# Sparse: both uploaders read the same file, and neither waits for the disk to read it.
truncate -s "$bytes" "$work/upload.bin"

mkfifo "$work/control"
"$service_bin" --data "$service_dir" --port 0 \
    --cert "$certs/server.pem" --key "$certs/server.key" --api-key "$api_key" \
    --account "$login:$password:$((bytes * (2 * rounds + 3))):$((bytes * 2))" --control-stdin \
    <"$work/control" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
exec 3>"$work/control" # keeps the service's input open while it runs
for _ in $(seq 100); do
    grep -qx ready "$work/service.out" 2>/dev/null && break
    sleep 0.1
done
grep -qx ready "$work/service.out" || { cat "$work/service.err" >&2; exit 1; }
# One port speaks both schemes: the client signs in over https and uploads over http there.
port=$(sed -n 's/^port //p' "$work/service.out")

now() { date +%s.%N; }

# curl: sign in over the XML form, then the same multipart form the client sends.
digest=$(printf '%s%s' "$login" "$password" | md5sum | cut -d' ' -f1)
token=$(curl -s --data "<request><api_key>$api_key</api_key><action>authorization</action><login>$login</login><password>$digest</password><method>md5</method></request>" \
    "http://127.0.0.1:$port/api/1.0/xml" | sed -n 's:.*<auth_token>\([^<]*\)</auth_token>.*:\1:p')
[ -n "$token" ] || { echo "curl could not sign in" >&2; exit 1; }
upload_with_curl() {
    local start
    start=$(now)
    curl -s -o "$work/curl.reply" -F action=file_upload \
        -F "sfile=@$work/upload.bin;type=application/octet-stream" -F description= -F agree=1 \
        "http://127.0.0.1:$port/api/1.0/upload/$token/0"
    awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f", a - b }'
    grep -q upload_ok "$work/curl.reply" || { echo "curl upload refused: $(cat "$work/curl.reply")" >&2; exit 1; }
}

mkdir -p "$work/home/config" "$work/home/data"
upload_with_client() {
    XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data QT_QPA_PLATFORM=offscreen \
        "$client_bin" "127.0.0.1:$port" "$api_key" "$certs/ca.pem" \
        "$login" "$password" "$work/upload.bin" >"$work/client.out"
    sed -n 's/^rss-growth-bytes //p' "$work/client.out" >>"$work/growth"
    sed -n 's/^seconds //p' "$work/client.out"
}

: >"$work/growth"
# The service's first upload is slower, whoever sends it: that one is not counted.
upload_with_curl >/dev/null
rm -f "$service_dir"/files/*
client_times=
curl_times=
for round in $(seq "$rounds"); do
    for who in client curl; do
        # The first of the pair changes every round.
        if [ $((round % 2)) -eq 0 ]; then who=$([ "$who" = client ] && echo curl || echo client); fi
        seconds=$(upload_with_$who)
        rm -f "$service_dir"/files/*
        printf "  round %d %-6s %8.3f s  %8.1f MiB/s\n" "$round" "$who:" "$seconds" \
            "$(awk -v mb="$megabytes" -v s="$seconds" 'BEGIN { print mb / s }')"
        if [ "$who" = client ]; then client_times="$client_times $seconds"; else curl_times="$curl_times $seconds"; fi
    done
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
client_seconds=$(echo "$client_times" | median)
curl_seconds=$(echo "$curl_times" | median)
growth=$(sort -g "$work/growth" | tail -1)

awk -v mb="$megabytes" -v c="$client_seconds" -v k="$curl_seconds" -v g="$growth" -v n="$rounds" 'BEGIN {
    ratio = k / c
    printf "upload of %d MiB over http into the reference service, median of %d rounds\n", mb, n
    printf "  client: %8.3f s  %8.1f MiB/s\n", c, mb / c
    printf "  curl:   %8.3f s  %8.1f MiB/s\n", k, mb / k
    printf "  throughput ratio client/curl: %.2f (target >= 0.80) %s\n", ratio, (ratio >= 0.8 ? "met" : "MISSED")
    printf "  client resident memory growth: %.1f MiB (target < 32) %s\n", g / 1048576, (g < 32 * 1048576 ? "met" : "MISSED")
    exit (ratio >= 0.8 && g < 32 * 1048576) ? 0 : 1
}'
