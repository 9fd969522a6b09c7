#!/usr/bin/env bash
# Checks the Debian packages that scripts/package made, as Debian checks them and as they are
# installed: their fields and dependencies (the command line's without any GUI library), which
# package holds what, the -dbgsym packages, lintian (-I --pedantic: no tag that is not overridden
# with its reason), hardening-check on every program, blhc on the build's log; then the files of
# all of them unpacked into one root, as dpkg installs them: the desktop entry, the AppStream
# metadata, the manual pages, each program's version, the server finding the demo site and the
# command line listing it. Given a second build's folder, its .deb files must be the same bytes.
# usage: install_test.sh PACKAGES_DIR [OTHER_PACKAGES_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
packages=$(realpath "$1") again=${2:+$(realpath "$2")}
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

version=$(dpkg-parsechangelog -l "$(dirname "$0")/../../debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb() {  # deb PACKAGE: its file
  local a=$arch
  [ "$1" = toolcatalog-demo-site ] && a=all
  printf '%s' "$packages/${1}_${version}_$a.deb"
}
field() { dpkg-deb -f "$(deb "$1")" "$2"; }

binaries=(toolcatalog toolcatalog-cli toolcatalog-site)
for p in "${binaries[@]}" toolcatalog-demo-site; do
  [ -f "$(deb "$p")" ]; check "$p: built" 0 $?
done
for p in "${binaries[@]}"; do
  [ -f "$(deb "$p-dbgsym")" ]; check "$p-dbgsym: built" 0 $?
done
check "toolcatalog-demo-site: Architecture all" all "$(field toolcatalog-demo-site Architecture)"
check "toolcatalog-demo-site: Multi-Arch foreign" foreign "$(field toolcatalog-demo-site Multi-Arch)"

# Dependencies: the window needs the server and the demo site for its launcher, a font for
# Chinese and xdg-utils; the command line nothing graphical.
depends=$(field toolcatalog Depends)
for dep in "toolcatalog-site (= $version)" "toolcatalog-demo-site (= $version)" \
  "fonts-noto-cjk | fonts-wqy-microhei" xdg-utils libwxgtk3.2-1 "libcurl4 (>= 7.85)"; do
  grep -qF "$dep" <<<"$depends"; check "toolcatalog depends on $dep" 0 $?
done
cli_depends=$(field toolcatalog-cli Depends)
grep -qF "libcurl4 (>= 7.85)" <<<"$cli_depends"; check "toolcatalog-cli depends on libcurl4 (>= 7.85)" 0 $?
check "toolcatalog-cli depends on no GUI library" "" \
  "$(tr ',' '\n' <<<"$cli_depends" | grep -E 'wx|gtk|gdk|atk|pango|cairo|glib|fontconfig|libx11|xdg|fonts-')"
grep -qF "libmicrohttpd12" <<<"$(field toolcatalog-site Depends)"
check "toolcatalog-site depends on libmicrohttpd12" 0 $?
check "toolcatalog-site recommends the demo site" "toolcatalog-demo-site (= $version)" \
  "$(field toolcatalog-site Recommends)"
check "toolcatalog-demo-site depends on nothing" "" "$(field toolcatalog-demo-site Depends)"

# Which package holds what.
holds() {  # holds PACKAGE PATH...
  local p=$1 f
  shift
  dpkg-deb -c "$(deb "$p")" | awk '{ print $6 }' >"$work/contents"
  for f in "$@"; do grep -qx "./$f" "$work/contents"; check "$p holds $f" 0 $?; done
}
holds toolcatalog usr/bin/toolcatalog usr/bin/toolcatalog-launcher \
  usr/share/applications/io.toolcatalog.ToolCatalog.desktop \
  usr/share/icons/hicolor/128x128/apps/io.toolcatalog.ToolCatalog.png \
  usr/share/metainfo/io.toolcatalog.ToolCatalog.metainfo.xml \
  usr/share/man/man1/toolcatalog.1.gz usr/share/man/man1/toolcatalog-launcher.1.gz
holds toolcatalog-cli usr/bin/toolcatalog-cli usr/share/man/man1/toolcatalog-cli.1.gz \
  usr/share/bash-completion/completions/toolcatalog-cli
holds toolcatalog-site usr/bin/toolcatalog-site usr/share/man/man1/toolcatalog-site.1.gz
holds toolcatalog-demo-site usr/share/toolcatalog/site/index.htm usr/share/toolcatalog/site/packers.htm
for p in "${binaries[@]}" toolcatalog-demo-site; do
  holds "$p" "usr/share/doc/$p/copyright" "usr/share/doc/$p/changelog.Debian.gz"
done
check "no file in two packages" "" "$(for p in "${binaries[@]}" toolcatalog-demo-site; do
  dpkg-deb -c "$(deb "$p")" | awk '$1 !~ /^d/ { print $6 }'; done | sort | uniq -d)"
