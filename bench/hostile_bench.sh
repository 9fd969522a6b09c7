#!/usr/bin/env bash
# toolcatalog-site and nginx serving the same folder, side by side in one run, against what a
# hostile or careless client on the same machine can do: 200 connections with slow request bodies
# at an open-file limit of 256 (five normal requests timed meanwhile); ab -k -c 200 at open-file
# limits of 256 and 64; a stop in the middle of a 300 MB download read at 30 MB/s (SIGTERM for
# ours, nginx's graceful SIGQUIT); the framing table (bench/hostile_clients.py). Both listen on
# 127.0.0.1 only. Prints tables; measures, sets no goal.
# usage: hostile_bench.sh [SITE_SERVER [SITE_DIR]]   (REQUESTS=20000)
set -euo pipefail
cd "$(dirname "$0")/.."
server=$(readlink -f "${1:-build/server/toolcatalog-site}")
site=$(readlink -f "${2:-site}")
requests=${REQUESTS:-20000}
page=packers.htm
clients=$(readlink -f bench/hostile_clients.py)

# shellcheck source-path=SCRIPTDIR source=nginx.sh
. bench/nginx.sh
bench_tools hostile_bench ab=apache2-utils /usr/sbin/nginx=nginx-light

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers run as nobody when started by root
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The site with a 300 MB file beside it, for the stop.
cp -r "$site/." "$work/site"
head -c 300000000 /dev/zero | tr '\0' 'x' >"$work/site/big.bin"

# start NAME FILES: starts server NAME (ours or nginx) with an open-file limit of FILES; sets
# $pid and $port.
start() {
  port=$(free_port)
  if [ "$1" = ours ]; then
    (ulimit -n "$2" && exec "$server" --port "$port" --dir "$work/site") >"$work/ours.out" 2>"$work/ours.log" &
  else
    nginx_config "$work/nginx" "$port" "$work/site"
    (ulimit -n "$2" && run_nginx "$work/nginx") &
  fi
  pid=$!
  for _ in $(seq 200); do curl -sf -o /dev/null "http://127.0.0.1:$port/$page" && return; sleep 0.05; done
  echo "hostile_bench: $1 did not start"; exit 1
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; pid=""; }

echo "| 200 slow-body connections, open-file limit 256 | normal requests answered | longest ms | median ms | crowd closed by the server |"
echo "|---|---|---|---|---|"
for name in nginx ours; do
  start "$name" 256
  read -r answered longest median closed < <(python3 "$clients" crowd "$port" "$page" 200)
  echo "| $name | $answered | $longest | $median | $closed |"
  stop
done

echo
echo "| ab -k -c 200 -n $requests | open-file limit | failed | non-2xx | req/s | server log bytes |"
echo "|---|---|---|---|---|---|"
for files in 256 64; do
  for name in nginx ours; do
    start "$name" "$files"
    ab -q -r -k -c 200 -n "$requests" -s 30 "http://127.0.0.1:$port/$page" >"$work/ab.out" 2>&1 || true
    stop
    log=$([ "$name" = ours ] && stat -c %s "$work/ours.log" || stat -c %s "$work/nginx/error.log")
    awk -v name="$name" -v files="$files" -v logged="$log" '
      /^Failed requests:/ { failed = $3 } /^Non-2xx responses:/ { non = $3 }
      /^Requests per second:/ { rps = $4 }
      END { printf "| %s | %s | %s | %s | %s | %s |\n", name, files, failed + 0, non + 0, rps, logged }' "$work/ab.out"
  done
done

echo
echo "| a stop 1 s into a 300 MB download read at 30 MB/s | bytes received | curl status | server gone after the signal (s) |"
echo "|---|---|---|---|"
for name in nginx ours; do
  start "$name" 1024
  curl -s --limit-rate 30M -o "$work/big.out" "http://127.0.0.1:$port/big.bin" &
  download=$!
  sleep 1
  signal=$([ "$name" = ours ] && echo TERM || echo QUIT)
  signalled=$(date +%s.%N)
  kill -s "$signal" "$pid"
  wait "$pid" 2>/dev/null || true
  gone=$(date +%s.%N)
  pid=""
  status=0
  wait "$download" || status=$?
  echo "| $name (SIG$signal) | $(stat -c %s "$work/big.out") | $status | $(awk -v a="$signalled" -v b="$gone" 'BEGIN { printf "%.1f", b - a }') |"
done

echo
for name in nginx ours; do
  start "$name" 1024
  echo "$name:"
  python3 "$clients" framing "$port" "$page" | sed 's/^/  /'
  stop
done
