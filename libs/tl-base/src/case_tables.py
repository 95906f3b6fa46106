#!/usr/bin/env python3
"""Writes the full lower-case mapping of the text helpers from Debian's unicode-data.

Usage: case_tables.py UnicodeData.txt SpecialCasing.txt VERSION OUTPUT

The mapping is the default one, without context or language: each code point's simple
lower-case mapping from UnicodeData.txt, replaced by its unconditional full mapping where
SpecialCasing.txt gives one (U+0130 becomes two code points). Conditional rows (Final_Sigma,
the Lithuanian, Turkish and Azeri ones) are left out.

UnicodeData.txt carries no version line; SpecialCasing.txt does, and the build pins it, so a
unicode-data of any other version stops the build.
"""
import sys


def data_rows(lines):
    for line in lines:
        data = line.split("#", 1)[0].strip()
        if data:
            yield [field.strip() for field in data.split(";")]


def main():
    unicode_data, special_casing, version, output = sys.argv[1:5]
    with open(special_casing, encoding="utf-8") as f:
        special = f.read().splitlines()
    expected = f"# SpecialCasing-{version}.txt"
    if not special or special[0].strip() != expected:
        sys.exit(f"{special_casing}: expected '{expected}', found '{special[0] if special else ''}'")

    lower = {}
    with open(unicode_data, encoding="utf-8") as f:
        for fields in data_rows(f.read().splitlines()):
            if len(fields) > 13 and fields[13]:
                lower[int(fields[0], 16)] = [int(fields[13], 16)]
    for fields in data_rows(special):
        condition = fields[4] if len(fields) > 4 else ""
        if condition:
            continue
        lower[int(fields[0], 16)] = [int(x, 16) for x in fields[1].split()]

    rows = sorted((c, m) for c, m in lower.items() if m != [c])
    if any(len(m) > 3 for _, m in rows):
        sys.exit("a lower-case mapping longer than three code points")
    with open(output, "w", encoding="utf-8") as f:
        f.write(f"// Generated from UnicodeData.txt and SpecialCasing-{version}.txt by case_tables.py;\n")
        f.write("// do not edit. Each code point whose full lower-case mapping is not itself, in\n")
        f.write("// ascending order, with the mapping's length and its code points.\n")
        for c, m in rows:
            padded = m + [0] * (3 - len(m))
            f.write(f"{{0x{c:04X}, {len(m)}, {{0x{padded[0]:04X}, 0x{padded[1]:04X}, 0x{padded[2]:04X}}}}},\n")


if __name__ == "__main__":
    main()
