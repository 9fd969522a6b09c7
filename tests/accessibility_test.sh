#!/usr/bin/env bash
# The window as a screen reader meets it, through the accessibility bus (run inside
# desktop_session.sh): a session bus of its own with the AT-SPI bus on it, the bundled catalogue
# served on a loopback port, and the real program; accessibility_check.py then reads and drives it.
# usage: accessibility_test.sh PROGRAM SITE_SERVER SITE_DIR [DUMP_FILE]
set -uo pipefail
program=$1 server=$2 site=$3 dump=${4:-/dev/null}
for tool in dbus-run-session /usr/libexec/at-spi-bus-launcher /usr/bin/python3 xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "accessibility_test: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --port 0 --dir "$site" >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
root=""
for _ in $(seq 100); do
  root=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$work/server.out")
  [ -n "$root" ] && break
  sleep 0.05
done
if [ -z "$root" ]; then
  echo "accessibility_test: the site server did not start" >&2
  cat "$work/server.log" >&2
  exit 1
fi

# GTK talks to screen readers only when nothing turns that off.
unset NO_AT_BRIDGE GTK_A11Y
export GTK_MODULES=""
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/accessibility_check.py" "$program" "$root" "$dump"
