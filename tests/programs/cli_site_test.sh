#!/usr/bin/env bash
# Drives toolcatalog-site and toolcatalog-cli as a user would: the bundled catalogue served on an
# ephemeral loopback port, every exit path of the front end, its escaping, and the server's
# refusal of paths out of its folder.
# usage: cli_site_test.sh CLI SITE_SERVER SITE_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
cli=$1 server=$2 site=$3
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$work"; }
trap cleanup EXIT


# Starts a server on an ephemeral port for folder $1; sets $root.
serve() {
  "$server" --port 0 --dir "$1" >"$work/out.$#.$RANDOM" 2>"$work/server.log" &
  local pid=$! line=""
  pids+=("$pid")
  for _ in $(seq 100); do
    line=$(cat "$work"/out.* 2>/dev/null | tail -n 1)
    [ -n "$line" ] && break
    sleep 0.05
  done
  rm -f "$work"/out.*
  root=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' <<<"$line")
}

serve "$site"
[ -n "$root" ] || { echo "FAIL the site server did not start"; exit 1; }

# --- the server -------------------------------------------------------------------------------
port=${root#http://127.0.0.1:}; port=${port%/}
"$server" --port "$port" --dir "$site" >/dev/null 2>"$work/second.log"
check "a second server on a taken port fails" 1 $?
check "and says why" "toolcatalog-site: cannot listen on 127.0.0.1:$port: Address already in use" \
  "$(cat "$work/second.log")"

# The command line: each case runs without starting a server (name|status|stdout|stderr line).
mkdir -p "$work/noindex" && printf 'x' >"$work/noindex/page.htm" && printf 'x' >"$work/afile"
while IFS='|' read -r name status out err args; do
  eval "set -- $args"
  "$server" "$@" >"$work/out" 2>"$work/err" </dev/null
  check "server $name: status" "$status" $?
  check "server $name: stdout" "$out" "$(head -n 1 "$work/out")"
  check "server $name: stderr" "$err" "$(head -n 1 "$work/err")"
done <<EOF_CASES
--version|0|toolcatalog-site 1.0.0.1||--version
-V|0|toolcatalog-site 1.0.0.1||-V
--help|0|usage: toolcatalog-site [--port N] [--dir DIR] [--until-unlocked FILE]||--help
empty port|2||toolcatalog-site: --port: '' is not a port (0-65535)|--port ''
empty port after =|2||toolcatalog-site: --port: '' is not a port (0-65535)|--port=
port too big|2||toolcatalog-site: --port: '65536' is not a port (0-65535)|--port 65536
negative port|2||toolcatalog-site: --port: '-1' is not a port (0-65535)|--port=-1
port with a sign|2||toolcatalog-site: --port: '+80' is not a port (0-65535)|--port +80
missing value|2||toolcatalog-site: missing value after --dir|--dir
empty folder name|2||toolcatalog-site: --dir: an empty name|--dir ''
unknown option|2||toolcatalog-site: unknown option --verbose|--verbose
an argument|2||toolcatalog-site: unknown option extra|extra
missing folder|1||toolcatalog-site: cannot read $work/none: No such file or directory|--port 0 --dir $work/none
a file as folder|1||toolcatalog-site: $work/afile is not a folder|--port 0 --dir=$work/afile
missing lock file|1||toolcatalog-site: cannot open $work/none.lock: No such file or directory|--port 0 --dir $site --until-unlocked $work/none.lock
EOF_CASES

# --opt=value forms start a server; a folder without index.htm is served with a warning.
"$server" --port=0 --dir="$work/noindex" >"$work/out" 2>"$work/err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.05; done
noindex=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$work/out")
check "--port=0 --dir=DIR serves" x "$(curl -s "${noindex}page.htm")"
check "no index.htm: warned" \
  "toolcatalog-site: warning: $work/noindex has no index.htm; the site's root address will answer 404" \
  "$(head -n 1 "$work/err")"

# A file the server cannot read stops the start, named (root reads anything: run as nobody).
mkdir -p "$work/locked" && printf 'x' >"$work/locked/index.htm" && printf 'x' >"$work/locked/secret.htm"
chmod 755 "$work" "$work/locked" && chmod 000 "$work/locked/secret.htm"
as_other=() unprivileged_server=$server
if [ "$(id -u)" -eq 0 ]; then
  as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  # The build folder may sit where nobody cannot reach it.
  unprivileged_server=$work/toolcatalog-site && cp "$server" "$unprivileged_server"
fi
"${as_other[@]}" "$unprivileged_server" --port 0 --dir "$work/locked" >"$work/out" 2>"$work/err"
check "unreadable file: status" 1 $?
check "unreadable file: named, with the reason" \
  "toolcatalog-site: cannot read $work/locked/secret.htm: Permission denied" "$(cat "$work/err")"
check "unreadable file: never serving" "" "$(cat "$work/out")"

# --until-unlocked: serves while another process holds a lock on the file, stops when it goes.
: >"$work/users.lock"
flock -s "$work/users.lock" sleep 1.5 &
holder=$!
sleep 0.2
"$server" --port 0 --dir "$site" --until-unlocked "$work/users.lock" >"$work/out" 2>"$work/err" &
locked_server=$!
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.05; done
kill -0 "$locked_server" 2>/dev/null; check "--until-unlocked: serves while the lock is held" 0 $?
wait "$holder"
for _ in $(seq 100); do kill -0 "$locked_server" 2>/dev/null || break; sleep 0.05; done
wait "$locked_server"; check "--until-unlocked: stops with status 0 once the lock is gone" 0 $?
for f in index.htm packers.htm tools/cocoon.htm files/cocoon-1.0.zip; do
  curl -s -o "$work/got" "$root$f"
  cmp -s "$work/got" "$site/$f"; check "served byte-exact: $f" 0 $?
done
check "root page is index.htm" "$(cat "$site/index.htm")" "$(curl -s "$root")"
check "missing file is 404" 404 "$(curl -s -o /dev/null -w '%{http_code}' "${root}nope.htm")"
check "content type" "text/html; charset=utf-8" \
  "$(curl -s -o /dev/null -w '%{content_type}' "${root}packers.htm")"
while read -r status path; do
  code=$(curl -s --path-as-is -o "$work/got" -w '%{http_code}' "$root$path")
  check "refused with $status: $path" "$status" "$code"
  grep -q "cmake_minimum_required" "$work/got"; check "nothing leaked: $path" 1 $?
done <<EOF_REFUSED
403 ../CMakeLists.txt
403 tools/../../CMakeLists.txt
403 tools/../packers.htm
403 %2e%2e/CMakeLists.txt
403 tools/..%2f..%2fCMakeLists.txt
403 %2e%2e%2fCMakeLists.txt
403 ..%5cCMakeLists.txt
403 tools%2f..%2fpackers.htm
403 packers.htm%00
400 %zz/CMakeLists.txt
400 packers.htm%2
404 CMakeLists.txt
404 tools/CMakeLists.txt
EOF_REFUSED

# --- the catalogue through the front end -------------------------------------------------------
for kind in $(seq 0 15); do
  "$cli" --root "$root" list "$kind" >"$work/rows" 2>"$work/err"
  check "kind $kind exits 0" 0 $?
  tools=$(grep -c $'\t'"${root}tools/" "$work/rows")
  [ "$tools" -ge 3 ]; check "kind $kind lists at least three tools ($tools)" 0 $?
  # every tool page that is not a script page lists its downloads, and they exist
  while IFS=$'\t' read -r name address; do
    case "$address" in *script.htm*) continue ;; esac
    "$cli" --root "$root" page "$address" >"$work/downloads"
    downloads=$(wc -l <"$work/downloads")
    [ "$downloads" -ge 2 ]; check "$name lists its downloads" 0 $?
    while IFS=$'\t' read -r _ file; do
      check "download exists: $file" 200 "$(curl -s -o /dev/null -w '%{http_code}' "$file")"
    done <"$work/downloads"
  done < <(grep $'\t'"${root}tools/" "$work/rows")
