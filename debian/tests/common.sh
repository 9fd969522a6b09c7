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
