#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, starts the reference service on the loopback address with a
# demo account (demo@example.com, password "demo") and runs the program against it. The service
# keeps its data in $SNAPVALE_SERVICE_DATA (default ~/.local/share/snapvale-reference) and stops
# when the program ends. Without a graphical session the program runs inside a private Xvfb.
# Extra arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
data=${SNAPVALE_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/snapvale-reference}
config=${XDG_CONFIG_HOME:-$HOME/.config}/NimboNet/Snapvale.conf
# The program's defaults name this port and this key (settings group "service"); the service
# speaks HTTP and HTTPS on the one port.
port=8443
api_key=snapvale-reference-key

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --target snapvale --target nimbo-reference

mkdir -p "$data"
chmod 700 "$data"
service_log="$data/service.log"
"$build/server/nimbo-reference" --data "$data" --port "$port" \
    --account "demo@example.com:demo:5368709120:1073741824" --api-key "$api_key" \
    >"$service_log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true' EXIT

for _ in $(seq 100); do
    grep -q '^ready' "$service_log" && break
    kill -0 $service 2>/dev/null || { cat "$service_log" >&2; exit 1; }
    sleep 0.1
done
grep -q '^ready' "$service_log" || { echo "run: the reference service did not start" >&2; exit 1; }
cert=$(sed -n 's/^certificate //p' "$service_log" | head -1)
cert=${cert:-$data/tls/cert.pem}

# Trust the service's self-made certificate: one line in the [service] group of the settings.
mkdir -p "$(dirname "$config")"
touch "$config"
python3 - "$config" "$cert" <<'PY'
import sys
path, cert = sys.argv[1], sys.argv[2]
lines = open(path, encoding="utf-8").read().splitlines()
out, in_service, done = [], False, False
for line in lines:
    if line.startswith("["):
        if in_service and not done:
            out.append("caCertificates=" + cert)
            done = True
        in_service = line.strip() == "[service]"
    elif in_service and line.startswith("caCertificates="):
        line, done = "caCertificates=" + cert, True
    out.append(line)
if not done:
    if not in_service:
        out += ["", "[service]"]
    out.append("caCertificates=" + cert)
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
PY

echo "Reference service on 127.0.0.1:$port (https and http);" \
     "sign in as demo@example.com with the password demo."
if [ -n "${DISPLAY:-}" ]; then
    "$build/app/snapvale" "$@"
else
    SNAPVALE_NO_TRAY= bash "$root/scripts/with-display.sh" "$build/app/snapvale" "$@"
fi
