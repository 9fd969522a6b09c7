#!/usr/bin/env bash
# The Windows installer under Wine: installed silently (/S) for this user, its programs, catalogue,
# icon, Start-menu entries and uninstall entry are there; the installed command line starts the
# installed server from beside itself; the installed server serves the whole catalogue; then
# uninstalled silently, and nothing of it is left: no file, folder, shortcut or registry key.
# usage: installer_wine_test.sh INSTALLER SITE_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
# shellcheck source-path=SCRIPTDIR source=wine_env.sh
. "$(dirname "$0")/wine_env.sh"
installer=$1 site=$2
work=$(mktemp -d)
pids=()
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ToolCatalog'
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  # A test that failed half-way takes away what it installed, so the shared prefix stays clean
  # (the uninstaller first, then what a broken one left).
  if [ -n "${installed:-}" ]; then
    if [ -x "$target/Uninstall.exe" ]; then wine "$target/Uninstall.exe" /S && gone "$target"; fi
    rm -rf "$target" "$start_menu"
    wine reg delete "$key" /f >/dev/null 2>&1
  fi
  wine_done
  rm -rf "$work"
}
trap cleanup EXIT
# The prefix's folders, as Windows names them for this user, as Linux paths.
windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_data=$(windows_folder LOCALAPPDATA)
start_menu="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/ToolCatalog"
[ -d "$local_data" ] || { echo "FAIL no %LOCALAPPDATA% in the Wine prefix ($local_data)"; exit 1; }
target="$local_data/Programs/ToolCatalog"
if [ -e "$target" ] || [ -e "$start_menu" ]; then
  echo "FAIL ToolCatalog is installed in the Wine prefix already ($target, $start_menu)"; exit 1
fi

# gone PATH: waits until PATH is gone (the uninstaller runs on from a copy of itself in %TEMP%
# once the one started has returned), up to a minute; its status says whether it went.
gone() { for _ in $(seq 600); do [ -e "$1" ] || return 0; sleep 0.1; done; return 1; }
registered() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }

installed=yes
wine "$installer" /S
check "the installer's status" 0 "$?"
folder=$target
for f in bin/toolcatalog-cli.exe bin/toolcatalog-site.exe share/toolcatalog/site/index.htm \
  toolcatalog.ico Uninstall.exe; do
  check "installed: $f" yes "$([ -s "$folder/$f" ] && echo yes)"
done
check "the catalogue whole" "$(cd "$site" && find . -type f | LC_ALL=C sort | xargs md5sum)" \
  "$(cd "$folder/share/toolcatalog/site" && find . -type f | LC_ALL=C sort | xargs md5sum)"
check "the icon is an icon" "00000100" "$(head -c 4 "$folder/toolcatalog.ico" | od -An -tx1 | tr -d ' \n')"
# A shortcut is a .lnk file that names its target and icon (in UTF-16: the zero bytes go).
lnk="$start_menu/ToolCatalog command line.lnk"
check "the command line's Start-menu entry" yes "$([ -s "$lnk" ] && echo yes)"
check "the entry starts the installed command line" yes \
  "$(tr -d '\000' <"$lnk" | grep -a 'toolcatalog-cli.exe' | grep -qa 'toolcatalog.ico' && echo yes)"
if [ -f "$folder/bin/toolcatalog.exe" ]; then
  check "the window's Start-menu entry" yes "$([ -s "$start_menu/ToolCatalog.lnk" ] && echo yes)"
fi
check "the uninstall entry" "\"$(winepath -w "$folder")\\Uninstall.exe\"" "$(registered UninstallString)"
check "the uninstall entry's icon" "$(winepath -w "$folder")\\toolcatalog.ico" "$(registered DisplayIcon)"

# The installed server serves the catalogue from the folder beside its own.
wine "$folder/bin/toolcatalog-site.exe" --port 0 >"$work/site.out" 2>"$work/site.log" &
pids+=($!)
root=$(announced "$work/site.out" 's|.* at \(http://127.0.0.1:[0-9]*/\)\r\{0,1\}$|\1|p')
check "the installed server serves" yes "$([ -n "$root" ] && echo yes)"
if [ -n "$root" ]; then
  check "its index" "$(md5sum <"$site/index.htm")" "$(curl -sf --max-time 30 "${root}index.htm" | md5sum)"
fi
kill "${pids[@]}"; wait "${pids[@]}" 2>/dev/null; pids=()

# The installed command line, with no root given, starts the installed server on a free port and
# checks, before the first page, that what listens there is this user's server. Wine 8 reports no
# process for a listening socket (GetExtendedTcpTable gives 0 as its owning PID), so there the
# check cannot tell and refuses, naming the port of the server it started; on Windows the rows
# come. Either way the server is stopped once the command line ends.
env -u TOOLCATALOG_ROOT -u TOOLCATALOG_OWN_SERVER -u TOOLCATALOG_OWN_SOCKET \
  wine "$folder/bin/toolcatalog-cli.exe" list 0 >"$work/cli.out" 2>"$work/cli.err"
status=$?
started=$(sed -n 's|.*127\.0\.0\.1:\([0-9]*\) is another user.s (or another program.s).*|\1|p' "$work/cli.err" | head -n 1)
if [ -n "$started" ]; then
  check "under Wine, the check refuses the server it cannot name: status" 1 "$status"
  check "no rows from a server not known to be the user's" "" "$(cat "$work/cli.out")"
  # Not the usual port: a free one, which no other user's server can be on.
  check "started on a free port" yes "$([ "$started" -ne 0 ] && echo yes)"
  listening() { awk -v p="$(printf ':%04X' "$1")" '$4 == "0A" && substr($2, length($2) - 4) == p' \
    /proc/net/tcp /proc/net/tcp6; }
  for _ in $(seq 300); do [ -z "$(listening "$started")" ] && break; sleep 0.1; done
  check "the server it started has stopped with it" "" "$(listening "$started")"
else
  check "the installed command line lists the bundled kind 0: status" 0 "$status"
  check "some rows" yes "$([ -s "$work/cli.out" ] && echo yes)"
  cat "$work/cli.err"
fi

wine "$folder/Uninstall.exe" /S
check "the uninstaller's status" 0 "$?"
gone "$folder"
check "nothing left where it was installed" "" "$(find "$folder" 2>/dev/null)"
check "nothing left in the Start menu" "" "$(find "$start_menu" 2>/dev/null)"
wine reg query "$key" >/dev/null 2>&1
check "no uninstall entry (reg query's status)" 1 "$?"
summary
