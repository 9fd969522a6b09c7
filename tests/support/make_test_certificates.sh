#!/bin/sh
# Makes a certificate authority that only the tests trust, and a certificate it signs for the
# loopback addresses, for the https tests' server. usage: make_test_certificates.sh DIR
set -eu
dir="$1"
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=ToolCatalog test CA" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr \
  2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
# A second authority that signs nothing here: trusting it alone must not do.
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=ToolCatalog other CA" \
  -keyout other-ca.key -out other-ca.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
