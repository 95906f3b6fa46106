#!/usr/bin/env python3
"""Says which characters of some lines each text font covers, read from the font's own files
rather than from what the build embeds: Debian's file, or every subset file of the face that its
fontsource package ships.

Usage: font_coverage.py FONTS_DEF DEBIAN_DIR FONTSOURCE_DIR LINE...

Prints one JSON object: for each font of FONTS_DEF, one list per LINE of [character, covered]
pairs, the line's white space left out. A character is covered when a character map of one of the
files maps it to a glyph other than the first (.notdef).
"""

import glob
import json
import os
import re
import sys

from fontTools.ttLib import TTFont

ENTRY = re.compile(r'^QM_FONT\((\w+), "([^"]+)", (debian|fontsource), "([^"]+)"\)\s*$')


def source_files(origin, source, debian_dir, fontsource_dir):
    if origin == "debian":
        files = [os.path.join(debian_dir, source)]
    else:
        files = sorted(glob.glob(os.path.join(fontsource_dir, source.replace("{subset}", "*"))))
    files = [f for f in files if os.path.exists(f)]
    if not files:
        sys.exit(f"font_coverage: no files for {source}")
    return files


def covered(files):
    codes = set()
    for path in files:
        font = TTFont(path, lazy=True)
        notdef = font.getGlyphOrder()[0]
        for table in font["cmap"].tables:
            if table.isUnicode():
                codes.update(c for c, name in table.cmap.items() if name != notdef)
    return codes


def main():
    if len(sys.argv) < 5:
        sys.exit("usage: font_coverage.py FONTS_DEF DEBIAN_DIR FONTSOURCE_DIR LINE...")
    fonts_def, debian_dir, fontsource_dir, *lines = sys.argv[1:]
    result = {}
    with open(fonts_def, encoding="utf-8") as f:
        for row in f:
            m = ENTRY.match(row)
            if not m:
                continue
            name, _, origin, source = m.groups()
            codes = covered(source_files(origin, source, debian_dir, fontsource_dir))
            result[name] = [[[c, ord(c) in codes] for c in line if not c.isspace()] for line in lines]
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main()