done

expected_packers="Cocoon 加壳	${root}tools/cocoon.htm
<b>Vault Protector</b>	${root}tools/vault.htm
ShellX\\r\\nPacker	${root}tools/shell-x.htm
Mantle	${root}tools/mantle.htm
返回首页	${root}index.htm"
for kind in 6 packers packers.htm 加密工具; do
  check "list $kind: bold kept, two-line name escaped, external link skipped, link after the table kept" \
    "$expected_packers" "$("$cli" --root "$root" list "$kind")"
done
check "detail page: only links right after a tag, the mirror link (absolute) and the blank-led link skipped" \
  "cocoon 1.0	${root}files/cocoon-1.0.zip
cocoon 2.1	${root}files/cocoon-2.1.zip
说明文件	${root}files/cocoon-readme.txt" "$("$cli" --root "$root" page "${root}tools/cocoon.htm")"
check "a script page is just a page to the front end" "" "$("$cli" --root "$root" page "${root}tools/script.htm?tool=x")"

# --- exit paths --------------------------------------------------------------------------------
usage_error() {  # usage_error NAME ARGS...
  local name=$1; shift
  "$cli" "$@" >"$work/out" 2>"$work/err"
  check "$name: exit 2" 2 $?
  check "$name: nothing on stdout" "" "$(cat "$work/out")"
  grep -q '^toolcatalog-cli: ' "$work/err"; check "$name: the reason on stderr" 0 $?
  grep -q "^Try 'toolcatalog-cli --help'" "$work/err"; check "$name: where to look on stderr" 0 $?
}
mkdir -p "$work/odd"
printf '<table><a href="x\\y.zip">tab\there\\back</a><a href="multi\r\nline.htm">a\r\nb</a>\n' >"$work/odd/odd.htm"
printf 'nothing to list\n' >"$work/odd/empty.htm"
{ echo '<table>'; for i in $(seq 40000); do echo "<tr><td><a href=\"tools/t$i.htm\">Tool number $i</a></td></tr>"; done; } >"$work/odd/many.htm"

