#!/usr/bin/env bash
# From a real key press to what the screen shows, beside the command line in the same run: on a
# desktop of its own (Xvfb and openbox, tests/desktop/desktop_session.sh), Enter on the window's focused
# 确定 lists a page of ROWS rows (490,000 unless told), and screen_probe times the first change
# drawn in the window, the title naming the whole list, and the drawing after it; the longest time
# between two changes while the rows come, and the longest the window's loop took to answer the
# window manager's ping meanwhile (its longest frame). toolcatalog-cli lists the same page in turn
# with the window.
# Then, in the same rounds: a dripping page (its head, a second's wait, then a row every 20 ms):
# the first row drawn in the list after its bytes were sent, against the command line's first row
# written; and the list's row count asked through the accessibility bus (AT-SPI) while the big
# page loads, against the same question asked once the window is idle.
# usage: tests/desktop/desktop_session.sh bench/key_to_screen_bench.sh BUILD_DIR [ROWS [RUNS]]
# (in a D-Bus session of its own, for the accessibility bus, unless one is given)
set -uo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then exec dbus-run-session -- "$0" "$@"; fi
build=$(readlink -f "$1") rows=${2:-490000} runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d)
server="" drip_server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$drip_server" ] && kill "$drip_server" 2>/dev/null && wait "$drip_server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The big page, and a server for it on a port of its own.
python3 - "$work" "$rows" <<'PY'
import sys
work, rows = sys.argv[1], int(sys.argv[2])
with open(f"{work}/big.htm", "w") as f:
    f.write("<table>\n")
    for i in range(rows):
        f.write(f'<tr><td><a href="tools/t{i}.htm">tool {i}</a></td></tr>\n')
PY
cat >"$work/serve.py" <<'PY'
import http.server, socketserver, sys, time
work, drip = sys.argv[1], sys.argv[2] == "drip"
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_GET(self):
        if drip and self.path == "/debuggers.htm":
            # No length: the page ends when the connection does. The first row's sending time
            # (wall clock, ms) goes to a file before its bytes do.
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"<table>\n")
            self.wfile.flush()
            time.sleep(1.0)
            with open(f"{work}/drip_sent", "w") as f:
                f.write(f"{time.time() * 1000:.1f}\n")
            try:
                for i in range(100):
                    self.wfile.write(f'<tr><td><a href="tools/d{i}.htm">drip {i}</a></td></tr>\n'.encode())
                    self.wfile.flush()
                    time.sleep(0.02)
            except OSError:
                pass  # the command line's run ends at its first row
        elif self.path == "/debuggers.htm":
            body = open(f"{work}/big.htm", "rb").read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            self.send_response(404)
            self.end_headers()
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = Server(("127.0.0.1", 0), Handler)
print(s.server_address[1], flush=True)
s.serve_forever()
PY
coproc SERVE { exec python3 "$work/serve.py" "$work" big; }
server=$SERVE_PID
read -r port <&"${SERVE[0]}"
big="http://127.0.0.1:$port/"
# The dripping page on a server of its own: a root is a site's, without a path.
python3 "$work/serve.py" "$work" drip >"$work/drip_port" &
drip_server=$!
for _ in $(seq 100); do [ -s "$work/drip_port" ] && break; sleep 0.1; done
drip="http://127.0.0.1:$(head -n 1 "$work/drip_port")/"

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

# One window run: Enter on 确定, timed until the title names `want` and the screen after it.
# With "area", the first change inside the list's first row is timed too; with "ask", the list is
# asked its row count on the accessibility bus meanwhile (into $work/asked).
window_run() {
  local root=$1 want=$2 extra=${3:-} pid wid line region="" asker=""
  "$build/app/toolcatalog" --root "$root" >/dev/null 2>"$work/window.log" &
  pid=$!
  wid=$(xdotool search --sync --onlyvisible --class ToolCatalog | head -1)
  sleep 1  # the window drawn, and its focus on 确定
  [ "$extra" = area ] && region=$("$python" "$here/atspi_probe.py" area "$pid")
  if [ "$extra" = ask ]; then
    "$python" "$here/atspi_probe.py" ask "$pid" "$rows" "$work/asked" &
    asker=$!
    sleep 1  # its first questions asked while idle
  fi
  line=$("$build/bench/screen_probe" "$wid" Return "$want" 120 ${region:+"$region"})
  [ -n "$asker" ] && wait "$asker"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "$line"
}

# The accessibility questions asked while the load ran (from the key to the whole count) and
# those asked once it was idle (a second after): median, 90th percentile, worst ms, how many.
asked_summary() {
  "$python" - "$work/asked" "$1" "$rows" <<'PY'
import sys
asked = [tuple(float(v) for v in line.split()) for line in open(sys.argv[1])]
pressed, rows = float(sys.argv[2]), int(sys.argv[3])
whole = next(at for at, took, count in asked if count == rows)
def stats(times):
    times = sorted(times)
    if not times:
        return "-"
    return f"{times[len(times) // 2]:.2f} {times[len(times) * 9 // 10]:.2f} {times[-1]:.2f} ({len(times)})"
loading = [took for at, took, count in asked if pressed <= at and count < rows]
idle = [took for at, took, count in asked if at > whole + 1000]
print(f"{stats(loading)} | {stats(idle)}")
PY
}

echo "rows: $rows; runs: $runs (window and command line in turn); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "run  first_change_ms  titled_ms  drawn_ms  longest_gap_ms  changes  longest_ping_ms  pings | cli_ms"
for run in $(seq "$runs"); do
  line=$(window_run "$big" "($rows)")
  start=$(date +%s%N)
  "$build/cli/toolcatalog-cli" --root "$big" list 0 >/dev/null
  echo "$run    $(echo "$line" | cut -d' ' -f1-7) | $(ms "$start")"
done

echo "dripping page: ms from the first row's bytes sent to the row drawn in the list | to the command line's first row written"
for run in $(seq "$runs"); do
  rm -f "$work/drip_sent"
  line=$(window_run "$drip" "(100)" area)
  drawn=$(echo "$line" | awk '{ printf "%.1f", $9 + $8 }')
  window_ms=$(awk -v d="$drawn" '{ printf "%.1f", d - $1 }' "$work/drip_sent")
  rm -f "$work/drip_sent"
  cli_at=$("$python" -c '
import subprocess, sys, time
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
p.stdout.readline()
print(f"{time.time() * 1000:.1f}")
p.kill()
p.wait()' "$build/cli/toolcatalog-cli" --root "$drip" list 0)
  cli_ms=$(awk -v d="$cli_at" '{ printf "%.1f", d - $1 }' "$work/drip_sent")
  echo "$run    $window_ms (key to row drawn $(echo "$line" | cut -d' ' -f8) ms) | $cli_ms"
done

echo "accessibility: the list's row count asked during the load | idle: median 90th worst ms (questions)"
for run in $(seq "$runs"); do
  line=$(window_run "$big" "($rows)" ask)
  echo "$run    $(asked_summary "$(echo "$line" | cut -d' ' -f9)")"
done
