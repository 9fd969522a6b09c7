#!/usr/bin/env bash
# The desktop launcher, installed into a scratch prefix, with a stand-in for the window that
# records the address it was handed and lists a kind from it: two windows of one user share one
# catalogue server, which outlives the first window and stops after the last; without
# XDG_RUNTIME_DIR the locks go to a private folder; without a display nothing starts; --help and
# --version start nothing; a program of the user's own on the port, whatever it answers, gets the
# error box. As root, a second account made for the test: each user lists from a server of their
# own, and closing one user's window leaves the other's alone.
# usage: launcher_test.sh BUILD_DIR FOREIGN_SERVER
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
build=$1 foreign=$2
bundled_port "$build"
work=$(mktemp -d)
chmod 755 "$work"
other_user=""
full=""
pids=()
cleanup() {
  [ -n "$full" ] && umount "$full" 2>/dev/null
  for p in "${pids[@]}" $(pgrep -f "^$work/usr/bin/toolcatalog-site ") \
           $(pgrep -f "^/bin/bash $work/usr/bin/toolcatalog "); do kill "$p" 2>/dev/null; done
  [ -n "$other_user" ] && userdel "$other_user" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/usr" >/dev/null || { echo "FAIL install"; exit 1; }
launcher=$work/usr/bin/toolcatalog-launcher
cli=$work/usr/bin/toolcatalog-cli
# The stand-in window: it lists kind 6 from the root it was given, then stays open until its
# close file appears. Its error box records the message and prints it as the window does.
mkdir -m 1777 "$work/windows"
cat >"$work/usr/bin/toolcatalog" <<EOF
#!/bin/bash
dir=$work/windows
if [ "\$1" = --show-error ]; then
  printf '%s\n' "\$2" >"\$dir/box.\$\$"
  echo "toolcatalog: \$2" >&2
  exit 1
fi
printf '%s\n' "\$*" >"\$dir/args.\$\$"
printf '%s\n' "\${TOOLCATALOG_OWN_SOCKET-}" >"\$dir/socket.\$\$"
"$cli" "\$@" list 6 >"\$dir/rows.\$\$" 2>&1
until [ -e "\$dir/close.\$\$" ] || [ ! -d "\$dir" ]; do sleep 0.05; done
EOF
chmod 755 "$work/usr/bin/toolcatalog"
export DISPLAY=:stand-in XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

servers() { pgrep -f "^$work/usr/bin/toolcatalog-site " | wc -l; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/${1:-$port}") 2>/dev/null && echo open || echo closed; }
# window_of LAUNCHER_PID: the stand-in window's process id, once it has listed (empty if never).
window_of() {
  local child=""
  for _ in $(seq 200); do
    child=$(pgrep -P "$1" -f "^/bin/bash $work/usr/bin/toolcatalog --root ") && [ -s "$work/windows/rows.$child" ] && break
    child=""
    sleep 0.05
  done
  echo "$child"
}
root_of() { sed -n 's/^--root \(.*\)$/\1/p' "$work/windows/args.$1"; }
rows_of() { grep -c $'\t' "$work/windows/rows.$1"; }
# close LAUNCHER_PID WINDOW_PID: closes the window; $ended is the launcher's exit status
# ("running" if it has not ended within 10 s).
close() {
  touch "$work/windows/close.$2"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then ended=running; else wait "$1"; ended=$?; fi
}
gone() { for _ in $(seq 100); do [ "$(servers)" -eq "$1" ] && break; sleep 0.1; done; }

# --- --help and --version start nothing, nor does a launcher without a display --------------------
"$launcher" --version >"$work/out"; check "--version exits 0" 0 $?
check "--version" "toolcatalog-launcher 1.0.0.1" "$(cat "$work/out")"
"$launcher" --help >"$work/out"; check "--help exits 0" 0 $?
check "--help usage" "usage: toolcatalog-launcher [--help | --version]" "$(head -n 1 "$work/out")"
"$launcher" --bogus 2>"$work/err"; check "an unknown argument exits 2" 2 $?
env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" >"$work/out" 2>"$work/err"
check "no display: exit 1" 1 $?
check "no display: one line that says so" \
  "toolcatalog-launcher: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)" \
  "$(cat "$work/out" "$work/err")"
check "no server after them" "0 closed" "$(servers) $(port_open)"
check "no window or box after them" "" "$(ls "$work/windows")"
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
check "the first window is handed the usual address" "$root" "$(root_of "$first_window")"
check "the second window too" "$root" "$(root_of "$second_window")"
check "the first window lists from it" 5 "$(rows_of "$first_window")"
check "the server is recorded" "$(pgrep -f "^$work/usr/bin/toolcatalog-site ") $port" \
  "$(cat "$XDG_RUNTIME_DIR/toolcatalog-site-$port.server")"
check "both windows are handed the server's socket, the user's alone" \
  "$XDG_RUNTIME_DIR/toolcatalog-site-$port.sock $XDG_RUNTIME_DIR/toolcatalog-site-$port.sock srw-------" \
  "$(cat "$work/windows/socket.$first_window") $(cat "$work/windows/socket.$second_window") $(stat -c %A "$XDG_RUNTIME_DIR/toolcatalog-site-$port.sock")"

close "$first" "$first_window"
check "first window closed normally" 0 "$ended"
sleep 0.5
check "server still up for the second window" "1 open" "$(servers) $(port_open)"
kill -0 "$second" 2>/dev/null; check "second window still open" 0 $?
check "the second window's catalogue still lists" 5 "$("$cli" --root "$root" list 6 | wc -l)"

close "$second" "$second_window"
check "second window closed normally" 0 "$ended"
gone 0
check "server gone with the last window" "0 closed" "$(servers) $(port_open)"
check "its socket gone with it" "" "$(ls "$XDG_RUNTIME_DIR" | grep '\.sock$')"

# --- a proxy in the environment never stands in for the user's own server ---------------------------
proxy_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$foreign" "$proxy_port" >"$work/proxy.out" &
proxy=$!
pids+=("$proxy")
for _ in $(seq 100); do [ -s "$work/proxy.out" ] && break; sleep 0.05; done
http_proxy=http://127.0.0.1:$proxy_port all_proxy=http://127.0.0.1:$proxy_port no_proxy= \
  "$launcher" 2>"$work/proxied.err" &
proxied=$!
pids+=("$proxied")
proxied_window=$(window_of "$proxied")
check "a proxy in the environment: the window lists the user's own server, none of the proxy's" "5 0" \
  "$(rows_of "$proxied_window") $(grep -c FOREIGN "$work/windows/rows.$proxied_window")"
close "$proxied" "$proxied_window"
kill "$proxy"; wait "$proxy" 2>/dev/null
gone 0

# --- a runtime folder too full for the server's log: the window opens all the same -----------------
if [ "$(id -u)" -eq 0 ]; then
  full=$work/full
  mkdir "$full"
  mount -t tmpfs -o size=16k,mode=700 tmpfs "$full"
  dd if=/dev/zero of="$full/filler" bs=1k count=64 2>/dev/null
  XDG_RUNTIME_DIR=$full "$launcher" 2>"$work/full.err" &
  crowded=$!
  pids+=("$crowded")
  crowded_window=$(window_of "$crowded")
  check "a full runtime folder: the window lists, nothing says the server did not start" "5 0" \
    "$( [ -n "$crowded_window" ] && rows_of "$crowded_window") $(grep -c 'did not start' "$work/full.err")"
  [ -n "$crowded_window" ] && close "$crowded" "$crowded_window"
  gone 0
  umount "$full"
  full=""
fi

# --- no XDG_RUNTIME_DIR: a private folder of the user's --------------------------------------------
mkdir "$work/tmp"
env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" "$launcher" 2>"$work/fallback.err" &
fallback=$!
pids+=("$fallback")
fallback_window=$(window_of "$fallback")
check "without XDG_RUNTIME_DIR: server up, the window lists" "1 open 5" \
  "$(servers) $(port_open) $(rows_of "$fallback_window")"
check "locks in a private folder" "drwx------ toolcatalog-site-$port.lock toolcatalog-site-$port.users" \
  "$(stat -c %A "$work/tmp/toolcatalog-$(id -u)") $(cd "$work/tmp/toolcatalog-$(id -u)" && echo *.lock *.users)"
close "$fallback" "$fallback_window"
check "without XDG_RUNTIME_DIR: closed normally" 0 "$ended"
gone 0
check "without XDG_RUNTIME_DIR: server gone" "0 closed" "$(servers) $(port_open)"

# --- an XDG_RUNTIME_DIR of the user's that others may enter: not used for the locks and socket ------
mkdir -m 755 "$work/open-runtime" "$work/tmp-open"
XDG_RUNTIME_DIR=$work/open-runtime TMPDIR=$work/tmp-open "$launcher" 2>"$work/open.err" &
opened=$!
pids+=("$opened")
opened_window=$(window_of "$opened")
check "an XDG_RUNTIME_DIR others may enter: the window lists, nothing put there" "5 " \
  "$( [ -n "$opened_window" ] && rows_of "$opened_window") $(ls "$work/open-runtime")"
[ -n "$opened_window" ] && close "$opened" "$opened_window"
gone 0

# --- the port taken by another program of the user's, whatever it says it is -----------------------
rm -f "$work"/windows/*
for name in foreign-test/1.0 toolcatalog-site/1.0.0.1; do
  "$foreign" "$port" "$name" >"$work/foreign.out" &
  impostor=$!
  pids+=("$impostor")
  for _ in $(seq 100); do [ -s "$work/foreign.out" ] && break; sleep 0.05; done
  check "$name listens on the port" listening "$(cat "$work/foreign.out")"
  "$launcher" 2>"$work/taken.err"
  check "$name on the port: exit 1" 1 $?
  check "$name on the port: the reason, in the box and on stderr" \
    "toolcatalog: toolcatalog-launcher: port $port on 127.0.0.1 is taken by another program ($name), not the bundled catalogue server; close it and open ToolCatalog again" \
    "$(grep '^toolcatalog:' "$work/taken.err")"
  check "$name on the port: no window, no server" "0 0" \
    "$(ls "$work/windows" | grep -c '^args\.') $(servers)"
  kill "$impostor"; wait "$impostor" 2>/dev/null
  rm -f "$work"/windows/box.*
done

# --- one user, launched with XDG_RUNTIME_DIR and without it: one server ----------------------------
# One after the other: the two do not share a start lock, so two started at the same moment may
# both try the port, and the second is told that its server could not listen there.
"$launcher" 2>"$work/with.err" &
with=$!
pids+=("$with")
with_window=$(window_of "$with")
env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" "$launcher" 2>"$work/without.err" &
without=$!
pids+=("$without")
without_window=$(window_of "$without")
check "with and without XDG_RUNTIME_DIR: one server, both list from it" "1 $root $root 5 5" \
  "$(servers) $(root_of "$with_window") $(root_of "$without_window") $(rows_of "$with_window") $(rows_of "$without_window")"
close "$with" "$with_window"
sleep 0.5
check "with and without XDG_RUNTIME_DIR: the server stays for the other window" "1 open" \
  "$(servers) $(port_open)"
close "$without" "$without_window"
gone 0
check "with and without XDG_RUNTIME_DIR: gone with the last window" "0 closed" "$(servers) $(port_open)"

# --- what the record names is used only when it is this user's server holding the port ----------
# A live program of the user's that is not the server, in the record and on the port: refused.
rm -f "$work"/windows/*
"$foreign" "$port" toolcatalog-site/1.0.0.1 >"$work/foreign.out" &
impostor=$!
pids+=("$impostor")
for _ in $(seq 100); do [ -s "$work/foreign.out" ] && break; sleep 0.05; done
echo "$impostor $port" >"$XDG_RUNTIME_DIR/toolcatalog-site-$port.server"
timeout 60 "$launcher" 2>"$work/recorded.err"  # a window opened would hold it
check "a program of the user's in the record: exit 1, no window" "1 0" \
  "$? $(ls "$work/windows" | grep -c '^args\.')"
# A server of the user's in the record, while the port is held by another program of the user's.
"$work/usr/bin/toolcatalog-site" --port 0 >"$work/spare.out" 2>/dev/null &
spare=$!
pids+=("$spare")
for _ in $(seq 100); do [ -s "$work/spare.out" ] && break; sleep 0.05; done
echo "$spare $port" >"$XDG_RUNTIME_DIR/toolcatalog-site-$port.server"
timeout 60 "$launcher" 2>"$work/recorded.err"  # a window opened would hold it
check "a server of the user's in the record, not holding the port: exit 1, no window" "1 0" \
  "$? $(ls "$work/windows" | grep -c '^args\.')"
kill "$spare" "$impostor"; wait "$spare" "$impostor" 2>/dev/null
rm -f "$work"/windows/* "$XDG_RUNTIME_DIR/toolcatalog-site-$port.server"

# --- a program on the port that answers a line every half second: the launcher gives up soon -----
# (faster than its probe's one-second wait for a line, so only the probe's 3 s bound ends it)
python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8); print("listening", flush=True)
c, _ = s.accept(); c.sendall(b"HTTP/1.0 200 OK\r\n")
for _ in range(120): time.sleep(0.5); c.sendall(b"X-Slow: a\r\n")
' "$port" >"$work/slow.out" &
slow=$!
pids+=("$slow")
for _ in $(seq 100); do [ -s "$work/slow.out" ] && break; sleep 0.05; done
"$launcher" 2>"$work/slow.err" &
prober=$!
for _ in $(seq 200); do kill -0 "$prober" 2>/dev/null || break; sleep 0.1; done
kill -0 "$prober" 2>/dev/null && { check "a slow program on the port: the launcher ends within 20 s" ended running; kill "$prober"; }
wait "$prober"
check "a slow program on the port: exit 1, said so" "1 1" \
  "$? $(grep -c 'is taken by another program' "$work/slow.err")"
kill "$slow"; wait "$slow" 2>/dev/null
rm -f "$work"/windows/*

# --- two users at once ---------------------------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped the two-user checks: making a second account needs root"
  summary
  exit
fi
other_user=tc-launcher-$$
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$other_user" ||
  { echo "FAIL cannot make a second account"; other_user=""; summary; exit 1; }
mkdir -m 700 "$work/run-other" && chown "$other_user:" "$work/run-other"
# An array, not a function: started in the background, the launcher is then $!'s own process.
as_other=(setpriv --reuid="$other_user" --regid="$other_user" --init-groups
  env HOME=/nonexistent XDG_RUNTIME_DIR="$work/run-other")

# Their runtime folder named in my XDG_RUNTIME_DIR (root may write there): never taken as mine;
# the locks and the socket go to a private folder of my own.
mkdir -m 700 "$work/their-runtime" && chown "$other_user:" "$work/their-runtime"
mkdir "$work/tmp-mine"
XDG_RUNTIME_DIR=$work/their-runtime TMPDIR=$work/tmp-mine "$launcher" 2>"$work/xdg.err" &
borrowed=$!
pids+=("$borrowed")
borrowed_window=$(window_of "$borrowed")
check "their XDG_RUNTIME_DIR: the window lists, nothing of mine in their folder" "5 " \
  "$( [ -n "$borrowed_window" ] && rows_of "$borrowed_window") $(ls "$work/their-runtime")"
check "their XDG_RUNTIME_DIR: my socket in a folder of mine" \
  "$work/tmp-mine/toolcatalog-$(id -u)/toolcatalog-site-$port.sock" \
  "$( [ -n "$borrowed_window" ] && cat "$work/windows/socket.$borrowed_window")"
[ -n "$borrowed_window" ] && close "$borrowed" "$borrowed_window"
gone 0
# A folder of the fallback's name that they made in a shared temporary folder: not used.
mkdir -m 1777 "$work/shared-tmp"
mkdir -m 700 "$work/shared-tmp/toolcatalog-$(id -u)" && chown "$other_user:" "$work/shared-tmp/toolcatalog-$(id -u)"
env -u XDG_RUNTIME_DIR TMPDIR="$work/shared-tmp" "$launcher" 2>"$work/planted.err"
check "their folder in /tmp under my name: exit 1, said so, no server" "1 1 0" \
  "$? $(grep -c 'is not a private folder' "$work/planted.err") $(servers)"
rm -f "$work"/windows/*

"$launcher" 2>"$work/mine.err" &
mine=$!
pids+=("$mine")
my_window=$(window_of "$mine")
"${as_other[@]}" "$launcher" 2>"$work/theirs.err" &
theirs=$!
pids+=("$theirs")
their_window=$(window_of "$theirs")
[ -n "$my_window" ] && [ -n "$their_window" ]; check "two users: both windows open" 0 $?
their_root=$(root_of "$their_window")
their_port=${their_root#http://127.0.0.1:} their_port=${their_port%/}
check "two users: mine on the usual port" "$root" "$(root_of "$my_window")"
[ -n "$their_port" ] && [ "$their_root" != "$root" ]; check "two users: theirs on another port ($their_root)" 0 $?
check "two users: a server for each, each the user's own" "root $other_user" \
  "$(stat -c %U "/proc/$(pgrep -f "^$work/usr/bin/toolcatalog-site --port $port ")") $(stat -c %U "/proc/$(pgrep -f "^$work/usr/bin/toolcatalog-site --port 0 ")")"
check "two users: both list" "5 5" "$(rows_of "$my_window") $(rows_of "$their_window")"
close "$mine" "$my_window"
check "two users: mine closed normally" 0 "$ended"
gone 1
check "two users: my server gone, theirs still up" "closed open" "$(port_open) $(port_open "$their_port")"
check "two users: their window still lists" 5 "$("${as_other[@]}" "$cli" --root "$their_root" list 6 | wc -l)"
close "$theirs" "$their_window"
check "two users: theirs closed normally" 0 "$ended"
gone 0
check "two users: their server gone" closed "$(port_open "$their_port")"

# Another user's program on the usual port, posing as the catalogue server: this user's window
# never lists from it, but from a server of its own.
"$foreign" "$port" toolcatalog-site/1.0.0.1 >"$work/foreign.out" &
impostor=$!
pids+=("$impostor")
for _ in $(seq 100); do [ -s "$work/foreign.out" ] && break; sleep 0.05; done
"${as_other[@]}" "$launcher" 2>"$work/theirs.err" &
theirs=$!
pids+=("$theirs")
their_window=$(window_of "$theirs")
[ -n "$their_window" ] && [ "$(root_of "$their_window")" != "$root" ]
check "another user's impostor: a server of the user's own elsewhere" 0 $?
check "another user's impostor: none of its pages listed" "5 0" \
  "$(rows_of "$their_window") $(grep -c FOREIGN "$work/windows/rows.$their_window")"
close "$theirs" "$their_window"
check "another user's impostor: closed normally" 0 "$ended"
kill "$impostor"; wait "$impostor" 2>/dev/null

# The other user's own catalogue server on the usual port, named in this user's record (a process
# id used again): this user's window lists from a server of its own.
"${as_other[@]}" "$launcher" 2>"$work/theirs.err" &
theirs=$!
pids+=("$theirs")
their_window=$(window_of "$theirs")
check "their server on the usual port" "$root" "$(root_of "$their_window")"
echo "$(pgrep -f "^$work/usr/bin/toolcatalog-site --port $port ") $port" \
  >"$XDG_RUNTIME_DIR/toolcatalog-site-$port.server"
"$launcher" 2>"$work/mine.err" &
mine=$!
pids+=("$mine")
my_window=$(window_of "$mine")
[ -n "$my_window" ] && [ "$(root_of "$my_window")" != "$root" ]
check "their server in my record: I list from a server of my own elsewhere" 0 $?
close "$mine" "$my_window"
close "$theirs" "$their_window"
gone 0

# My server killed while my window is open, and the port taken at once by the other user posing
# as it: a new window of mine never lists from it.
"$launcher" 2>"$work/mine.err" &
mine=$!
pids+=("$mine")
my_window=$(window_of "$mine")
kill -9 "$(pgrep -f "^$work/usr/bin/toolcatalog-site --port $port ")"
for _ in $(seq 100); do [ "$(port_open)" = closed ] && break; sleep 0.05; done
"${as_other[@]}" "$foreign" "$port" toolcatalog-site/1.0.0.1 >"$work/foreign.out" &
impostor=$!
pids+=("$impostor")
for _ in $(seq 100); do [ -s "$work/foreign.out" ] && break; sleep 0.05; done
"$launcher" 2>"$work/again.err" &
again=$!
pids+=("$again")
again_window=$(window_of "$again")
[ -n "$again_window" ] && [ "$(root_of "$again_window")" != "$root" ]
check "my server killed, the port taken by them: a server of my own elsewhere" 0 $?
check "my server killed, the port taken by them: none of their pages listed" "5 0" \
  "$(rows_of "$again_window") $(grep -c FOREIGN "$work/windows/rows.$again_window")"
# The window still open on the stopped server searches every kind and lists one: each fetch
# fails, none of their pages is listed.
my_socket=$(cat "$work/windows/socket.$my_window")
TOOLCATALOG_OWN_SERVER=$XDG_RUNTIME_DIR/toolcatalog-site-$port.users TOOLCATALOG_OWN_SOCKET=$my_socket \
  "$cli" --root "$root" search a >"$work/stale.out" 2>"$work/stale.err"
check "my server stopped, the port theirs: a search fails, none of their rows" "1 0" \
  "$? $(grep -c FOREIGN "$work/stale.out")"
TOOLCATALOG_OWN_SERVER=$XDG_RUNTIME_DIR/toolcatalog-site-$port.users TOOLCATALOG_OWN_SOCKET=$my_socket \
  "$cli" --root "$root" list 6 >"$work/stale.out" 2>"$work/stale.err"
check "my server stopped, the port theirs: a list fails, none of their rows" "1 0" \
  "$? $(grep -c FOREIGN "$work/stale.out")"
close "$again" "$again_window"
close "$mine" "$my_window"
kill "$impostor" 2>/dev/null

summary
