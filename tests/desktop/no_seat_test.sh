#!/usr/bin/env bash
# The window on a compositor that offers no input seat (weston's headless backend): it says so on
# standard error and exits with status 1, where the toolkit's modal run would crash on the missing
# seat.
# usage: no_seat_test.sh PROGRAM
set -uo pipefail
program=$(readlink -f "$1")
command -v weston >/dev/null || { echo "no_seat_test: weston is missing (scripts/setup installs it)"; exit 1; }
work=$(mktemp -d)
chmod 700 "$work"
weston_pid=
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
socket=toolcatalog-no-seat-$$
XDG_RUNTIME_DIR=$work weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$work/$socket" ] && break; sleep 0.1; done
[ -S "$work/$socket" ] || { echo "no_seat_test: weston did not start"; cat "$work/weston.log"; exit 1; }

# Nothing is fetched: the root is a port nobody listens on, and the window never opens.
XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=$socket GDK_BACKEND=wayland DISPLAY= \
  timeout 60 "$program" --root http://127.0.0.1:9/ >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -ne 1 ]; then
  echo "no_seat_test: exit status $status (139 is a crash), expected 1"
  cat "$work/err"
  exit 1
fi
grep -q "no input seat" "$work/err" || { echo "no_seat_test: no message about the seat"; cat "$work/err"; exit 1; }
echo "no_seat_test: the window said there is no seat and exited with status 1"
