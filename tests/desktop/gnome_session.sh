#!/usr/bin/env bash
# The inside of gnome_test.sh, within its D-Bus session: the compositor, the catalogue, the check.
# usage: gnome_session.sh wayland|x11 PROGRAM SHOTS_DIR WORK_DIR PYTHON
set -uo pipefail
kind=$1 program=$2 shots=$3 work=$4 python=$5
here=$(cd "$(dirname "$0")" && pwd)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT
fail() { echo "gnome_test: $1"; [ -f "${2:-}" ] && cat "$2"; exit 1; }

if [ "$kind" = wayland ]; then
  pipewire >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
  [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || fail "PipeWire did not start" "$work/pipewire.log"
  # The session manager links the screen cast's stream to the recorder that asks for it.
  wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
  socket=toolcatalog-gnome-$$
  mutter --headless --wayland --no-x11 --virtual-monitor 1280x1024 --wayland-display="$socket" \
    >"$work/mutter.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] &&
      gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop \
        --object-path /org/gnome/Mutter/RemoteDesktop >/dev/null 2>&1 && break
    sleep 0.1
  done
  [ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "mutter did not start" "$work/mutter.log"
  export WAYLAND_DISPLAY=$socket GDK_BACKEND=wayland
  unset DISPLAY
else
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  pids+=($!)
  read -r -t 20 number <"$work/display" || fail "Xvfb did not start" "$work/xvfb.log"
  export DISPLAY=":$number" GDK_BACKEND=x11
  unset WAYLAND_DISPLAY
  mutter --x11 --replace --sm-disable >"$work/mutter.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    fail "mutter did not start" "$work/mutter.log"
fi

"$python" "$here/switchable_site.py" "$work/mode" >"$work/site" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/site" ] && break; sleep 0.1; done
root=$(head -n 1 "$work/site")
[ -n "$root" ] || fail "the catalogue did not start"

"$python" "$here/gnome_check.py" "$kind" "$program" "$root" "$work/mode" "$shots"
status=$?
[ "$status" -eq 0 ] || { echo "--- mutter's log"; tail -n 30 "$work/mutter.log"; }
exit "$status"
