#!/usr/bin/env bash
# toolcatalog-cli.exe's console and Ctrl-C under Wine: to a console its text goes as UTF-16, so
# a German Windows (ANSI code page 1252, the console's OEM one 850) shows "Café" where the
# code page 1252 bytes read as 850 would show "CafÚ"; to a pipe the same rows are the 1252
# bytes. A Ctrl-C (the console's control event, which Wine raises for SIGINT) during a list and
# during a search ends the program as the Linux command line ends: status 130, a search's
# message the same.
# Wine drives a console from a terminal: the test gives it one (script(1)'s pseudo-terminal),
# whose screen Wine's console draws, tabs as spaces.
# usage: cli_console_wine_test.sh WINDOWS_CLI LINUX_CLI SITE_SERVER LOCALES
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
# shellcheck source-path=SCRIPTDIR source=wine_env.sh
. "$(dirname "$0")/wine_env.sh"
exe=$1 cli=$2 server=$3 locales=$4
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  wine_done
  rm -rf "$work"
}
trap cleanup EXIT
export LOCPATH=$locales

mkdir "$work/site"
printf '<html><head><meta charset="utf-8"></head><body><table><tr><td><a href="files/c.zip">Café</a></td></tr></table></body></html>\n' \
  >"$work/site/index.htm"
"$server" --port 0 --dir "$work/site" >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
root=$(announced "$work/server.out" 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p')
[ -n "$root" ] || { echo "FAIL the site server did not start"; cat "$work/server.log"; exit 1; }

LC_ALL=de_DE.UTF-8 wine "$exe" page "${root}index.htm" >"$work/pipe.out" 2>&1 </dev/null
check "into a pipe: the code page's bytes" "$(printf 'Caf\351\t%sfiles/c.zip' "$root")" \
  "$(cat "$work/pipe.out")"
# What the terminal shows, in UTF-8: the console's screen as Wine draws it, with its cursor codes.
LC_ALL=de_DE.UTF-8 script -qec "wine '$exe' page '${root}index.htm'" /dev/null \
  >"$work/console.out" 2>&1 </dev/null
check "to a console: the characters, whatever its code page" yes \
  "$(grep -q "Café  *${root}files/c.zip" "$work/console.out" && echo yes)"
LC_ALL=de_DE.UTF-8 script -qec "wine '$exe' list 0 --root http://[::1:/" /dev/null \
  >"$work/console.err" 2>&1 </dev/null
check "a message to a console" yes \
  "$(grep -q "toolcatalog-cli: --root must be of the form" "$work/console.err" && echo yes)"

# A server that takes connections and never answers, saying when it has taken one.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c); print("taken", flush=True)
' >>"$work/stall.out" &
pids+=($!)
stall=$(announced "$work/stall.out" '1p')
[ -n "$stall" ] || { echo "FAIL the silent server did not start"; exit 1; }

# interrupted NAME RUNNER ARGS...: the status and first message line of RUNNER ARGS interrupted
# by SIGINT once the silent server has taken its connection. Started with job control, as from
# an interactive shell: a non-interactive one starts its background commands ignoring SIGINT.
interrupted() {
  local name=$1
  shift
  : >"$work/stall.out"
  set -m
  LC_ALL=de_DE.UTF-8 "$@" --root "http://127.0.0.1:$stall/" >"$work/$name.out" 2>"$work/$name.err" </dev/null &
  local pid=$!
  set +m
  [ -n "$(announced "$work/stall.out" '/taken/p')" ] || echo "FAIL $name: no connection"
  kill -INT "$pid"
  wait "$pid"
  printf '%s %s' "$?" "$(head -n 1 "$work/$name.err")"
}
for args in "list 0" "search co"; do
  # shellcheck disable=SC2086 # the arguments, split
  linux=$(interrupted linux "$cli" $args)
  # shellcheck disable=SC2086
  windows=$(interrupted windows wine "$exe" $args)
  check "Ctrl-C during $args: status and message" "$linux" "$windows"
  check "Ctrl-C during $args: 130" 130 "${windows%% *}"
done
summary
