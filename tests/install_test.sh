#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks it as a desktop would see it, then builds the
# .deb and checks its dependencies.
# usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d)
passed=0 failed=0
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"; fi
}

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
check "install" 0 $?
for f in bin/toolcatalog bin/toolcatalog-cli bin/toolcatalog-site bin/toolcatalog-launcher \
         share/applications/io.toolcatalog.ToolCatalog.desktop \
         share/icons/hicolor/128x128/apps/io.toolcatalog.ToolCatalog.png \
         share/metainfo/io.toolcatalog.ToolCatalog.metainfo.xml share/toolcatalog/site/packers.htm; do
  [ -e "$prefix/$f" ]; check "installed $f" 0 $?
done
desktop-file-validate "$prefix/share/applications/io.toolcatalog.ToolCatalog.desktop"
check "desktop entry valid" 0 $?
appstreamcli validate --no-net "$prefix/share/metainfo/io.toolcatalog.ToolCatalog.metainfo.xml" >"$work/as" 2>&1
check "AppStream metadata valid" 0 $?
check "icon is 128x128" "128 x 128" "$(file -b "$prefix/share/icons/hicolor/128x128/apps/io.toolcatalog.ToolCatalog.png" | grep -o '128 x 128')"

# The installed server finds the installed catalogue by itself.
"$prefix/bin/toolcatalog-site" --port 0 >"$work/out" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.05; done
root=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$work/out")
grep -q "share/toolcatalog/site" "$work/out"; check "installed server serves the installed catalogue" 0 $?
check "installed front end lists it" 5 "$("$prefix/bin/toolcatalog-cli" --root "$root" list 加密工具 | wc -l)"

(cd "$build" && cpack -B "$work/package" >"$work/cpack.log" 2>&1)
check "cpack" 0 $?
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libwxgtk3.2 libcurl4 libc6 xdg-utils; do
  grep -q "$dep" <<<"$depends"; check "package depends on $dep" 0 $?
done
check "package recommends a CJK font" "fonts-wqy-microhei | fonts-noto-cjk" "$(dpkg-deb -f "$deb" Recommends)"
dpkg-deb -c "$deb" >"$work/contents"; grep -q "./usr/share/applications/io.toolcatalog.ToolCatalog.desktop" "$work/contents"
check "package holds the desktop entry" 0 $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
