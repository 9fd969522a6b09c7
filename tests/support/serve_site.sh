# Sourced by the tests that need the bundled catalogue served on a free port of 127.0.0.1.
# start_site SERVER SITE_DIR WORK_DIR NAME starts it and sets `root` to its address once it
# listens; at exit it stops it and removes WORK_DIR. It says why and returns 1 when the server
# does not start (NAME begins the message).
server_pid=""
site_work=""
stop_site() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "$site_work" ] && rm -rf "$site_work"
}
start_site() {
  local server=$1 site=$2 name=$4
  site_work=$3
  trap stop_site EXIT
  "$server" --port 0 --dir "$site" >"$site_work/server.out" 2>"$site_work/server.log" &
  server_pid=$!
  root=""
  for _ in $(seq 200); do
    root=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$site_work/server.out")
    [ -n "$root" ] && return 0
    sleep 0.05
  done
  echo "$name: the site server did not start" >&2
  cat "$site_work/server.log" >&2
  return 1
}
