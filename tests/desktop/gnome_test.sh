#!/usr/bin/env bash
# The window on GNOME's compositor, mutter, in a D-Bus session of its own: on Wayland (mutter's
# headless backend with a virtual monitor, input through its remote-desktop interface, the
# screen through its screen cast over PipeWire) or on X11 (mutter managing an Xvfb display).
# gnome_check.py drives it; its screenshots are left in SHOTS_DIR.
# usage: gnome_test.sh wayland|x11 PROGRAM SHOTS_DIR
set -uo pipefail
kind=$1 program=$(readlink -f "$2") shots=$3
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v mutter >/dev/null; then
  echo "gnome_test: mutter is not installed (scripts/setup installs it); skipped"
  exit 77
fi
needed=(dbus-run-session gdbus python3)
case $kind in
  wayland) needed+=(pipewire wireplumber gst-launch-1.0) ;;
  x11) needed+=(Xvfb xdotool xwininfo xprop import) ;;
  *) echo "gnome_test: wayland or x11, not $kind"; exit 2 ;;
esac
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "gnome_test: $tool is missing (scripts/setup installs it)"; exit 1; }
done
mkdir -p "$shots"
work=$(mktemp -d)
chmod 700 "$work"
# Everything the session's programs keep (settings, PipeWire's state) stays in the work folder.
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/home/config \
  XDG_CACHE_HOME=$work/home/cache XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state
trap 'rm -rf "$work"' EXIT
# The system's Python, whose GObject bindings the check needs.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
dbus-run-session -- "$here/gnome_session.sh" "$kind" "$program" "$shots" "$work" "$python"
