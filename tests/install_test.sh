#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks it as a desktop would see it, then builds the
# .deb and checks it as Debian would: its metadata and contents, and lintian, which must report no
# error and no warning. Packed again under another umask, the release build gives the same .deb,
# byte for byte, and no binary in it names the build's folders.
# usage: install_test.sh BUILD_DIR hardened|instrumented   (instrumented: a sanitizer build, whose
# package is not one to ship: its binaries' hardening and lintian are not checked)
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=checks.sh
. "$(dirname "$0")/checks.sh"
build=$1 kind=$2
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
check "install" 0 $?
for f in bin/toolcatalog bin/toolcatalog-cli bin/toolcatalog-site bin/toolcatalog-launcher \
         share/applications/io.toolcatalog.ToolCatalog.desktop \
         share/icons/hicolor/128x128/apps/io.toolcatalog.ToolCatalog.png \
         share/metainfo/io.toolcatalog.ToolCatalog.metainfo.xml share/toolcatalog/site/packers.htm \
         share/man/man1/toolcatalog.1.gz share/man/man1/toolcatalog-cli.1.gz \
         share/man/man1/toolcatalog-site.1.gz share/man/man1/toolcatalog-launcher.1.gz \
         share/bash-completion/completions/toolcatalog-cli \
         share/doc/toolcatalog/copyright share/doc/toolcatalog/changelog.gz; do
  [ -e "$prefix/$f" ]; check "installed $f" 0 $?
done
desktop-file-validate "$prefix/share/applications/io.toolcatalog.ToolCatalog.desktop"
check "desktop entry valid" 0 $?
appstreamcli validate --no-net "$prefix/share/metainfo/io.toolcatalog.ToolCatalog.metainfo.xml" >"$work/as" 2>&1
check "AppStream metadata valid" 0 $?
check "icon is 128x128" "128 x 128" "$(file -b "$prefix/share/icons/hicolor/128x128/apps/io.toolcatalog.ToolCatalog.png" | grep -o '128 x 128')"

for page in toolcatalog toolcatalog-cli toolcatalog-site toolcatalog-launcher; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/man1/$page.1.gz" >"$work/page" 2>"$work/warnings"
  check "manual page $page: no formatter warning" "" "$(cat "$work/warnings")"
  check "manual page $page: names the program" "$page(1)" "$(head -n 1 "$work/page" | grep -o "^$page(1)")"
done
for program in toolcatalog toolcatalog-cli toolcatalog-site toolcatalog-launcher; do
  check "$program --version" "$program 1.0.0.1" "$("$prefix/bin/$program" --version)"
done
# The window's arguments are read before the toolkit starts: no display is needed for them.
for args in "--bogus" "extra" "-x --help"; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  DISPLAY='' "$prefix/bin/toolcatalog" $args >/dev/null 2>"$work/err"
  check "toolcatalog $args: usage error" "2 usage: toolcatalog [--root URL | --help | --version | --show-error MESSAGE]" \
    "$? $(sed -n 2p "$work/err")"
done
"$prefix/bin/toolcatalog" --version >/dev/full 2>"$work/err"
check "toolcatalog --version into a full disk" "1 toolcatalog: cannot write the output: No space left on device" \
  "$? $(cat "$work/err")"

# The installed server finds the installed catalogue by itself.
"$prefix/bin/toolcatalog-site" --port 0 >"$work/out" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.05; done
root=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$work/out")
grep -q "share/toolcatalog/site" "$work/out"; check "installed server serves the installed catalogue" 0 $?
check "installed front end lists it" 5 "$("$prefix/bin/toolcatalog-cli" --root "$root" list 加密工具 | wc -l)"

(cd "$build" && umask 022 && cpack -B "$work/package" >"$work/cpack.log" 2>&1)
check "cpack" 0 $?
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libwxgtk3.2 libcurl4 libc6 xdg-utils "libcurl4 (>= 7.85.0)"; do
  grep -qF "$dep" <<<"$depends"; check "package depends on $dep" 0 $?
done
check "package names libcurl4 once" 1 "$(tr ',' '\n' <<<"$depends" | grep -c 'libcurl4')"
check "package depends on a CJK font" "fonts-noto-cjk | fonts-wqy-microhei" "$(dpkg-deb -f "$deb" Depends | grep -o 'fonts-noto-cjk | fonts-wqy-microhei')"
check "package names its home page" "https://toolcatalog.io/" "$(dpkg-deb -f "$deb" Homepage)"
check "the licence has its DEP-5 name" "License: Expat" \
  "$(grep -m1 '^License:' "$prefix/share/doc/toolcatalog/copyright")"
check "every folder in the package is 0755" "" \
  "$(dpkg-deb -c "$deb" | awk '/^d/ && $1 != "drwxr-xr-x"')"
dpkg-deb -c "$deb" >"$work/contents"; grep -q "./usr/share/applications/io.toolcatalog.ToolCatalog.desktop" "$work/contents"
check "package holds the desktop entry" 0 $?
check "package version is the program's" "$("$prefix/bin/toolcatalog-cli" --version | cut -d' ' -f2)" \
  "$(dpkg-deb -f "$deb" Version)"
check "maintainer has a real mail domain" 0 "$(dpkg-deb -f "$deb" Maintainer | grep -c '@localhost')"
dpkg-deb -x "$deb" "$work/unpacked"
for program in toolcatalog toolcatalog-cli toolcatalog-site; do
  binary=$work/unpacked/usr/bin/$program
  file -b "$binary" >"$work/file"; readelf -d "$binary" >"$work/dynamic"
  readelf -sW --dyn-syms "$binary" >"$work/symbols"
  grep -q ', stripped' "$work/file"; check "$program stripped" 0 $?
  readelf -S "$binary" | grep -q '\.comment'; check "$program has no .comment" 1 $?
  source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  grep -qaF -e "$source_dir" -e "$(readlink -f "$build")" "$binary"
  check "$program holds no build path" 1 $?
  [ "$kind" = hardened ] || continue
  grep -q 'BIND_NOW' "$work/dynamic"; check "$program bound now (full RELRO)" 0 $?
  grep -q '__stack_chk_fail' "$work/symbols"; check "$program has the stack protector" 0 $?
  grep -q '_chk@' "$work/symbols"; check "$program has fortified functions" 0 $?
done
if [ "$kind" = hardened ]; then
  lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1
  check "lintian: no error or warning" 0 $?
  echo "lintian says:" && cat "$work/lintian"

  # Packed again under umask 002, into another folder: the same bytes.
  (cd "$build" && umask 002 && cpack -B "$work/again" >"$work/again.log" 2>&1)
  check "cpack under umask 002" 0 $?
  again=$(ls "$work"/again/*.deb 2>/dev/null | head -n 1)
  sha256sum "$deb" "$again" | sed "s|$work/||"
  cmp "$deb" "$again"; check "packed under umask 022 and 002: the same .deb" 0 $?
else
  echo "instrumented build: its package's hardening and lintian are checked in the release build"
fi

summary
