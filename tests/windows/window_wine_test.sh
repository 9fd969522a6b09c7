#!/usr/bin/env bash
# toolcatalog.exe under Wine, on an X server of its own with openbox: the bundled catalogue served
# by the Linux server on an ephemeral loopback port, the window pointed at it with --root; a kind
# chosen in the drop-down and 确定 pressed by real X input (xdotool's clicks); the window's title
# then names the kind and as many rows as the Linux command line lists of it; a screenshot shows
# Chinese drawn, in the labels and in the rows (page text in GBK, through the ANSI code page), not
# as boxes; a click and Ctrl+A select as on Linux; Ctrl+W closes the window and the program ends with 0. The screenshot is kept in
# SHOT_DIR. At SCALE 2 the same on a Wine prefix of its own set to 192 dpi (LogPixels), on a
# screen large enough for the window at twice its size.
#
# Wine differences met here (Windows itself would not need them, or would differ):
# - Wine takes its code pages from LANG: zh_CN.UTF-8 gives the ANSI code page 936 that a Chinese
#   Windows has; in an English locale (1252) the rows' Chinese names show as "?", as they would
#   on an English Windows, whose ANSI code page cannot hold them either.
# - Wine's fonts are the machine's own through fontconfig: SimSun, the face the window asks for
#   first, is not there and the window takes WenQuanYi Micro Hei, the next of its faces that is.
# - Wine's child controls are not X windows: the controls are found at their places in the
#   window's client area (as the window lays them out with these fonts), not by name.
# - Wine's drop-down list is a separate popup that takes the next click to close; the item is
#   chosen by a click on it, as on Windows.
# - MSAA tells nothing about a list view under Wine, so what screen readers get is not checked.
# - Wine's screen is as many dots an inch as its prefix's registry says (LogPixels), not as the
#   X server's: the 192-dpi window needs a prefix of its own.
# usage: window_wine_test.sh WINDOW_EXE LINUX_CLI LINUX_SITE SITE_DIR SHOT_DIR [SCALE]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
# shellcheck source-path=SCRIPTDIR source=wine_env.sh
. "$(dirname "$0")/wine_env.sh"
exe=$1 cli=$2 server=$3 site=$4 shots=$5 scale=${6:-1}
# Where the window lays out its controls with these fonts, in its client area, at each scale
# (dialog units follow the font, so twice the dots an inch is not quite twice the pixels): the
# drop-down, its second kind (反汇编) in the list it opens, 确定; the bands holding the label
# beside the drop-down and the fourth row's name (X Y WIDTH HEIGHT); a point in the first and
# in the fourth row, right of their text.
case $scale in
  1) screen=1280x1024 theme=light choice=(466 108) item=(440 145) button=(597 108)
     label_band=(200 98 205 22) row_band=(16 222 190 16) first_row=(700 170) fourth_row=(700 230) ;;
  2) screen=2560x1600 theme=light-192dpi choice=(867 217) item=(880 290) button=(1108 217)
     label_band=(420 200 275 36) row_band=(26 416 380 30) first_row=(1300 333)
     fourth_row=(1300 431)
     # A prefix of its own at 192 dpi, made once beside the other.
     export WINEPREFIX=$WINEPREFIX-192dpi
     (
       flock 9
       if [ ! -f "$WINEPREFIX/system.reg" ]; then
         { wineboot -i && wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
           /d 192 /f && wineserver -w; } >/dev/null 2>&1 ||
           { echo "FAIL cannot make the 192-dpi Wine prefix $WINEPREFIX"; exit 1; }
       fi
     ) 9>"$wine_cache/.wine-lock" || exit 1 ;;
  *) echo "FAIL SCALE is 1 or 2, not $scale"; exit 1 ;;
