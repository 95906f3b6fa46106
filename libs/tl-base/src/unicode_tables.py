#!/usr/bin/env python3
"""Writes the Unicode tables of the text helpers from Debian's unicode-data.

Usage: unicode_tables.py PropList.txt VERSION OUTPUT

The build pins one Unicode version: a PropList.txt of any other version stops the build, so
the tables never change under the code without a deliberate update of the pin.
"""
import sys


def main():
    source, version, output = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    expected = f"# PropList-{version}.txt"
    if not lines or lines[0].strip() != expected:
        sys.exit(f"{source}: expected '{expected}', found '{lines[0] if lines else ''}'")
    ranges = []
    for line in lines:
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        points, prop = (part.strip() for part in data.split(";"))
        if prop != "White_Space":
            continue
        first, _, last = points.partition("..")
        ranges.append((int(first, 16), int(last or first, 16)))
    ranges.sort()
    with open(output, "w", encoding="utf-8") as f:
        f.write(f"// Generated from PropList-{version}.txt by unicode_tables.py; do not edit.\n")
        f.write("// The White_Space ranges, first and last code point, in ascending order.\n")
        for first, last in ranges:
            f.write(f"{{0x{first:04X}, 0x{last:04X}}},\n")


if __name__ == "__main__":
    main()
