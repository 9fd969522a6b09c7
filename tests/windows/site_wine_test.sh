#!/usr/bin/env bash
# toolcatalog-site.exe under Wine, serving the bundled catalogue from its default folder (beside
# its own, as installed) on an ephemeral loopback port, beside the Linux server on another: the
# Linux command line lists the same rows from both; the same validators and answers to
# conditional requests (the file times and the HTTP dates, here through _mkgmtime and gmtime_s,
# in a time zone far from UTC); a path out of the folder refused; a stop by Ctrl-C; a stop once
# the --until-unlocked file is let go; --private-socket refused (not served on Windows yet).
# usage: site_wine_test.sh WINDOWS_SITE LINUX_CLI LINUX_SITE SITE_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
# shellcheck source-path=SCRIPTDIR source=wine_env.sh
. "$(dirname "$0")/wine_env.sh"
exe=$1 cli=$2 server=$3 site=$4
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  wine_done
  rm -rf "$work"
}
trap cleanup EXIT
# The address line; from a Windows program it ends in CR LF (its C runtime's text mode, as on
# Windows itself).
at_root='s|.* at \(http://127.0.0.1:[0-9]*/\)\r\{0,1\}$|\1|p'

"$server" --port 0 --dir "$site" >"$work/linux.out" 2>"$work/linux.log" &
pids+=($!)
linux=$(announced "$work/linux.out" "$at_root")
[ -n "$linux" ] || { echo "FAIL the Linux server did not start"; cat "$work/linux.log"; exit 1; }

# Wine keeps the Unix process of the program it starts: the pid is the Windows program's, and
# its SIGINT reaches the program as the console's Ctrl-C. A time zone far from UTC, so that a
# date read or written as local time shows, in the one form both sides read: Windows' C runtime
# takes TZ from the environment (tzn[+|-]hh, hours west of UTC), and a name of the tz database
# such as Asia/Shanghai would be read there as UTC.
TZ=CST-8 wine "$exe" --port 0 >"$work/wine.out" 2>"$work/wine.log" &
wine_pid=$!
pids+=("$wine_pid")
# Wine starts more slowly than Linux: the announcement is waited for as long as the helper does.
windows=$(announced "$work/wine.out" "$at_root")
[ -n "$windows" ] || { echo "FAIL the Windows server did not start"; cat "$work/wine.log"; exit 1; }

# The same rows from either server, byte for byte but for the server's address in them, and some
# rows.
while IFS='|' read -r name args; do
  eval "set -- $args"
  "$cli" "$@" --root "$linux" 2>&1 | sed "s|$linux|ROOT/|g" >"$work/from-linux"
  linux_status=${PIPESTATUS[0]}
  "$cli" "$@" --root "$windows" 2>&1 | sed "s|$windows|ROOT/|g" >"$work/from-windows"
  check "$name: status" "$linux_status" "${PIPESTATUS[0]}"
  check "$name: rows" "$(od -An -c "$work/from-linux")" "$(od -An -c "$work/from-windows")"
  check "$name: some" 1 "$([ -s "$work/from-windows" ] && echo 1)"
done <<EOF_CASES
list 0|list 0
a kind by its pages|list packers
search|search co
EOF_CASES

# The heads of a reply, but for its date and the server's address, as curl prints them.
heads() {  # heads URL [CURL_ARGS...]
  local url=$1
  shift
  curl -s -o /dev/null -D - "$@" "$url" | tr -d '\r' | grep -v '^Date:' | sort
}
for path in index.htm tools/cocoon.htm; do
  check "$path: heads" "$(heads "$linux$path" -I)" "$(heads "$windows$path" -I)"
  modified=$(heads "$linux$path" -I | sed -n 's/^Last-Modified: //p')
  check "$path: modified" 1 "$([ -n "$modified" ] && echo 1)"
  # Not modified since its own time; modified since a second before it.
  check "$path: not modified since" 304 \
    "$(curl -s -o /dev/null -w '%{http_code}' -H "If-Modified-Since: $modified" "$windows$path")"
  before=$(LC_ALL=C TZ=UTC date -u -d "$modified - 1 second" '+%a, %d %b %Y %H:%M:%S GMT')
  check "$path: modified since a second before" 200 \
    "$(curl -s -o /dev/null -w '%{http_code}' -H "If-Modified-Since: $before" "$windows$path")"
done

# A path out of the folder, as a client may send it: refused as on Linux, and nothing served.
for target in /../site/index.htm /tools/../../index.htm /%2e%2e/index.htm /..%2findex.htm; do
  linux_code=$(curl -s --path-as-is -o /dev/null -w '%{http_code}' "${linux%/}$target")
  windows_code=$(curl -s --path-as-is -o "$work/out-of-folder" -w '%{http_code}' "${windows%/}$target")
  check "$target: refused as on Linux" "$linux_code" "$windows_code"
  check "$target: refused" 1 "$([ "${windows_code:0:1}" = 4 ] && echo 1)"
  check "$target: nothing of the site" 0 "$(grep -c '<a ' "$work/out-of-folder")"
done

# Ctrl-C: the server stops, says so, exits 0, and its port refuses.
kill -INT "$wine_pid"
for _ in $(seq 200); do kill -0 "$wine_pid" 2>/dev/null || break; sleep 0.05; done
wait "$wine_pid"
check "Ctrl-C: exit status" 0 $?
check "Ctrl-C: stopped" 1 "$(grep -q '^toolcatalog-site: stopped' "$work/wine.log" && echo 1)"
curl -s -o /dev/null --max-time 5 "$windows"
check "Ctrl-C: the port refuses" 7 $?

# --until-unlocked: the server serves while another process holds a lock on the file, and stops
# once it is let go, saying why. (Wine keeps Windows' locks as POSIX record locks, so here the
# holder is a Unix process with lockf; on Windows it is a Windows program, the launcher.)
: >"$work/in-use"
mkfifo "$work/release"
python3 -c '
import fcntl, sys
held = open(sys.argv[1], "r+")
fcntl.lockf(held, fcntl.LOCK_EX)
print("held", flush=True)
open(sys.argv[2]).read()  # until the test writes and closes the pipe
' "$work/in-use" "$work/release" >"$work/holder.out" &
holder=$!
pids+=("$holder")
check "until unlocked: held" held "$(announced "$work/holder.out" '/held/p')"
wine "$exe" --port 0 --until-unlocked "$(winepath -w "$work/in-use")" \
  >"$work/unlocked.out" 2>"$work/unlocked.log" &
unlocked_pid=$!
pids+=("$unlocked_pid")
held_root=$(announced "$work/unlocked.out" "$at_root")
check "until unlocked: serves while held" 200 \
  "$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 "${held_root}index.htm")"
check "until unlocked: not stopping while held" "" "$(grep stopping "$work/unlocked.log")"
echo >"$work/release"
wait "$holder"
for _ in $(seq 600); do kill -0 "$unlocked_pid" 2>/dev/null || break; sleep 0.05; done
wait "$unlocked_pid"
check "until unlocked: exit status" 0 $?
check "until unlocked: why" 1 "$(grep -q 'in-use is no longer in use; stopping.\{0,1\}$' "$work/unlocked.log" && echo 1)"

# No private socket on Windows yet: refused at start, not served on loopback alone.
mkdir -m 700 "$work/private"
timeout 60 wine "$exe" --port 0 --private-socket "$(winepath -w "$work/private")" \
  >"$work/private.out" 2>"$work/private.log"
check "private socket: exit status" 1 $?
check "private socket: why" 1 "$(grep -q 'not served on Windows yet' "$work/private.log" && echo 1)"
summary
