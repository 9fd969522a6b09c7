#!/usr/bin/env bash
# toolcatalog-cli.exe under Wine over https (libcurl on Schannel) against a loopback server whose
# certificate the tests' own authority signed: with that authority in TOOLCATALOG_CA_FILE it lists
# the same rows as the Linux command line; with another authority both refuse, exit status 1.
# usage: https_wine_test.sh WINDOWS_CLI LINUX_CLI CERTIFICATES SITE_DIR LOCALES
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
# shellcheck source-path=SCRIPTDIR source=wine_env.sh
. "$(dirname "$0")/wine_env.sh"
exe=$1 cli=$2 certificates=$3 site=$4 locales=$5
# Rows in GBK on both: Linux in zh_CN.GBK, Wine in a Chinese Windows (code page 936).
linux() { LC_ALL=zh_CN.GBK LOCPATH=$locales "$cli" "$@"; }
windows() { LC_ALL=zh_CN.UTF-8 LOCPATH=$locales wine "$exe" "$@"; }
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  wine_done
  rm -rf "$work"
}
trap cleanup EXIT

# A small https server for the folder's files, on a port of the system's choosing: Python's, as
# it says each reply's length. (With openssl s_server -WWW, whose replies end only when it closes
# the connection, the Windows build under Wine waited on after the body until the fetch's
# low-speed bound, 30 s, where Linux's ended at the close: seen under Wine's Schannel, still to be
# tried on a Windows.)
python3 - "$site" "$certificates" >"$work/server.out" 2>"$work/server.log" <<'EOF_SERVER' &
import functools, http.server, ssl, sys
site, certificates = sys.argv[1], sys.argv[2]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificates + "/server.pem", certificates + "/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ACCEPT 127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
EOF_SERVER
pid=$!
# By name: libcurl 7.88 on Schannel, given its own authorities, matches the server's name only
# against the certificate's DNS names, never its IP addresses (on Windows as under Wine), so
# https://127.0.0.1:PORT/ is refused there though the certificate names 127.0.0.1.
root=$(announced "$work/server.out" 's|^ACCEPT 127.0.0.1:\([0-9]*\)$|https://localhost:\1/|p')
[ -n "$root" ] || { echo "FAIL the https server did not start"; cat "$work/server.log"; exit 1; }

# Wine opens Windows paths; the Unix ones are on its drive Z:.
ca=$(winepath -w "$certificates/ca.pem" 2>/dev/null)
other=$(winepath -w "$certificates/other-ca.pem" 2>/dev/null)

TOOLCATALOG_CA_FILE=$certificates/ca.pem linux list 0 --root "$root" >"$work/linux.out" 2>&1
check "Linux: the right authority: status" 0 $?
TOOLCATALOG_CA_FILE=$ca windows list 0 --root "$root" >"$work/wine.out" 2>"$work/wine.err"
check "Windows: the right authority: status" 0 $?
check "Windows: the right authority: the Linux rows" "$(cat "$work/linux.out")" "$(cat "$work/wine.out")"
check "Windows: the right authority: some rows" 1 "$([ -s "$work/wine.out" ] && echo 1)"

TOOLCATALOG_CA_FILE=$certificates/other-ca.pem linux list 0 --root "$root" >"$work/linux.out" 2>&1
check "Linux: another authority: status" 1 $?
TOOLCATALOG_CA_FILE=$other windows list 0 --root "$root" >"$work/wine.out" 2>"$work/wine.err"
check "Windows: another authority: status" 1 $?
check "Windows: another authority: no rows" "" "$(cat "$work/wine.out")"
check "Windows: another authority: says so" 1 \
  "$(grep -qi 'certificate\|SSL\|schannel' "$work/wine.err" && echo 1)"

# With no authority named, the system's store decides. Linux refuses the tests' authority, as
# Windows does; Wine's Schannel has been seen to accept it (a difference of Wine's, not checked).
linux list 0 --root "$root" >/dev/null 2>&1
check "Linux: no authority named: refused" 1 $?
summary