esac
for tool in Xvfb openbox xdotool xwininfo import convert python3; do
  command -v "$tool" >/dev/null || { echo "FAIL $tool is missing (scripts/setup installs it)"; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  wine_done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"

# An X server of the test's own, on a display it picks itself.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY
openbox >/dev/null 2>&1 &
pids+=($!)

"$server" --port 0 --dir "$site" >"$work/site.out" 2>"$work/site.log" &
pids+=($!)
root=$(announced "$work/site.out" 's|.* at \(http://127.0.0.1:[0-9]*/\)$|\1|p')
[ -n "$root" ] || { echo "FAIL the Linux server did not start"; cat "$work/site.log"; exit 1; }

LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 wine "$exe" --root "$root" >"$work/window.out" 2>"$work/window.log" &
window_pid=$!
pids+=("$window_pid")

# The window's X window, by its title (xdotool's search stops at a window that goes while it
# looks, and Wine's come and go as it starts).
window_of() {  # window_of TITLE_REGEX
  xwininfo -root -tree 2>/dev/null |
    sed -n "s/^ *\(0x[0-9a-f]*\) \"$1\": (\"toolcatalog.exe\".*/\1/p" | head -n 1
}
# Waits up to a minute (Wine starts slowly on a loaded machine) for `window_of` to find it.
wait_window() {
  local found=""
  for _ in $(seq 600); do
    found=$(window_of "$1")
    [ -n "$found" ] && break
    sleep 0.1
  done
  printf '%s' "$found"
}
window=$(wait_window "工具目录")
check "the window opens" 1 "$([ -n "$window" ] && echo 1)"
[ -n "$window" ] || { cat "$work/window.log"; exit 1; }
# Openbox maps it, and wx lays it out, before the first click counts.
xdotool windowactivate --sync "$window" 2>/dev/null
sleep 1

xdotool mousemove --window "$window" "${choice[@]}" click 1
sleep 1
xdotool mousemove --window "$window" "${item[@]}" click 1
sleep 0.5
xdotool mousemove --window "$window" "${button[@]}" click 1

# The title names the kind and its rows once the list is whole: as many as the Linux command
# line lists of kind 1 from the same server.
expected=$("$cli" list 1 --root "$root" | wc -l)
check "the kind has rows" 1 "$([ "$expected" -gt 0 ] && echo 1)"
listed=$(wait_window "工具目录 — 反汇编 ($expected)")
check "the title names the kind and its $expected rows" 1 "$([ -n "$listed" ] && echo 1)"
sleep 0.5
shot=$shots/window-wine-$theme.png
import -window "$window" "$shot"
check "a screenshot" 1 "$([ -s "$shot" ] && echo 1)"
# The count tells boxes from Chinese: the label's nine characters drawn as the boxes a font
# without them draws (one hollow box each, and the colon) count two shapes at most; drawn in
# WenQuanYi, nine at least.
boxes=()
for i in $(seq 0 8); do boxes+=(-draw "rectangle $((2 + 13 * i)),4 $((12 + 13 * i)),17"); done
convert -size 130x22 xc:white -fill none -stroke black "${boxes[@]}" -fill black -stroke none \
  -draw "rectangle 121,8 122,9" -draw "rectangle 121,14 122,15" "$work/boxes.png"
tofu=$(python3 "$(dirname "$0")/glyph_shapes.py" "$work/boxes.png" 0 0 130 22)
check "boxes count as few shapes ($tofu)" 1 "$([ "${tofu:-99}" -le 2 ] && echo 1)"
convert -size 130x22 xc:white -font /usr/share/fonts/truetype/wqy/wqy-microhei.ttc -pointsize 12 \
  -fill black -annotate +2+16 "选择下载工具的类型:" "$work/chinese.png"
drawn=$(python3 "$(dirname "$0")/glyph_shapes.py" "$work/chinese.png" 0 0 130 22)
check "Chinese counts as many ($drawn)" 1 "$([ "${drawn:-0}" -ge 9 ] && echo 1)"
# "选择下载工具的类型:" beside the drop-down: nine characters, nine shapes at least (boxes would be
# one); and the fourth row's name, "返回首页" from the page's GBK, four at least.
label=$(python3 "$(dirname "$0")/glyph_shapes.py" "$shot" "${label_band[@]}")
check "the label is drawn in Chinese ($label shapes)" 1 "$([ "${label:-0}" -ge 9 ] && echo 1)"
row=$(python3 "$(dirname "$0")/glyph_shapes.py" "$shot" "${row_band[@]}")
check "the fourth row's Chinese name is drawn ($row shapes)" 1 "$([ "${row:-0}" -ge 4 ] && echo 1)"

# The list's own keys where Windows' list has none: a click selects the first row only, and
# Ctrl+A (which SysListView32 does not know) selects every row. A row is selected when it is
# drawn in the selection's colour, not the list's white.
pixel() {  # pixel X Y: "R,G,B" of the window's pixel there
  import -window "$window" "$work/now.png"
  convert "$work/now.png" -crop "1x1+$1+$2" -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
xdotool mousemove --window "$window" "${first_row[@]}" click 1
sleep 0.5
check "a click selects the first row" 1 "$([ "$(pixel "${first_row[@]}")" != 255,255,255 ] && echo 1)"
check "and not the fourth" 255,255,255 "$(pixel "${fourth_row[@]}")"
xdotool key ctrl+a
selected=""
for _ in $(seq 50); do
  selected=$(pixel "${fourth_row[@]}")
  [ "$selected" != 255,255,255 ] && break
  sleep 0.1
done
check "Ctrl+A selects the fourth row too" 1 "$([ "$selected" != 255,255,255 ] && echo 1)"

# Closed by its key, it ends as a program closed by its user does.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key ctrl+w
status=timeout
for _ in $(seq 300); do
  if ! kill -0 "$window_pid" 2>/dev/null; then
    wait "$window_pid"
    status=$?
    break
  fi
  sleep 0.1
done
check "Ctrl+W ends the program with 0" 0 "$status"
[ "$failed" -eq 0 ] || cat "$work/window.log"
summary
