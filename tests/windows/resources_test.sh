#!/usr/bin/env bash
# toolcatalog.exe carries what Explorer and the taskbar show of it: the program's icon in each of
# the theme's sizes (16 to 256 pixels), and its version information with the release's version.
# usage: resources_test.sh WINDOW_EXE VERSION
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
exe=$1 version=$2
command -v wrestool >/dev/null || { echo "FAIL wrestool is missing (icoutils)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrestool -x --type=14 --name=IDI_APP_ICON "$exe" >"$work/icon.ico" 2>/dev/null
# The group's entries name each picture's width (0 for 256) and height.
sizes=$(icotool -l "$work/icon.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\) .*/\1/p' | sort -n | tr '\n' ' ')
check "the icon in every size" "16 24 32 48 64 128 256 " "$sizes"
# VS_VERSION_INFO: its strings in UTF-16.
wrestool -x --raw --type=16 "$exe" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n' |
  grep -v '^$' >"$work/version"
check "the file's version" 1 "$(grep -qx "$version" "$work/version" && echo 1)"
check "the product's name" 1 "$(grep -qx ToolCatalog "$work/version" && echo 1)"
check "the file's name" 1 "$(grep -qx toolcatalog.exe "$work/version" && echo 1)"
summary
