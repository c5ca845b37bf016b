#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Uploads one 1 GiB file into the same reference service twice in one run: with the program's
# cloud client (snapvale_upload_bench) and with curl -F. Prints both throughputs, their ratio
# (target: the client reaches at least 0.8 of curl's) and how much the client's resident memory
# grew during its upload (target: less than 32 MiB).
#   SNAPVALE_BUILD_DIR        build folder (default build/ of the project)
#   SNAPVALE_BENCH_UPLOAD_MB  size of the file in MiB (default 1024)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
service_bin=$build/server/nimbo-reference
client_bin=$build/bench/upload/snapvale_upload_bench
certs=$build/tests/common/testcert
megabytes=${SNAPVALE_BENCH_UPLOAD_MB:-1024}
for f in "$service_bin" "$client_bin" "$certs/ca.pem"; do
    [ -e "$f" ] || { echo "missing $f: build the project first" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }

work=$(mktemp -d)
service_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

login=bench@example.com
password=bench
api_key=snapvale-bench-key
bytes=$((megabytes * 1024 * 1024))
# Sparse: both uploaders read the same file, and neither waits for the disk to read it.
truncate -s "$bytes" "$work/upload.bin"

mkfifo "$work/control"
"$service_bin" --data "$work/service" --port 0 \
    --cert "$certs/server.pem" --key "$certs/server.key" --api-key "$api_key" \
    --account "$login:$password:$((bytes * 4)):$((bytes * 2))" --control-stdin \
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
start=$(now)
curl -s -o "$work/curl.reply" -F action=file_upload \
    -F "sfile=@$work/upload.bin;type=application/octet-stream" -F description= -F agree=1 \
    "http://127.0.0.1:$port/api/1.0/upload/$token/0"
curl_seconds=$(awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f", a - b }')
grep -q upload_ok "$work/curl.reply" || { echo "curl upload refused: $(cat "$work/curl.reply")" >&2; exit 1; }

mkdir -p "$work/home/config" "$work/home/data"
XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data QT_QPA_PLATFORM=offscreen \
    "$client_bin" "127.0.0.1:$port" "$api_key" "$certs/ca.pem" \
    "$login" "$password" "$work/upload.bin" >"$work/client.out"
client_seconds=$(sed -n 's/^seconds //p' "$work/client.out")
growth=$(sed -n 's/^rss-growth-bytes //p' "$work/client.out")

awk -v mb="$megabytes" -v c="$client_seconds" -v k="$curl_seconds" -v g="$growth" 'BEGIN {
    ratio = k / c
    printf "upload of %d MiB over http into the reference service\n", mb
    printf "  client: %8.3f s  %8.1f MiB/s\n", c, mb / c
    printf "  curl:   %8.3f s  %8.1f MiB/s\n", k, mb / k
    printf "  throughput ratio client/curl: %.2f (target >= 0.80) %s\n", ratio, (ratio >= 0.8 ? "met" : "MISSED")
    printf "  client resident memory growth: %.1f MiB (target < 32) %s\n", g / 1048576, (g < 32 * 1048576 ? "met" : "MISSED")
    exit (ratio >= 0.8 && g < 32 * 1048576) ? 0 : 1
}'
