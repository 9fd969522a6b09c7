#!/usr/bin/env bash
# The real window started as the launcher starts it: it holds its server's lock file (shared) for
# as long as it is open, so the server, which waits for an exclusive lock, outlives a launcher
# that is killed; once the window has closed, the lock is free.
# usage: window_lock_test.sh PROGRAM
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
program=$1
work=$(mktemp -d)
window=""
cleanup() { [ -n "$window" ] && kill "$window" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
lock=$work/toolcatalog-site-1.users
: >"$lock"
held() { flock -n -x "$lock" true && echo free || echo held; }

# Nothing listens on port 1: the window only opens, it loads nothing.
TOOLCATALOG_OWN_SERVER=$lock "$program" --root http://127.0.0.1:1/ >/dev/null 2>"$work/err" &
window=$!
state=free
for _ in $(seq 200); do
  state=$(held)
  [ "$state" = held ] && break
  kill -0 "$window" 2>/dev/null || break
  sleep 0.05
done
check "the open window holds its server's lock" held "$state"
kill -0 "$window" 2>/dev/null; check "the window is still open" 0 $?
kill "$window"
wait "$window" 2>/dev/null
window=""
check "the lock is free once the window has gone" free "$(held)"
summary
