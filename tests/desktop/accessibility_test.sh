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
. "$(dirname "$0")/../support/serve_site.sh"
start_site "$server" "$site" "$work" accessibility_test || exit 1

# GTK talks to screen readers only when nothing turns that off.
unset NO_AT_BRIDGE GTK_A11Y
export GTK_MODULES=""
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/accessibility_check.py" "$program" "$root" "$dump"
