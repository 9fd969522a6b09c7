#!/usr/bin/env bash
# The window as people see it, from screenshots of the real program (run inside
# desktop_session.sh, on a screen of the size to try): the bundled catalogue served on a loopback
# port, a session bus of its own with the accessibility bus on it, where look_check.py finds each
# control's place, then the checks of each theme's screenshots. Leaves the screenshots in SHOT_DIR.
# usage: look_test.sh PROGRAM SITE_SERVER SITE_DIR BANNER_2X_PNG SHOT_DIR THEME...
#        (THEME: light, dark or scaled)
set -uo pipefail
program=$1 server=$2 site=$3
shift 3
for tool in dbus-run-session /usr/libexec/at-spi-bus-launcher /usr/bin/python3 xdotool xwininfo \
  import; do
  if ! command -v "$tool" >/dev/null; then
    echo "look_test: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
. "$(dirname "$0")/../support/serve_site.sh"
start_site "$server" "$site" "$work" look_test || exit 1

# GTK tells the accessibility bus where its controls are only when nothing turns that off.
unset NO_AT_BRIDGE GTK_A11Y
export GTK_MODULES=""
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/look_check.py" "$program" "$root" "$@"
