#!/usr/bin/env bash
# toolcatalog-site against nginx serving the same folder, in one run: ApacheBench (ab) at
# concurrency 50 without and with keep-alive, rounds interleaved so both servers meet the same
# machine. Both log every request to a file. Prints a table and exits 1 if a goal is missed:
# requests per second at least 0.8x nginx's without keep-alive and 0.5x with it, no failed
# request, no request over 100 ms. Then slow and idle clients: 1,100 connections that send a request
# head a byte every 10 s and 1,100 idle kept-alive ones (bench/slow_clients.py), against which five
# normal requests must each be answered within 1 s.
# usage: server_bench.sh [SITE_SERVER [SITE_DIR]]   (ROUNDS=3, REQUESTS=20000, KEEPALIVE_REQUESTS=50000)
set -euo pipefail
cd "$(dirname "$0")/.."
server=${1:-build/server/toolcatalog-site}
site=$(readlink -f "${2:-site}")
rounds=${ROUNDS:-3}
requests=${REQUESTS:-20000}
keepalive_requests=${KEEPALIVE_REQUESTS:-50000}
concurrency=50
page=packers.htm

# shellcheck source-path=SCRIPTDIR source=nginx.sh
. bench/nginx.sh
bench_tools server_bench ab=apache2-utils /usr/sbin/nginx=nginx-light

bench_work

# Our server first, on any free port; nginx on a port found free the same way.
"$server" --port 0 --dir "$site" >"$work/site.out" 2>"$work/site.log" &
pids+=($!)
for _ in $(seq 100); do grep -q ' at http' "$work/site.out" && break; sleep 0.05; done
ours=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$work/site.out")
[ -n "$ours" ] || { echo "server_bench: $server did not start"; cat "$work/site.log"; exit 1; }
port=$(free_port)
nginx_config "$work/nginx" "$port" "$site"
run_nginx "$work/nginx" &
pids+=($!)
nginx="http://127.0.0.1:$port/"
for _ in $(seq 100); do curl -sf -o /dev/null "$nginx$page" && break; sleep 0.05; done
cmp -s <(curl -s "$nginx$page") <(curl -s "$ours$page") ||
  { echo "server_bench: the two servers do not send the same $page"; exit 1; }

# measure NAME ROOT AB-OPTIONS...: one ab run; appends "rps failed longest_ms" to $work/NAME.
measure() {
  local name=$1 root=$2; shift 2
  ab -q -r "$@" -c "$concurrency" "$root$page" >"$work/ab.out" 2>&1 ||
    { echo "server_bench: ab failed against $root"; cat "$work/ab.out"; exit 1; }
  awk '/^Requests per second:/ { rps = $4 }
       /^Failed requests:/ { failed = $3 }
       /^Non-2xx responses:/ { failed += $3 }
       /\(longest request\)/ { longest = $2 }
       END { print rps, failed, longest }' "$work/ab.out" >>"$work/$name"
}
for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  measure nginx-close "$nginx" -n "$requests"
  measure ours-close "$ours" -n "$requests"
  measure nginx-keepalive "$nginx" -k -n "$keepalive_requests"
  measure ours-keepalive "$ours" -k -n "$keepalive_requests"
done

median_rps() { sort -n -k1,1 "$work/$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
total_failed() { awk '{ s += $2 } END { print s + 0 }' "$work/$1"; }
max_longest() { awk '$3 > m { m = $3 } END { print m + 0 }' "$work/$1"; }

status=0
echo
echo "| requests ($concurrency at a time, $page, $rounds rounds) | nginx req/s | toolcatalog-site req/s | ratio | goal | failed (nginx / ours) | longest ms (nginx / ours) |"
echo "|---|---|---|---|---|---|---|"
for mode in close keepalive; do
  n=$(median_rps "nginx-$mode") o=$(median_rps "ours-$mode")
  goal=$([ "$mode" = close ] && echo 0.8 || echo 0.5)
  ratio=$(awk -v o="$o" -v n="$n" 'BEGIN { printf "%.2f", o / n }')
  failed=$(total_failed "ours-$mode") longest=$(max_longest "ours-$mode")
  verdict=met
  if awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r < g) }' || [ "$failed" -ne 0 ] || [ "$longest" -gt 100 ]; then
    verdict=MISSED status=1
  fi
  label=$([ "$mode" = close ] && echo "one connection a request" || echo "keep-alive (ab -k)")
  echo "| $label | ${n%.*} | ${o%.*} | ${ratio}× | ≥ ${goal}× $verdict | $(total_failed "nginx-$mode") / $failed | $(max_longest "nginx-$mode") / $longest |"
done

# Slow and idle clients, one server at a time (each run holds 2,200 connections).
echo
echo "| 1,100 slow-header and 1,100 idle kept-alive connections | answered | longest ms | median ms | goal |"
echo "|---|---|---|---|---|"
for name in nginx ours; do
  url=$([ "$name" = nginx ] && echo "$nginx" || echo "$ours")
  url_port=${url#http://127.0.0.1:} url_port=${url_port%/}
  read -r answered longest median < <(python3 bench/slow_clients.py "$url_port" "$page")
  verdict=met
  if [ "$name" = ours ] && { [ "$answered" != 5/5 ] || [ "$longest" -ge 1000 ]; }; then
    verdict=MISSED status=1
  fi
  label=$([ "$name" = nginx ] && echo nginx || echo toolcatalog-site)
  echo "| $label | $answered | $longest | $median | each within 1000 ms: $([ "$name" = ours ] && echo "$verdict" || echo "-") |"
done
exit "$status"
