#!/usr/bin/env bash
# toolcatalog-cli.exe under Wine against the bundled catalogue served by the Linux server on an
# ephemeral loopback port: the same rows, bytes and exit status as the Linux command line, in a
# Chinese Windows (ANSI code page 936, GBK) beside Linux in zh_CN.GBK, and in an English one
# (code page 1252, no Chinese: '?') beside Linux in de_DE.ISO-8859-1.
# usage: cli_wine_test.sh WINDOWS_CLI LINUX_CLI SITE_SERVER SITE_DIR LOCALES
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
# shellcheck source-path=SCRIPTDIR source=wine_env.sh
. "$(dirname "$0")/wine_env.sh"
exe=$1 cli=$2 server=$3 site=$4 locales=$5
work=$(mktemp -d)
pids=()
made_settings=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "$made_settings" ] && rm -rf "$made_settings"
  wine_done
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --port 0 --dir "$site" >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
at_root='s|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p'
root=$(announced "$work/server.out" "$at_root")
[ -n "$root" ] || { echo "FAIL the site server did not start"; cat "$work/server.log"; exit 1; }

# A port nobody listens on: a server started and stopped.
"$server" --port 0 --dir "$site" >"$work/closed.out" 2>/dev/null &
closed_pid=$!
closed=$(announced "$work/closed.out" "$at_root")
kill "$closed_pid"; wait "$closed_pid" 2>/dev/null

# Each case: the same arguments to both; stdout byte for byte, the exit status, and the first
# line of stderr up to its first colon after the program's name (libcurl's words after it differ
# between its Linux and Windows builds).
run_both() {  # run_both NAME WINE_LOCALE LINUX_LOCALE ARGS...
  local name=$1 wine_locale=$2 linux_locale=$3
  shift 3
  LC_ALL=$linux_locale LOCPATH=$locales "$cli" "$@" >"$work/linux.out" 2>"$work/linux.err" </dev/null
  local linux_status=$?
  LC_ALL=$wine_locale LOCPATH=$locales wine "$exe" "$@" >"$work/wine.out" 2>"$work/wine.err" </dev/null
  local wine_status=$?
  check "$name: exit status" "$linux_status" "$wine_status"
  check "$name: rows" "$(od -An -c "$work/linux.out")" "$(od -An -c "$work/wine.out")"
  check "$name: message" "$(head -n 1 "$work/linux.err" | cut -d: -f1-2)" \
    "$(head -n 1 "$work/wine.err" | cut -d: -f1-2)"
}

while IFS='|' read -r name args; do
  eval "set -- $args"
  run_both "$name (Chinese)" zh_CN.UTF-8 zh_CN.GBK "$@"
  run_both "$name (English)" en_US.UTF-8 de_DE.ISO-8859-1 "$@"
done <<EOF_CASES
list 0|list 0 --root $root
list by page|--root=$root list packers
kinds|kinds
a tool's page|page ${root}tools/cocoon.htm
search|search co --root $root
unknown kind|list 99 --root $root
no server|list 0 --root $closed
bad root|list 0 --root ftp://x/
bad time|list 0 --max-time x --root $root
EOF_CASES

# A kind by its label, as each system hands it over: Linux the locale's bytes, Wine the Unix
# side's UTF-8 turned into the code page's. (Wine, unlike Windows, reads the arguments in the
# charset of the Unix locale its LC_ALL names: without that locale there, here the one the
# build makes under LOCPATH, a Chinese argument arrives garbled.)
label=加密工具
LC_ALL=zh_CN.GBK LOCPATH=$locales "$cli" list "$(iconv -f UTF-8 -t GBK <<<"$label" | tr -d '\n')" \
  --root "$root" >"$work/linux.out" 2>&1
LC_ALL=zh_CN.UTF-8 LOCPATH=$locales wine "$exe" list "$label" --root "$root" >"$work/wine.out" 2>&1
check "list by label: rows" "$(od -An -c "$work/linux.out")" "$(od -An -c "$work/wine.out")"
check "list by label: some" 1 "$([ -s "$work/wine.out" ] && echo 1)"

# Without --root, the settings file: on Windows toolcatalog\toolcatalog.conf in %APPDATA%, as on
# Linux in $XDG_CONFIG_HOME. The Wine prefix is the tests' own: the file goes with the test.
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)
settings_dir=$appdata/toolcatalog
if [ -z "$appdata" ] || [ -e "$settings_dir" ]; then
  echo "FAIL no %APPDATA% in the Wine prefix, or a settings folder there already: $settings_dir"
else
  made_settings=$settings_dir
  mkdir -p "$settings_dir" "$work/config/toolcatalog"
  for conf in "$settings_dir/toolcatalog.conf" "$work/config/toolcatalog/toolcatalog.conf"; do
    printf '# the tests\x27 server\nroot = %s\n' "$root" >"$conf"
  done
  XDG_CONFIG_HOME=$work/config LC_ALL=zh_CN.GBK LOCPATH=$locales "$cli" list 0 >"$work/linux.out" 2>&1
  LC_ALL=zh_CN.UTF-8 LOCPATH=$locales wine "$exe" list 0 >"$work/wine.out" 2>&1
  check "the settings file's root: rows" "$(od -An -c "$work/linux.out")" "$(od -An -c "$work/wine.out")"
  check "the settings file's root: some" 1 "$(grep -q "^.*	${root}tools/" "$work/wine.out" && echo 1)"
  printf 'root = ftp://x/\n' >"$settings_dir/toolcatalog.conf"
  wine "$exe" list 0 >/dev/null 2>"$work/wine.err"
  check "a bad root in the settings file: status" 2 $?
  check "a bad root in the settings file: named" 1 \
    "$(grep -q 'AppData.Roaming.toolcatalog.toolcatalog.conf line 1: root must be' "$work/wine.err" && echo 1)"
  rm -rf "$settings_dir"
fi

# The rows are what a Chinese user's programs read: GBK, as Windows' code page 936 has them.
LC_ALL=zh_CN.UTF-8 wine "$exe" list 0 --root "$root" >"$work/rows" 2>/dev/null
check "list 0 has rows" 1 "$([ -s "$work/rows" ] && echo 1)"
check "list 0 is GBK" 0 "$(iconv -f GBK -t UTF-8 "$work/rows" >/dev/null 2>&1; echo $?)"
summary
