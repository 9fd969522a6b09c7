#!/bin/sh
# The window's catalogue root as a user gives it: --root, TOOLCATALOG_ROOT or the settings file;
# a bad one is a usage error naming where it came from, before any window opens (so no display
# is needed). usage: window_root_test.sh TOOLCATALOG
set -u
app="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # NAME EXPECTED-STATUS EXPECTED-FIRST-LINE-OF-STDERR (or *) ENV... -- ARGS...
  name=$1 want=$2 line=$3
  shift 3
  env_args=""
  while [ "$1" != "--" ]; do env_args="$env_args $1"; shift; done
  shift
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY TOOLCATALOG_ROOT= XDG_CONFIG_HOME="$work" $env_args \
    timeout 20 "$app" "$@" >"$work/out" 2>"$work/err"
  status=$?
  first=$(head -n 1 "$work/err")
  if [ "$status" -ne "$want" ] || { [ "$line" != "*" ] && [ "$first" != "$line" ]; }; then
    echo "FAIL $name: status $status, stderr: $first"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

check "bad option" 2 "toolcatalog: --root must be of the form http[s]://host[:port]/, got 'ftp://x/'" \
  -- --root ftp://x/
check "bad option, =" 2 "toolcatalog: --root must be of the form http[s]://host[:port]/, got 'http://x/tools'" \
  -- --root=http://x/tools
check "missing value" 2 "toolcatalog: missing value after --root" -- --root
check "bad variable" 2 \
  "toolcatalog: TOOLCATALOG_ROOT must be of the form http[s]://host[:port]/, got 'http://[::1/'" \
  TOOLCATALOG_ROOT=http://[::1/ --
mkdir -p "$work/toolcatalog"
printf '# my mirror\nroot = https://mirror.example/tools\n' >"$work/toolcatalog/toolcatalog.conf"
check "bad settings file" 2 \
  "toolcatalog: $work/toolcatalog/toolcatalog.conf line 2: root must be of the form http[s]://host[:port]/, got 'https://mirror.example/tools'" --
# The option wins over a bad file and a bad variable: neither is read, and the toolkit starts
# (and finds no display: one line saying so, status 1).
check "option first" 1 "*" TOOLCATALOG_ROOT=bad -- --root "https://[::1]:8443/"
grep -q "DISPLAY" "$work/err" || { echo "FAIL option first: $(cat "$work/err")"; failures=$((failures + 1)); }
# Files that would hold the program (a FIFO) or grow it without bound (/dev/zero): refused at
# once, naming the file, before any window opens. timeout bounds a program that would hang.
mkfifo "$work/fifo"
ln -s /dev/zero "$work/toolcatalog/toolcatalog.conf.zero"
rm "$work/toolcatalog/toolcatalog.conf"
mkfifo "$work/toolcatalog/toolcatalog.conf"
check "settings file a FIFO" 2 \
  "toolcatalog: the settings file $work/toolcatalog/toolcatalog.conf is a FIFO, not a regular file" --
rm "$work/toolcatalog/toolcatalog.conf"
mv "$work/toolcatalog/toolcatalog.conf.zero" "$work/toolcatalog/toolcatalog.conf"
check "settings file /dev/zero" 2 \
  "toolcatalog: the settings file $work/toolcatalog/toolcatalog.conf is a character device, not a regular file" --
rm "$work/toolcatalog/toolcatalog.conf"
check "certificate file a FIFO" 2 \
  "toolcatalog: TOOLCATALOG_CA_FILE $work/fifo is a FIFO, not a regular file" \
  TOOLCATALOG_CA_FILE="$work/fifo" -- --root http://127.0.0.1:1/
# Control bytes reach the terminal escaped, and a password never.
esc=$(printf '\033')
bel=$(printf '\007')
check "control bytes escaped" 2 \
  "toolcatalog: --root must be of the form http[s]://host[:port]/, got 'http://x\\x1b]0;PWNED\\x07/x'" \
  -- --root "http://x$esc]0;PWNED$bel/x"
check "unknown option escaped" 2 "toolcatalog: unknown option '--x\\x1b[2J'" -- "--x$esc[2J"
check "password hidden" 2 \
  "toolcatalog: --root must be of the form http[s]://host[:port]/, got 'http://user:***@host/'" \
  -- --root http://user:s3cret@host/
"$app" --help | grep -q -- "--root URL" || { echo "FAIL --help lists --root"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
