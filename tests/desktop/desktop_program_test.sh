#!/usr/bin/env bash
# The real program as the desktop meets it (run inside desktop_session.sh): its window's class is
# the one its desktop entry names, its title is Chinese; without a display it exits with status 1
# and one line; without a font for Chinese it says on stderr which package to install. Leaves a
# screenshot of the window without such a font.
# usage: desktop_program_test.sh PROGRAM DESKTOP_FILE SCREENSHOT_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
program=$1 desktop_file=$2 shots=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$shots"

# No display: status 1 and one line that says so (and no toolkit's words).
env -u DISPLAY -u WAYLAND_DISPLAY "$program" >"$work/out" 2>"$work/err"
check "no display: exit status" 1 "$?"
check "no display: one line on stderr" 1 "$(wc -l <"$work/err")"
check "no display: it says so" yes "$(grep -q 'cannot open a display' "$work/err" && echo yes)"

# Starts the program with NAME=VALUE settings, waits for its window; sets pid and window.
start() {
  env "$@" "$program" >/dev/null 2>"$work/stderr" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --class . | head -n 1)
  [ -n "$window" ] || { echo "FAIL no window"; failed=$((failed + 1)); }
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }

start LANG=C.UTF-8
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")
desktop_id=$(basename "$desktop_file" .desktop)
check "the desktop entry names the window's class" "WM_CLASS(STRING) = \"$desktop_id\", \"$wm_class\"" \
  "$(xprop -id "$window" WM_CLASS)"
check "the title is the desktop entry's Chinese name" \
  "_NET_WM_NAME(UTF8_STRING) = \"$(sed -n 's/^Name\[zh_CN\]=//p' "$desktop_file")\"" \
  "$(xprop -id "$window" _NET_WM_NAME)"
check "with a font for Chinese: nothing said" "" "$(cat "$work/stderr")"
# The window with its frame is on the screen, whatever the screen's size.
sleep 1
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
info=$(xwininfo -id "$window")
field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
IFS=', ' read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //')
fits=yes
[ $(($(field 'Absolute upper-left Y') - top)) -ge 0 ] || fits=no
[ $(($(field 'Absolute upper-left Y') + $(field Height) + bottom)) -le "$screen_h" ] || fits=no
[ $(($(field 'Absolute upper-left X') - left)) -ge 0 ] || fits=no
[ $(($(field 'Absolute upper-left X') + $(field Width) + right)) -le "$screen_w" ] || fits=no
check "the window fits a ${screen_w}x${screen_h} screen" yes "$fits"
import -window root "$shots/screen-${screen_w}x${screen_h}.png"
stop

# A fontconfig that knows only DejaVu, which has no Chinese.
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$work/cache</cachedir></fontconfig>
CONF
start LANG=C.UTF-8 FONTCONFIG_FILE="$work/fonts.conf"
check "without a font for Chinese: it says which package to install" yes \
  "$(grep -q 'no font for Chinese.*fonts-noto-cjk' "$work/stderr" && echo yes)"
sleep 1
import -frame -window "$window" "$shots/no-cjk-font.png"
stop

summary
