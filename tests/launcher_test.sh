#!/usr/bin/env bash
# The desktop launcher, installed into a scratch prefix, on the test display: two windows opened
# at once share one catalogue server, which outlives the first window and stops after the last;
# without XDG_RUNTIME_DIR the locks go to a private folder; --help and --version start nothing;
# a port taken by another program is refused in an error box, its pages never shown.
# usage: launcher_test.sh BUILD_DIR FOREIGN_SERVER
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=checks.sh
. "$(dirname "$0")/checks.sh"
build=$1 foreign=$2
bundled_port "$build"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}" $(pgrep -f "^$work/usr/bin/toolcatalog"); do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/usr" >/dev/null || { echo "FAIL install"; exit 1; }
launcher=$work/usr/bin/toolcatalog-launcher
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

servers() { pgrep -f "^$work/usr/bin/toolcatalog-site " | wc -l; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && echo open || echo closed; }
# window_of LAUNCHER_PID: the X window of the program that launcher started (empty if none).
window_of() {
  local child=""
  for _ in $(seq 100); do
    child=$(pgrep -P "$1" -x toolcatalog) && break
    sleep 0.1
  done
  [ -n "$child" ] && timeout 20 xdotool search --sync --onlyvisible --pid "$child" | head -n 1
}
# press WINDOW KEY: the key, on that window (windows overlap on a display without a window manager).
press() {
  xdotool windowfocus --sync "$1" 2>/dev/null
  sleep 0.3
  xdotool key "$2"
}
# ends LAUNCHER_PID: waits up to 10 s for it; $ended is its exit status, "running" if it goes on.
ends() {
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then ended=running; else wait "$1"; ended=$?; fi
}

# --- --help and --version start nothing ---------------------------------------------------------
"$launcher" --version >"$work/out"; check "--version exits 0" 0 $?
check "--version" "toolcatalog-launcher 1.0.0.1" "$(cat "$work/out")"
"$launcher" --help >"$work/out"; check "--help exits 0" 0 $?
check "--help usage" "usage: toolcatalog-launcher [--help | --version]" "$(head -n 1 "$work/out")"
"$launcher" --bogus 2>"$work/err"; check "an unknown argument exits 2" 2 $?
check "no server after them" "0 closed" "$(servers) $(port_open)"
check "no lock file after them" "" "$(ls "$XDG_RUNTIME_DIR")"

# --- two windows, one server --------------------------------------------------------------------
"$launcher" 2>"$work/first.err" &
first=$!
"$launcher" 2>"$work/second.err" &
second=$!
pids+=("$first" "$second")
first_window=$(window_of "$first")
second_window=$(window_of "$second")
[ -n "$first_window" ] && [ -n "$second_window" ]; check "both windows open" 0 $?
check "one server for both" 1 "$(servers)"
check "it is the bundled server" 5 "$("$work/usr/bin/toolcatalog-cli" --root "$root" list 6 | wc -l)"

press "$first_window" Escape
ends "$first"
check "first window closed normally" 0 "$ended"
sleep 0.5
check "server still up for the second window" "1 open" "$(servers) $(port_open)"
kill -0 "$second" 2>/dev/null; check "second window still open" 0 $?
check "the second window's catalogue still lists" 5 \
  "$("$work/usr/bin/toolcatalog-cli" --root "$root" list 6 | wc -l)"

press "$second_window" Escape
ends "$second"
check "second window closed normally" 0 "$ended"
for _ in $(seq 50); do [ "$(servers)" -eq 0 ] && break; sleep 0.1; done
check "server gone with the last window" "0 closed" "$(servers) $(port_open)"

# --- no XDG_RUNTIME_DIR: a private folder of the user's --------------------------------------------
mkdir "$work/tmp"
env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" "$launcher" 2>"$work/fallback.err" &
fallback=$!
pids+=("$fallback")
fallback_window=$(window_of "$fallback")
check "without XDG_RUNTIME_DIR: server up" "1 open" "$(servers) $(port_open)"
check "locks in a private folder" "drwx------ toolcatalog-site-$port.lock toolcatalog-site-$port.users" \
  "$(stat -c %A "$work/tmp/toolcatalog-$(id -u)") $(cd "$work/tmp/toolcatalog-$(id -u)" && echo *.lock *.users)"
press "$fallback_window" Escape
ends "$fallback"
check "without XDG_RUNTIME_DIR: closed normally" 0 "$ended"
for _ in $(seq 50); do [ "$(servers)" -eq 0 ] && break; sleep 0.1; done
check "without XDG_RUNTIME_DIR: server gone" "0 closed" "$(servers) $(port_open)"

# --- the port taken by another program ------------------------------------------------------------
"$foreign" "$port" >"$work/foreign.out" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/foreign.out" ] && break; sleep 0.05; done
check "another program listens on the port" listening "$(cat "$work/foreign.out")"
"$launcher" 2>"$work/taken.err" &
taken=$!
pids+=("$taken")
box=$(window_of "$taken")
[ -n "$box" ]; check "port taken: an error box" 0 $?
press "$box" Return
ends "$taken"
check "port taken: exit 1 once the box is closed" 1 "$ended"
check "port taken: the reason" \
  "toolcatalog: toolcatalog-launcher: port $port on 127.0.0.1 is taken by another program (foreign-test/1.0), not the bundled catalogue server; close it and open ToolCatalog again" \
  "$(grep '^toolcatalog:' "$work/taken.err")"
check "port taken: no server started" 0 "$(servers)"

summary
