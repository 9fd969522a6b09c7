#!/usr/bin/env bash
# The window with a screen reader, measured: how soon Orca says the progress box once it shows,
# and how long the program takes to answer an accessibility query when idle and during a load,
# beside the stock GTK progress box (zenity), all in one run on a desktop of its own.
# usage: bench/screen_reader_bench.sh BUILD_DIR [BEFORE_PROGRAM]
#   BEFORE_PROGRAM: another build's toolcatalog, measured in the same run for comparison.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export SCREEN_READER_BENCH="$out/figures.txt" LANG=C.UTF-8 LC_ALL= LANGUAGE=
[ $# -ge 2 ] && export BEFORE_PROGRAM=$2
"$here/tests/desktop/desktop_session.sh" "$here/tests/desktop/screen_reader_test.sh" "$build/app/toolcatalog" \
  "$here/site" "$out" >/dev/null 2>&1 || true
cat "$out/figures.txt"