usage_error "unknown kind" --root "$root" list nonsense
usage_error "index out of range" --root "$root" list 16
usage_error "negative index" --root "$root" list -1
usage_error "bad root (ftp)" --root "ftp://127.0.0.1/" list 0
usage_error "bad root (a path without its slash)" --root "http://127.0.0.1/tools" list 0
usage_error "bad root (a path)" --root "http://127.0.0.1/x/" list 0
usage_error "missing kind" --root "$root" list
usage_error "missing command"
usage_error "unknown command" --root "$root" fetch 0
usage_error "missing root value" --root

"$cli" --version >"$work/out"; check "--version exits 0" 0 $?
check "--version" "toolcatalog-cli 1.0.0.1" "$(cat "$work/out")"
"$cli" --help >"$work/out"; check "--help exits 0" 0 $?
# Every program's help fits a terminal of 80 columns (a CJK character takes two).
for program in "$cli" "$(dirname "$cli")/../app/toolcatalog" "$server"; do
  [ -x "$program" ] || continue  # the window is not built without its toolkit
  widest=$(LANG=C.UTF-8 "$program" --help | python3 -c '
import sys, unicodedata
print(max(sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
          for line in sys.stdin.read().splitlines()))')
  # The status is taken first: the name's $(basename) would set $? before it is read.
  [ "$widest" -le 80 ]
  fits=$?
  check "$(basename "$program") --help within 80 columns ($widest)" 0 "$fits"
done

# A server that has stopped leaves a port nothing listens on.
serve "$work/odd"
dead=$root
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null
serve "$work/odd"
"$cli" --root "$dead" list 0 >"$work/out" 2>"$work/err"
check "unreachable site: exit 1" 1 $?
check "unreachable site: nothing on stdout" "" "$(cat "$work/out")"
grep -q "^toolcatalog-cli: ${dead}debuggers.htm: " "$work/err"; check "unreachable site: the error on stderr" 0 $?

# --- escaping, and no rows -----------------------------------------------------------------------
# An address is written as a request line carries it (what the desktop is handed), the backslash
# escaped as in any field.
check "backslash, tab, CR and LF escaped; one row a line" \
  "tab\\there\\\\back	${root}x\\\\y.zip
a\\r\\nb	${root}multi%0D%0Aline.htm" "$("$cli" --root "$root" page "${root}odd.htm")"
"$cli" --root "$root" page "${root}empty.htm" >"$work/out"
check "no rows: exit 0" 0 $?
check "no rows: empty output" "" "$(cat "$work/out")"

out=$("$cli" --root "$root" page "${root}many.htm" | md5sum)
check "output bigger than the write buffer, every row once, in order" \
  "$(for i in $(seq 40000); do printf 'Tool number %s\t%stools/t%s.htm\n' "$i" "$root" "$i"; done | md5sum)" "$out"

summary
