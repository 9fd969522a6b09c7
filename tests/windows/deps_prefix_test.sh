#!/usr/bin/env bash
# The Windows libraries' prefix is named by what makes it: another version of a source package,
# or another recipe, names another prefix (and so builds anew); a comment does not.
# usage: deps_prefix_test.sh SCRIPTS_WINDOWS_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$1" "$work/windows"
prefix() { XDG_CACHE_HOME=$work/cache "$work/windows/deps" --prefix-only; }
first=$(prefix)
check "the prefix is in the cache" "$work/cache/toolcatalog-windows/" "${first%/*}/"
check "the same sources name the same prefix" "$first" "$(prefix)"
check "nothing is built or made" "" "$(ls "$work/cache" 2>/dev/null)"

printf '# a comment\n' >>"$work/windows/deps"
check "a comment in the recipes changes nothing" "$first" "$(prefix)"

sed -i 's/^curl=.*/curl=7.88.1-10+deb12u99/' "$work/windows/versions"
check "another version: another prefix" 1 "$([ "$(prefix)" != "$first" ] && echo 1)"
cp "$1/versions" "$work/windows/versions"
check "and back: the first" "$first" "$(prefix)"

sed -i 's/--disable-stc/--enable-stc/' "$work/windows/deps"
check "another recipe: another prefix" 1 "$([ "$(prefix)" != "$first" ] && echo 1)"
summary
