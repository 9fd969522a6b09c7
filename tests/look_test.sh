#!/usr/bin/env bash
# The window as people see it, from screenshots of the real program: the find field's no-match
# look reads in the light and the dark theme; under a dark GTK theme the label, the button and
# the drop-down keep dark text on their light background (a contrast of 4.5:1 at least), and on
# a screen that scales by two the banner is drawn from its large picture, pixel for pixel.
# usage: look_test.sh PROGRAM BANNER_2X_PNG
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=checks.sh
. "$(dirname "$0")/checks.sh"
program=$1 banner2x=$2
work=$(mktemp -d)
# LOOK_SHOTS=DIR keeps the screenshots there for a person to look at.
trap '[ -n "${LOOK_SHOTS:-}" ] && cp "$work"/*.png "$LOOK_SHOTS"/ 2>/dev/null; rm -rf "$work"' EXIT

# Starts the program with the given environment and takes a picture of its window; sets X Y
# WIDTH HEIGHT (the window's place) and writes $work/$1.png.
shoot() {  # shoot NAME NAME=VALUE...
  local name=$1; shift
  env "$@" "$program" >/dev/null 2>"$work/$name.log" &
  local pid=$! window
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^工具目录$' | head -n 1)
  if [ -z "$window" ]; then echo "FAIL $name: no window"; failed=$((failed + 1)); kill "$pid"; return 1; fi
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The find field with a text no row holds: its no-match look.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 key ctrl+f type zzz
  sleep 0.5
  import -window "$window" "$work/$name.png"
  kill "$pid"; wait "$pid" 2>/dev/null
  return 0
}

# WCAG contrast between the commonest colour of a region (its background) and the colour that
# stands out most from it (its text). Region in dialog units of the 519 x 355 window.
contrast() {  # contrast IMAGE X Y W H
  convert "$1" -crop "$(($4 * WIDTH / 519))x$(($5 * HEIGHT / 355))+$(($2 * WIDTH / 519))+$(($3 * HEIGHT / 355))" \
    +repage -depth 8 -format %c histogram:info:- |
    awk '
      function lin(c) { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
      { gsub(/[(),:]/, " "); n = $1; r = $2; g = $3; b = $4
        l = 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)
        if (n > most) { most = n; bg = l }
        lum[NR] = l; count[NR] = n }
      END {
        best = 1
        for (i in lum) if (count[i] >= 4) {
          hi = lum[i] > bg ? lum[i] : bg; lo = lum[i] > bg ? bg : lum[i]
          ratio = (hi + 0.05) / (lo + 0.05); if (ratio > best) best = ratio }
        printf "%.1f\n", best }'
}

# The find field's no-match look is drawn by the program, so it must read in the light theme too.
if shoot light GTK_THEME=Adwaita; then
  set -- 32 57 60 10
  ratio=$(contrast "$work/light.png" "$@")
  ok=$(awk -v r="$ratio" 'BEGIN { print (r >= 4.5) ? "yes" : "no" }')
  check "light theme: find field without a match text contrast $ratio:1 is at least 4.5:1" yes "$ok"
fi

if shoot dark GTK_THEME=Adwaita:dark; then
  # The text parts of each control: the label whole; inside the button's and the drop-down's frames.
  for region in "label 133 56 92 13" "button 316 58 50 8" "drop-down 238 57 36 10" \
      "find field without a match 32 57 60 10" "search button 481 58 27 8"; do
    set -- $region
    name=${*:1:$#-4} && shift $(($# - 4))
    ratio=$(contrast "$work/dark.png" "$1" "$2" "$3" "$4")
    ok=$(awk -v r="$ratio" 'BEGIN { print (r >= 4.5) ? "yes" : "no" }')
    check "dark theme: $name text contrast $ratio:1 is at least 4.5:1" yes "$ok"
  done
fi

if shoot scaled GDK_SCALE=2; then
  # The banner's place, cut out and freed of the window's background around it.
  convert "$work/scaled.png" -crop "$((275 * WIDTH / 519))x$((44 * HEIGHT / 355))+$((125 * WIDTH / 519))+0" \
    +repage -trim +repage "$work/banner.png"
  check "scaled by two: the banner is its large picture" "$(identify -format %wx%h "$banner2x")" \
    "$(identify -format %wx%h "$work/banner.png")"
  check "scaled by two: pixel for pixel" 0 "$(compare -metric AE "$work/banner.png" "$banner2x" null: 2>&1)"
fi

summary
