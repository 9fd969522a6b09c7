#!/usr/bin/env bash
# Draws the banner (412x66, the program's title in letters of many colours on white; for dark
# themes in lighter letters on no background, banner-dark.png) and the window icon (87x79) with
# ImageMagick, each also at twice its size for screens that scale by two (banner-2x.png,
# banner-dark-2x.png, icon-2x.png), and the icon theme's sizes from io.toolcatalog.ToolCatalog.svg
# (hicolor/, with rsvg-convert). The PNGs are committed; run this only to redraw them.
set -euo pipefail
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold
colours=('#d62728' '#ff7f0e' '#e6b800' '#2ca02c' '#17becf' '#1f77b4' '#9467bd' '#e377c2'
         '#8c564b' '#d62728' '#2ca02c')
title=ToolCatalog

# The same letters for a dark theme, lighter, so each reads on a dark window.
dark_colours=('#ff7b7b' '#ffa94d' '#ffd43b' '#69db7c' '#66d9e8' '#74c0fc' '#c8a2f0' '#f7a8d8'
              '#d2a37c' '#ff7b7b' '#69db7c')

banner() {  # banner SCALE FILE
  local s=$1 letters=()
  for ((i = 0; i < ${#title}; i++)); do
    letters+=( \( -background white -fill "${colours[i]}" -font "$font" -pointsize $((46 * s))
                  label:"${title:i:1}" \) )
  done
  convert "${letters[@]}" +append -gravity center -background white \
    -extent $((412 * s))x$((66 * s)) -strip PNG8:"$2"
}

# On no background: a dark theme's window shows through, so the banner is no white block there.
dark_banner() {  # dark_banner SCALE FILE
  local s=$1 letters=()
  for ((i = 0; i < ${#title}; i++)); do
    letters+=( \( -background none -fill "${dark_colours[i]}" -font "$font" -pointsize $((46 * s))
                  label:"${title:i:1}" \) )
  done
  convert "${letters[@]}" +append -gravity center -background none \
    -extent $((412 * s))x$((66 * s)) -strip PNG32:"$2"
}

icon() {  # icon SCALE FILE
  local s=$1
  convert -size $((87 * s))x$((79 * s)) xc:none \
    -fill '#1f77b4' -draw "roundrectangle $((2 * s)),$((2 * s)) $((84 * s)),$((76 * s)) $((14 * s)),$((14 * s))" \
    -fill white -draw "roundrectangle $((12 * s)),$((14 * s)) $((74 * s)),$((64 * s)) $((6 * s)),$((6 * s))" \
    -fill '#1f77b4' -draw "rectangle $((20 * s)),$((24 * s)) $((66 * s)),$((29 * s))" \
    -draw "rectangle $((20 * s)),$((36 * s)) $((58 * s)),$((41 * s))" \
    -draw "rectangle $((20 * s)),$((48 * s)) $((62 * s)),$((53 * s))" \
    -fill '#ff7f0e' -draw "circle $((62 * s)),$((52 * s)) $((72 * s)),$((52 * s))" \
    -depth 8 -strip "$2"
}

banner 1 banner.png
banner 2 banner-2x.png
dark_banner 1 banner-dark.png
dark_banner 2 banner-dark-2x.png
icon 1 icon.png
icon 2 icon-2x.png

# The icon theme's sizes, drawn from the scalable icon (the same picture, square).
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" io.toolcatalog.ToolCatalog.svg -o "hicolor/$size.png"
done
