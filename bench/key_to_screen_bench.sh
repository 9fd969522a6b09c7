#!/usr/bin/env bash
# From a real key press to what the screen shows, beside the command line in the same run: on a
# desktop of its own (Xvfb and openbox, tests/desktop/desktop_session.sh), Enter on the window's focused
# 确定 lists a page of ROWS rows (490,000 unless told), and screen_probe times the first change
# drawn in the window, the title naming the whole list, and the drawing after it; the longest time
# between two changes while the rows come. toolcatalog-cli lists the same page in turn with the
# window.
# usage: tests/desktop/desktop_session.sh bench/key_to_screen_bench.sh BUILD_DIR [ROWS [RUNS]]
set -uo pipefail
build=$(readlink -f "$1") rows=${2:-490000} runs=${3:-3}
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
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
import http.server, socketserver, sys
work = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_GET(self):
        if self.path == "/debuggers.htm":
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
coproc SERVE { python3 "$work/serve.py" "$work"; }
server=$SERVE_PID
read -r port <&"${SERVE[0]}"
big="http://127.0.0.1:$port/"

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

# One window run: Enter on 确定, timed until the title names `want` and the screen after it.
window_run() {
  local root=$1 want=$2 pid wid line
  "$build/app/toolcatalog" --root "$root" >/dev/null 2>"$work/window.log" &
  pid=$!
  wid=$(xdotool search --sync --onlyvisible --class ToolCatalog | head -1)
  sleep 1  # the window drawn, and its focus on 确定
  line=$("$build/bench/screen_probe" "$wid" Return "$want" 120)
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "$line"
}

echo "rows: $rows; runs: $runs (window and command line in turn)"
echo "run  first_change_ms  titled_ms  drawn_ms  longest_gap_ms  changes | cli_ms"
for run in $(seq "$runs"); do
  line=$(window_run "$big" "($rows)")
  start=$(date +%s%N)
  "$build/cli/toolcatalog-cli" --root "$big" list 0 >/dev/null
  echo "$run    $line | $(ms "$start")"
done