check "every folder in every package is 0755" "" "$(for f in "$packages"/*.deb; do
  dpkg-deb -c "$f" | awk '/^d/ && $1 != "drwxr-xr-x"'; done)"

# All of them unpacked into one root, the debug symbols included.
root_dir=$work/root
for f in "$packages"/*.deb; do dpkg-deb -x "$f" "$root_dir"; done
usr=$root_dir/usr
for program in "${binaries[@]}"; do
  binary=$usr/bin/$program
  file -b "$binary" | grep -q ', stripped'; check "$program stripped" 0 $?
  readelf -S "$binary" | grep -q '\.comment'; check "$program has no .comment" 1 $?
  build_id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: //p')
  [ -f "$usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ]
  check "$program-dbgsym holds its debug symbols" 0 $?
  hardening-check --nocfprotection "$binary" >"$work/hardening"
  check "$program: hardening-check (PIE, stack protector, fortify, RELRO, BINDNOW)" 0 $?
  echo "hardening-check $program:" && sed 1d "$work/hardening"
done
# The build's scratch folder, ".../toolcatalog-VERSION", is named in no program or debug file.
check "no build path in the programs or their debug symbols" "" \
  "$(grep -rlaF "/toolcatalog-$upstream/" "$usr/bin" "$usr/lib/debug")"

desktop-file-validate "$usr/share/applications/io.toolcatalog.ToolCatalog.desktop"
check "desktop entry valid" 0 $?
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/io.toolcatalog.ToolCatalog.metainfo.xml" \
  >"$work/as" 2>&1
check "AppStream metadata valid" 0 $?
echo "appstreamcli validate --no-net --pedantic:" && cat "$work/as"
check "icon is 128x128" "128 x 128" \
  "$(file -b "$usr/share/icons/hicolor/128x128/apps/io.toolcatalog.ToolCatalog.png" | grep -o '128 x 128')"
for page in toolcatalog toolcatalog-cli toolcatalog-site toolcatalog-launcher; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$usr/share/man/man1/$page.1.gz" >"$work/page" 2>"$work/warnings"
  check "manual page $page: no formatter warning" "" "$(cat "$work/warnings")"
  check "manual page $page: names the program" "$page(1)" "$(head -n 1 "$work/page" | grep -o "^$page(1)")"
done
for program in "${binaries[@]}" toolcatalog-launcher; do
  check "$program --version" "$program $upstream" "$("$usr/bin/$program" --version)"
done
# The window's arguments are read before the toolkit starts: no display is needed for them.
for args in "--bogus" "extra" "-x --help"; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  DISPLAY='' "$usr/bin/toolcatalog" $args >/dev/null 2>"$work/err"
  check "toolcatalog $args: usage error" "2 usage: toolcatalog [--root URL | --help | --version | --show-error MESSAGE]" \
    "$? $(sed -n 2p "$work/err")"
done
"$usr/bin/toolcatalog" --version >/dev/full 2>"$work/err"
check "toolcatalog --version into a full disk" "1 toolcatalog: cannot write the output: No space left on device" \
  "$? $(cat "$work/err")"
# The server from one package finds the demo site from another, where dpkg puts it.
"$usr/bin/toolcatalog-site" --port 0 >"$work/out" 2>/dev/null &
server=$!
for _ in $(seq 200); do [ -s "$work/out" ] && break; sleep 0.05; done
root=$(sed -n 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p' "$work/out")
check "the server serves the demo site's package" "$usr/share/toolcatalog/site" \
  "$(sed -n 's|^toolcatalog-site: serving \(.*\) at http.*|\1|p' "$work/out")"
check "the command line lists it" 5 "$("$usr/bin/toolcatalog-cli" --root "$root" list 加密工具 | wc -l)"

# The sponsor's checks on the build itself.
changes=$packages/toolcatalog_${version}_$arch.changes
lintian -I --pedantic --fail-on error,warning,info,pedantic "$changes" >"$work/lintian" 2>&1
check "lintian -I --pedantic: no tag" "0 " "$? $(grep -v '^running with root privileges' "$work/lintian")"
echo "lintian -I --pedantic: no tag; overridden, each with its reason in debian/ (how many times):"
lintian -I --pedantic --show-overrides "$changes" 2>/dev/null | sed -n 's/^O: \([^:]*\): \([^ ]*\).*/\1: \2/p' |
  sort | uniq -c
blhc "$packages/toolcatalog_${version}_$arch.build" >"$work/blhc" 2>&1
check "blhc: the build's log shows every flag" "0 " "$? $(cat "$work/blhc")"

if [ -n "$again" ]; then
  (cd "$packages" && sha256sum -- *.deb) >"$work/first"
  (cd "$again" && sha256sum -- *.deb) >"$work/second"
  echo "the .deb files, built in two folders:" && cat "$work/first"
  cmp -s "$work/first" "$work/second"; check "two builds in different folders: the same .deb files" 0 $?
  diff "$work/first" "$work/second"
fi

summary
