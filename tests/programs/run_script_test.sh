#!/usr/bin/env bash
# scripts/run as a developer meets it, on the build under test. Without a display: the port taken
# by another program fails clearly and lists none of its pages; a free port is served and freed
# again; a bundled server already there is used and left running. With a display ("window"): a
# window closed normally exits 0; a server that died under the window is reported, exit 1.
# usage: run_script_test.sh SOURCE_DIR BUILD_DIR FOREIGN_SERVER [window]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
src=$1 build=$(readlink -f "$2") foreign=$3 mode=${4:-}
bundled_port "$build"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$work"; }
trap cleanup EXIT
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && echo open || echo closed; }
tools_listed() { grep -c $'\t'"${root}tools/" "$work/out"; }
run() { TOOLCATALOG_BUILD_DIR=$build bash "$src/scripts/run" "$@" >"$work/out" 2>"$work/err"; }

if [ "$mode" != window ]; then
  unset DISPLAY WAYLAND_DISPLAY

  "$foreign" "$port" >"$work/foreign.out" &
  foreign_pid=$!
  pids+=("$foreign_pid")
  for _ in $(seq 100); do [ -s "$work/foreign.out" ] && break; sleep 0.05; done
  check "another program listens on the port" listening "$(cat "$work/foreign.out")"
  run
  check "port taken: exit 1" 1 $?
  check "port taken: says by what" \
    "run: port $port on 127.0.0.1 is taken by another program (foreign-test/1.0), not the bundled catalogue server." \
    "$(head -n 1 "$work/err")"
  grep -q FOREIGN "$work/out" "$work/err"; check "port taken: none of its pages listed" 1 $?
  check "port taken: the advice is an option of this run, not a rebuild" \
    "run: stop that program, or run on another port: scripts/run --port PORT (it serves the catalogue with toolcatalog-site --port PORT and opens the window with --root http://127.0.0.1:PORT/)" \
    "$(sed -n 2p "$work/err")"
  # And the advice works: another port, while the program keeps this one.
  other=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  run --port "$other"
  check "another port: exit 0" 0 $?
  grep -q $'\t'"http://127.0.0.1:$other/tools/cocoon.htm" "$work/out"
  check "another port: lists the kind from there" 0 $?
  run --port 70000
  check "a port out of range: a usage error" 2 $?
  kill "$foreign_pid"; wait "$foreign_pid"

  run
  check "free port: exit 0" 0 $?
  [ "$(tools_listed)" -ge 3 ]; check "free port: a kind listed" 0 $?
  grep -q "list 加密工具" "$work/out"; check "free port: names the kind it lists" 0 $?
  grep -q $'\t'"${root}tools/cocoon.htm" "$work/out"; check "free port: lists that kind" 0 $?
  check "free port: the server stopped with the run" closed "$(port_open)"

  "$build/server/toolcatalog-site" --port "$port" >"$work/ours.out" 2>/dev/null &
  ours=$!
  pids+=("$ours")
  for _ in $(seq 100); do [ -s "$work/ours.out" ] && break; sleep 0.05; done
  run
  check "bundled server already there: exit 0" 0 $?
  check "bundled server already there: said" \
    "run: a toolcatalog-site of yours already serves $root (started by another run or a launcher); using it" \
    "$(head -n 1 "$work/err")"
  [ "$(tools_listed)" -ge 3 ]; check "bundled server already there: a kind listed" 0 $?
  kill -0 "$ours" 2>/dev/null; check "bundled server already there: left running" 0 $?
else
  # start_and_find_window: runs scripts/run in the background; $run_pid, $window.
  start_and_find_window() {
    TOOLCATALOG_BUILD_DIR=$build bash "$src/scripts/run" >"$work/out" 2>"$work/err" &
    run_pid=$!
    pids+=("$run_pid")
    local program=""
    for _ in $(seq 600); do
      program=$(pgrep -f "^$build/app/toolcatalog( |$)") && break
      sleep 0.1
    done
    window=$([ -n "$program" ] && timeout 20 xdotool search --sync --onlyvisible --pid "$program" | head -n 1)
  }
  close_window() {
    xdotool windowfocus --sync "$window" 2>/dev/null
    sleep 0.3
    xdotool key Escape
    for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
    wait "$run_pid"
  }

  start_and_find_window
  [ -n "$window" ]; check "the window opens" 0 $?
  check "the server is up meanwhile" open "$(port_open)"
  close_window
  check "window closed normally: exit 0" 0 $?
  check "window closed normally: nothing said" "" "$(cat "$work/err")"
  check "says where it serves and how to stop" \
    "run: serving the bundled catalogue at $root (log: $build/site.log); close the window to stop it" \
    "$(tail -n 1 "$work/out")"
  check "window closed normally: the server stopped" closed "$(port_open)"

  start_and_find_window
  kill $(pgrep -f "^$build/server/toolcatalog-site --port $port ")
  for _ in $(seq 50); do [ "$(port_open)" = closed ] && break; sleep 0.1; done
  close_window
  check "server died under the window: exit 1" 1 $?
  check "server died under the window: its private folder removed" "" \
    "$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'toolcatalog-run.*' -newer "$work" 2>/dev/null)"
  check "server died under the window: said" \
    "run: the catalogue server stopped while the window was open; its log ($build/site.log) ends:" \
    "$(head -n 1 "$work/err")"
fi

summary
