#!/usr/bin/env bash
# toolcatalog-site against nginx serving the same folder, every row in one run: ApacheBench (ab)
# and wrk, one connection a request and kept alive, 1, 50 and 500 clients, the two servers in
# turn in each round so that both meet the same machine; then the 300 MB download from each, in
# turn. Both log every request to a file, nginx with one worker a processor ("auto"). Prints the
# table with the ratio ours / nginx (medians of the rounds) and the machine's load; exits 1 when a
# request failed. Another build may be compared too: OTHER=path/to/toolcatalog-site.
# usage: server_table.sh [SITE_SERVER [SITE_DIR]]   (ROUNDS=3, SECONDS_EACH=3 for wrk,
#        REQUESTS_EACH=20000 for ab without keep-alive, CLIENTS="1 50 500")
set -euo pipefail
cd "$(dirname "$0")/.."
server=$(readlink -f "${1:-build/server/toolcatalog-site}")
site=$(readlink -f "${2:-site}")
other=${OTHER:+$(readlink -f "$OTHER")}
rounds=${ROUNDS:-3}
seconds=${SECONDS_EACH:-3}
clients=${CLIENTS:-1 50 500}
REQUESTS_EACH=${REQUESTS_EACH:-20000}
page=packers.htm
# shellcheck source-path=SCRIPTDIR source=nginx.sh
. bench/nginx.sh
for tool in ab wrk /usr/sbin/nginx; do
  command -v "$tool" >/dev/null ||
    { echo "server_table: $tool is missing (apt-get install apache2-utils wrk nginx-light)"; exit 1; }
done

bench_work
cp -r "$site/." "$work/site"
head -c 300000000 /dev/zero | tr '\0' 'x' >"$work/site/big.bin"

# start_ours NAME BINARY: our server (or another build of it) on a free port; sets url_NAME.
names=()
start_ours() {
  "$2" --port 0 --dir "$work/site" >"$work/$1.out" 2>"$work/$1.log" &
  pids+=($!)
  for _ in $(seq 200); do grep -q ' at http' "$work/$1.out" && break; sleep 0.05; done
  local url
  url=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$work/$1.out")
  [ -n "$url" ] || { echo "server_table: $2 did not start"; cat "$work/$1.log"; exit 1; }
  printf -v "url_$1" %s "$url"
  names+=("$1")
}
start_ours ours "$server"
[ -z "$other" ] || start_ours other "$other"

port=$(free_port)
nginx_config "$work/nginx" "$port" "$work/site" 2048 "worker_rlimit_nofile 4096;" \
  "keepalive_requests 1000000;" backlog=4096
run_nginx "$work/nginx" &
pids+=($!)
url_nginx="http://127.0.0.1:$port/"
for _ in $(seq 100); do curl -sf -o /dev/null "$url_nginx$page" && break; sleep 0.05; done
names+=(nginx)
for name in "${names[@]}"; do
  url_var="url_$name"
  cmp -s <(curl -s "$url_nginx$page") <(curl -s "${!url_var}$page") ||
    { echo "server_table: $name and nginx do not send the same $page"; exit 1; }
done

ulimit -n 8192 2>/dev/null || true
# measure TOOL MODE CLIENTS URL: requests a second, then the failed ones.
measure() {
  local tool=$1 mode=$2 c=$3 url=$4
  if [ "$tool" = ab ]; then
    # One connection a request leaves a port in TIME_WAIT each: few enough that the runs of a
    # round do not use up the ports the kernel hands out.
    local keep=() n=$((REQUESTS_EACH))
    [ "$mode" = close ] || { keep=(-k); n=$((c == 1 ? n * 2 : n * 8)); }
    ab -q -r "${keep[@]}" -c "$c" -n "$n" "$url$page" >"$work/run.out" 2>&1 || true
    awk '/^Requests per second:/ { rps = $4 }
         /^Failed requests:/ { failed = $3 }
         /^Non-2xx responses:/ { failed += $3 }
         END { print rps + 0, failed + 0 }' "$work/run.out"
  else
    local header=() threads=$((c < 4 ? c : 4))
    [ "$mode" = keepalive ] || header=(-H 'Connection: close')
    wrk -t "$threads" -c "$c" -d "${seconds}s" "${header[@]}" "$url$page" >"$work/run.out" 2>&1 || true
    awk '/^Requests\/sec:/ { rps = $2 }
         /Socket errors:/ { for (i = 3; i <= NF; i += 2) failed += $(i + 1) }
         /Non-2xx/ { failed += $NF }
         END { print rps + 0, failed + 0 }' "$work/run.out"
  fi
}

echo "load before: $(uptime)" >&2
rows=()
for tool in ab wrk; do
  for mode in close keepalive; do
    for c in $clients; do rows+=("$tool $mode $c"); done
  done
done
for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  for row in "${rows[@]}"; do
    read -r tool mode c <<<"$row"
    for name in "${names[@]}"; do
      url_var="url_$name"
      measure "$tool" "$mode" "$c" "${!url_var}" >>"$work/$tool-$mode-$c-$name"
    done
  done
  for name in "${names[@]}"; do
    url_var="url_$name"
    curl -s -o /dev/null -w '%{speed_download} 0\n' "${!url_var}big.bin" >>"$work/big-$name"
  done
done
load_after=$(uptime)

median() { sort -n -k1,1 "$work/$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
failed() { awk '{ s += $2 } END { print s + 0 }' "$work/$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

status=0
header="| tool, connections, clients | nginx req/s | toolcatalog-site req/s | ours / nginx |"
[ -z "$other" ] || header="$header other build req/s | other / nginx |"
echo
echo "$header failed (nginx / ours) |"
echo "|---|---|---|---|$([ -z "$other" ] || echo '---|---|')---|"
for row in "${rows[@]}" "big"; do
  read -r tool mode c <<<"$row"
  key=$([ "$row" = big ] && echo big || echo "$tool-$mode-$c")
  label=$([ "$row" = big ] && echo "the 300 MB file, one curl (MB/s)" || echo "$tool, $mode, $c")
  n=$(median "$key-nginx") o=$(median "$key-ours")
  [ "$row" != big ] || { n=$(awk -v v="$n" 'BEGIN { printf "%.0f", v / 1e6 }'); o=$(awk -v v="$o" 'BEGIN { printf "%.0f", v / 1e6 }'); }
  line="| $label | ${n%.*} | ${o%.*} | $(ratio "$o" "$n")× |"
  if [ -n "$other" ]; then
    t=$(median "$key-other")
    [ "$row" != big ] || t=$(awk -v v="$t" 'BEGIN { printf "%.0f", v / 1e6 }')
    line="$line ${t%.*} | $(ratio "$t" "$n")× |"
  fi
  fo=$(failed "$key-ours")
  [ "$fo" -eq 0 ] || status=1
  echo "$line $(failed "$key-nginx") / $fo |"
done
echo
echo "load after: $load_after"
exit "$status"
