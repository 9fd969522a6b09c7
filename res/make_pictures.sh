#!/usr/bin/env bash
# Draws the banner (412x66, the program's title in letters of many colours on white) and the
# window icon (87x79) with ImageMagick. The PNGs are committed; run this only to redraw them.
set -euo pipefail
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold
colours=('#d62728' '#ff7f0e' '#e6b800' '#2ca02c' '#17becf' '#1f77b4' '#9467bd' '#e377c2'
         '#8c564b' '#d62728' '#2ca02c')
title=ToolCatalog
letters=()
for ((i = 0; i < ${#title}; i++)); do
  letters+=( \( -background white -fill "${colours[i]}" -font "$font" -pointsize 46
                label:"${title:i:1}" \) )
done
convert "${letters[@]}" +append -gravity center -background white -extent 412x66 \
  -strip PNG8:banner.png

convert -size 87x79 xc:none \
  -fill '#1f77b4' -draw 'roundrectangle 2,2 84,76 14,14' \
  -fill white -draw 'roundrectangle 12,14 74,64 6,6' \
  -fill '#1f77b4' -draw 'rectangle 20,24 66,29' -draw 'rectangle 20,36 58,41' \
  -draw 'rectangle 20,48 62,53' \
  -fill '#ff7f0e' -draw 'circle 62,52 72,52' \
  -depth 8 -strip icon.png

# The icon theme wants a square picture: the same icon, centred on a transparent 128x128.
convert icon.png -background none -gravity center -filter point -resize 140% -extent 128x128 \
  -strip icon-128.png
