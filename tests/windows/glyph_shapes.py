"""How many different glyph shapes are drawn in a band of a screenshot: the band's dark pixels
are cut into glyphs at the columns with none, each glyph trimmed to its own box, and the shapes
counted once each. Text drawn in a font that has its characters gives about one shape a character
(a CJK glyph may count as two or three parts); text drawn as boxes (a font without them) gives
one shape however many characters it has.

usage: glyph_shapes.py IMAGE X Y WIDTH HEIGHT   (prints the number)
"""

import subprocess
import sys


def band(image, x, y, width, height):
    pgm = subprocess.run(
        ["convert", image, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-colorspace",
         "Gray", "-depth", "8", "pgm:-"], check=True, capture_output=True).stdout
    # P5, width, height, maxval, then the pixels, one byte each.
    fields = pgm.split(maxsplit=4)
    w, h = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return [[pixels[r * w + c] < 128 for c in range(w)] for r in range(h)]


def shapes(rows):
    if not rows:
        return set()
    width = len(rows[0])
    inked = [any(row[c] for row in rows) for c in range(width)]
    found = set()
    c = 0
    while c < width:
        if not inked[c]:
            c += 1
            continue
        start = c
        while c < width and inked[c]:
            c += 1
        glyph = [row[start:c] for row in rows]
        lines = [i for i, line in enumerate(glyph) if any(line)]
        found.add(tuple(tuple(line) for line in glyph[lines[0]:lines[-1] + 1]))
    return found


def main():
    image, x, y, width, height = sys.argv[1], *map(int, sys.argv[2:6])
    print(len(shapes(band(image, x, y, width, height))))


if __name__ == "__main__":
    main()
