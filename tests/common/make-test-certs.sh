#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the certificates the reference service uses in tests, into the folder given:
#   ca.pem                       the test authority that clients trust
#   server.pem, server.key       127.0.0.1 and localhost, signed by the test authority
#   untrusted.pem, untrusted.key 127.0.0.1 and localhost, self-signed (for TLS error tests)
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/server.ext" <<'EXT'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
EXT

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$tmp/ca.key" \
    -out "$tmp/ca.pem" -subj "/CN=Snapvale Test Authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$tmp/server.key" -out "$tmp/server.csr" \
    -subj "/CN=127.0.0.1" 2>/dev/null
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
    -CAcreateserial -days 3650 -sha256 -extfile "$tmp/server.ext" -out "$tmp/server.pem" \
    2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$tmp/untrusted.key" \
    -out "$tmp/untrusted.pem" -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null

chmod 600 "$tmp"/*.key
mv "$tmp/ca.pem" "$tmp/server.pem" "$tmp/server.key" "$tmp/untrusted.pem" "$tmp/untrusted.key" .
