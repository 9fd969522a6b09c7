#!/usr/bin/env bash
# The window on a Wayland desktop: sway on its headless backend, GTK on its Wayland backend, keys
# through the compositor's virtual keyboard (wtype). Its app id is the desktop entry's id; a search
# lists what it found and Return lists a tool's page; a search whose last kind drips brings the
# progress box over the window (a dialog the compositor floats) and Escape stops it, keeping the
# rows; a search that fails everywhere brings the error box, with the keyboard. (The seat has a
# keyboard and no pointer: GTK's buttons, which grab the seat when a key activates them, and its
# message box take no key here, so no button is pressed and the box is left to the end.)
# sway refuses to run as root: as root, the test runs it as a user of its own (made with useradd).
# usage: wayland_test.sh PROGRAM DESKTOP_FILE SHOTS_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
program=$(readlink -f "$1") desktop_file=$2 shots=$3
for tool in sway swaymsg wtype grim python3; do
  command -v "$tool" >/dev/null || { echo "wayland_test: $tool is missing (scripts/setup installs it)"; exit 1; }
done
mkdir -p "$shots"
desktop_id=$(basename "$desktop_file" .desktop)

user=$(id -un)
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=toolcatalog-wayland-test
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
    { echo "wayland_test: cannot make the user $user"; exit 1; }
  as_user=(runuser -u "$user" --)
fi
work=$(mktemp -d)
chmod 755 "$work"
runtime=$work/runtime
mkdir -m 700 "$runtime"
[ ${#as_user[@]} -eq 0 ] || chown "$user" "$runtime"
# A copy the user can run wherever the build is (a checkout under /root is closed to it); the
# program needs nothing beside it.
install -m 755 "$program" "$work/toolcatalog"
program=$work/toolcatalog
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
  # The account is the test's own: nothing is left of it.
  if [ ${#as_user[@]} -ne 0 ] && id "$user" >/dev/null 2>&1; then
    userdel "$user" || echo "wayland_test: could not remove the user $user" >&2
  fi
}
trap cleanup EXIT

# In the user's session: the compositor's socket, its IPC socket, GTK on Wayland.
session() {
  "${as_user[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 \
    GDK_BACKEND=wayland SWAYSOCK="$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1)" "$@"
}
printf 'output * resolution 1280x1024 bg #336699 solid_color\ndefault_border normal\n' >"$work/sway.conf"
"${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  [ -S "$runtime/wayland-1" ] && ls "$runtime"/sway-ipc.*.sock >/dev/null 2>&1 && break
  sleep 0.1
done
if ! [ -S "$runtime/wayland-1" ]; then
  echo "wayland_test: sway did not start"; cat "$work/sway.log"; exit 1
fi

python3 "$(dirname "$0")/switchable_site.py" "$work/mode" >"$work/site" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/site" ] && break; sleep 0.1; done
root=$(head -n 1 "$work/site")

# The windows of the compositor's tree: app id, floating or tiled, title; one a line.
windows() {
  session swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node, floating):
    if node.get("app_id") is not None or node.get("pid"):
        print(node.get("app_id"), "floating" if floating else "tiled", node.get("name"), sep="\t")
    for child in node.get("nodes", []):
        walk(child, floating)
    for child in node.get("floating_nodes", []):
        walk(child, True)
walk(json.load(sys.stdin), False)'
}
# wait_for PATTERN [absent]: waits (generously: a minute) until a window line matches PATTERN,
# or until none does.
wait_for() {
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    if windows | grep -q -- "$1"; then [ "${2:-}" != absent ] && return 0
    else [ "${2:-}" = absent ] && return 0
    fi
    sleep 0.2
  done
  return 1
}
keys() { session wtype -s 300 "$@"; }

session "$program" --root "$root" >"$work/out" 2>"$work/err" &
window_pid=$!
pids+=("$window_pid")
wait_for "工具目录"; check "the window opens on Wayland" 0 $?
check "its app id is the desktop entry's id" "$desktop_id" "$(windows | grep -m1 '工具目录' | cut -f1)"
# The first keys of a new virtual keyboard may come before the window has the keyboard.
keys -k Shift_L
sleep 0.5

keys -M ctrl -k k -m ctrl -s 300 lynx -k Return
wait_for "工具目录 — 搜索“lynx” (16)"; check "a search lists what it found" 0 $?
keys -k Return  # the list has the focus, on its first row
wait_for "工具目录 — Lynx 调试器 (2)"; check "Return lists the tool's page" 0 $?
listed="工具目录 — Lynx 调试器 (2)"

echo slow >"$work/mode"
keys -M ctrl -k k -m ctrl -k Return
wait_for $'floating\t正在加载'; check "a slow search brings the progress box" 0 $?
check "the box is the program's and floats over the window" "$desktop_id floating" \
  "$(windows | grep -m1 '正在加载' | cut -f1,2 | tr '\t' ' ')"
session grim - >"$shots/wayland-progress.png"
keys -k Escape
wait_for "正在加载" absent; check "Escape stops the search" 0 $?
check "the rows are kept" 1 "$(windows | grep -c -- "$listed")"

echo fail >"$work/mode"
keys -M ctrl -k k -m ctrl -k Return
wait_for $'floating\t工具目录$'; check "a search failing everywhere brings the error box" 0 $?
session grim - >"$shots/wayland-error.png"
check "the error box has the keyboard" "工具目录" "$(session swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused"):
        print(node.get("name"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))')"
check "the rows are still kept" 1 "$(windows | grep -c -- "$listed")"
kill "$window_pid"
wait "$window_pid" 2>/dev/null
check "nothing said on stderr" "" "$(grep -v '^$' "$work/err")"
summary
