#!/usr/bin/env bash
# Starts the real program on the test display, closes its window as a user would (Escape), and
# expects the process to end with status 0.
# usage: window_exit_test.sh PROGRAM
set -uo pipefail
program=$1
passed=0 failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run_and_close() {  # run_and_close NAME XDOTOOL-ACTION...
  local name=$1; shift
  "$program" >/dev/null 2>"$log" &
  local pid=$! window=""
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^工具目录$' | head -n 1)
  if [ -z "$window" ]; then
    echo "FAIL $name: no window"; failed=$((failed + 1)); kill "$pid"; return
  fi
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  "$@" "$window"
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL $name: still running"; failed=$((failed + 1)); kill "$pid"; wait "$pid"; return
  fi
  wait "$pid"
  local status=$?
  if [ "$status" -eq 0 ]; then passed=$((passed + 1)); else
    echo "FAIL $name: exit status $status"; tail -n 30 "$log"; failed=$((failed + 1)); fi
}

escape() { xdotool key Escape; }

run_and_close "Escape" escape
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
