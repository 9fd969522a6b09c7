# shellcheck shell=bash
# Sourced by the tests: counted checks, and the installed server started on a free port.
passed=0 failed=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"; fi
}
summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

work=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

# start_server [ARGS...]: the installed toolcatalog-site on a free port; sets server and root.
# shellcheck disable=SC2034 # root is for the tests that source this
# Ready once it says where it serves (it says so only once it listens).
start_server() {
  : >"$work/server.out"
  toolcatalog-site --port 0 "$@" >"$work/server.out" 2>"$work/server.err" 7>&- &
  server=$!
  local deadline=$((SECONDS + 30))
  until grep -q ' at http://' "$work/server.out"; do
    if ! kill -0 "$server" 2>/dev/null || ((SECONDS > deadline)); then
      echo "FAIL the server did not start:"; cat "$work/server.err"; exit 1
    fi
    sleep 0.05
  done
  root=$(sed -n 's|^toolcatalog-site: serving .* at \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' "$work/server.out")
}

# wait_stopped PID: waits (up to 30 s) for a child to end; sets ended to its status, or to
# "running".
wait_stopped() {
  local deadline=$((SECONDS + 30))
  while kill -0 "$1" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
  if kill -0 "$1" 2>/dev/null; then ended=running; return; fi
  wait "$1"
  ended=$?
}

# on_display ARGS...: runs this test again on a virtual X display of its own, unless it is there.
on_display() {
  [ -z "${TOOLCATALOG_ON_DISPLAY:-}" ] || return 0
  TOOLCATALOG_ON_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$(readlink -f "$0")" "$@"
}

# list_and_close PID: the program's window (the only one on this display) opens; Return presses
# 确定, which lists the drop-down's first kind, 调试器, named in the title; Escape closes the window
# and PID ends with status 0. Escape is ignored for a moment after a progress box closed (it may
# have been meant for the box), so it is pressed again while the window is still open.
list_and_close() {
  local pid=$1 window title="" deadline
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^工具目录$' | head -n 1)
  [ -n "$window" ]; check "the window opens" 0 $?
  [ -n "$window" ] || { kill "$pid"; return 1; }
  xdotool windowfocus --sync "$window"
  xdotool key Return
  deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    title=$(xdotool getwindowname "$window" 2>/dev/null)
    [ "$title" != 工具目录 ] && break
    sleep 0.1
  done
  check "Return lists 调试器, the demo site's five" "工具目录 — 调试器 (5)" "$title"
  deadline=$((SECONDS + 30))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key Escape
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  wait_stopped "$pid"
  check "Escape closes the window with status 0" 0 "$ended"
}
