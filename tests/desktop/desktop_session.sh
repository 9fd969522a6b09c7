#!/usr/bin/env bash
# Runs a command on a desktop of its own: an Xvfb server on a free display number, with the
# openbox window manager, as a person's session has one. Focus, transient windows, decorations
# and input grabs only behave as on a desktop when a window manager runs.
# usage: desktop_session.sh [--screen WxH] COMMAND [ARGUMENT...]
set -uo pipefail
screen=1280x1024
if [ "${1:-}" = --screen ]; then screen=$2; shift 2; fi
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "desktop_session: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb="" wm=""
stop() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT

# Xvfb picks the first free display number itself and writes it once it listens, so sessions
# started side by side (ctest -j2, xvfb-run -a around the whole run) never meet.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
xvfb=$!
if ! read -r -t 20 number <"$work/display"; then
  echo "desktop_session: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY

# A configuration of our own, so the user's openbox settings never change what is tested.
mkdir -p "$work/config/openbox"
cp /etc/xdg/openbox/rc.xml "$work/config/openbox/rc.xml"
XDG_CONFIG_HOME="$work/config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "desktop_session: openbox did not start" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

"$@"
exit $?
