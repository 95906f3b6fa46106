#!/usr/bin/env python3
"""Makes the six TrueType files of text shapes and the table that compiles them into the kernel.

Usage: build_fonts.py FONTS_DEF DEBIAN_DIR FONTSOURCE_DIR OUT_DIR

FONTS_DEF lists the fonts in registry order (fonts.def beside this script). A `debian` font is
Debian's file from DEBIAN_DIR. A `fontsource` font is every subset of one face that its package
ships (the `subsets` of its metadata.json, woff2 files under FONTSOURCE_DIR) merged into one
TrueType file: the glyphs of all by name, a glyph that several subsets hold taken once (after
checking that it is the same glyph), the character maps joined. So each face keeps every script
its font covers.

Text shapes read character maps, outlines, metrics and the `kern` table, unhinted, and nothing
else, so every file leaves out what they never read: the hinting (the glyphs' instructions and the
cvt, fpgm, prep, hdmx, LTSH and VDMX tables) and the OpenType layout tables (GDEF, GPOS, GSUB; a
subset's describe only its own glyphs anyway). Every character of the sources is checked to draw
in the result as it drew in its source, with the same advance and kerning.

Writes OUT_DIR/files/NAME.ttf and OUT_DIR/fonts_table.cpp, which pulls the files in with the
assembler's .incbin. Exits non-zero with one line on stderr on anything unexpected, so a changed
package never slips a different font in unnoticed.
"""

import hashlib
import io
import json
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

ENTRY = re.compile(r'^QM_FONT\((\w+), "([^"]+)", (debian|fontsource), "([^"]+)"\)\s*$')
LAYOUT_TABLES = ("GDEF", "GPOS", "GSUB")


def fail(message):
    sys.exit(f"build_fonts: {message}")


def read_def(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("//"):
                continue
            m = ENTRY.match(line)
            if not m:
                fail(f"{path}: cannot read the line {line.strip()!r}")
            entries.append(m.groups())
    if not entries:
        fail(f"{path} lists no fonts")
    return entries


def plain_ttf(path):
    """The font of a file as a plain TrueType font, its tables decompiled from that form."""
    if not os.path.exists(path):
        fail(f"{path} is missing; scripts/setup installs the font packages")
    font = TTFont(path, recalcTimestamp=False)
    font.flavor = None
    data = io.BytesIO()
    font.save(data)
    data.seek(0)
    return TTFont(data, recalcTimestamp=False)


def outline_of(font, name):
    glyph = font["glyf"][name]
    if glyph.numberOfContours == 0:
        return ()
    coordinates, ends, flags = glyph.getCoordinates(font["glyf"])
    return (tuple(coordinates), tuple(ends), tuple(f & 1 for f in flags))


def unicode_map(font, path):
    mapping = {}
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, name in table.cmap.items():
            if mapping.setdefault(code, name) != name:
                fail(f"{path}: U+{code:04X} maps to two glyphs")
    return mapping


def subset_files(fontsource_dir, source):
    """The files of every subset that the face's package ships, as its metadata.json lists them."""
    package = source.split("/")[0]
    metadata = os.path.join(fontsource_dir, package, "metadata.json")
    if not os.path.exists(metadata):
        fail(f"{metadata} is missing; scripts/setup installs the font packages")
    with open(metadata, encoding="utf-8") as f:
        subsets = json.load(f).get("subsets")
    if not isinstance(subsets, list) or not subsets or not all(isinstance(s, str) for s in subsets):
        fail(f"{metadata} lists no subsets")
    # Latin first: its tables (names, metrics, OS/2) are the merged font's, as they always were.
    subsets.sort(key=lambda s: s != "latin")
    return [os.path.join(fontsource_dir, source.format(subset=s)) for s in subsets]


def merge_subsets(paths):
    """The subsets as one font: the first one's tables, every glyph and character of all."""
    fonts = [plain_ttf(p) for p in paths]
    base = fonts[0]
    order = list(base.getGlyphOrder())
    known = set(order)
    glyf, hmtx = base["glyf"], base["hmtx"]
    mapping = unicode_map(base, paths[0])
    for path, extra in zip(paths[1:], fonts[1:]):
        if base["head"].unitsPerEm != extra["head"].unitsPerEm:
            fail(f"{paths[0]} and {path} differ in units per em")
        for name in extra.getGlyphOrder():
            if name in known:
                if outline_of(base, name) != outline_of(extra, name) or (
                    hmtx[name] != extra["hmtx"][name]
                ):
                    fail(f"the glyph {name} differs between {paths[0]} and {path}")
                continue
            glyph = extra["glyf"][name]
            glyph.expand(extra["glyf"])
            order.append(name)
            known.add(name)
            glyf.glyphs[name] = glyph
            hmtx.metrics[name] = extra["hmtx"][name]
        for code, name in unicode_map(extra, path).items():
            if mapping.setdefault(code, name) != name:
                fail(f"U+{code:04X} maps to different glyphs in {paths[0]} and {path}")
    base.setGlyphOrder(order)
    glyf.glyphOrder = order

    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = []
    wide = any(code > 0xFFFF for code in mapping)
    for platform, encoding, form in ((0, 3, 4), (3, 1, 4)) + (((0, 4, 12), (3, 10, 12)) if wide else ()):
        sub = CmapSubtable.newSubtable(form)
        sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
        sub.cmap = {c: n for c, n in mapping.items() if form == 12 or c <= 0xFFFF}
        cmap.tables.append(sub)
    base["cmap"] = cmap

    # Each subset's layout tables describe only its own glyphs; they go in any case (below).
    for tag in LAYOUT_TABLES:
        if tag in base:
            del base[tag]
    os2 = base["OS/2"]
    os2.recalcAvgCharWidth(base)
    os2.recalcUnicodeRanges(base)
    os2.updateFirstAndLastCharIndex(base)

    data = io.BytesIO()
    base.save(data, reorderTables=True)
    return data.getvalue()


def without_unread_tables(data):
    """The font without its hinting and layout tables: every glyph, name and character kept."""
    options = subset.Options()
    options.glyph_names = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.legacy_kern = True
    options.notdef_glyph = True
    options.notdef_outline = True
    options.recommended_glyphs = True
    options.hinting = False
    options.layout_features = []
    options.drop_tables += list(LAYOUT_TABLES) + ["FFTM"]
    options.recalc_bounds = False
    options.recalc_timestamp = False
    options.prune_unicode_ranges = False
    options.prune_codepage_ranges = False
    font = TTFont(io.BytesIO(data), recalcBBoxes=False, recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=font.getGlyphOrder(), unicodes=font.getBestCmap().keys())
    subsetter.subset(font)
    out = io.BytesIO()
    font.save(out, reorderTables=True)
    return out.getvalue()


def kerning(font):
    if "kern" not in font:
        return None
    return [(t.coverage, t.format, dict(t.kernTable)) for t in font["kern"].kernTables]


def check_drawn(data, paths):
    """Every character of the sources draws in the result as it drew in its source."""
    made = TTFont(io.BytesIO(data))
    made_map = made.getBestCmap()
    tables = set(made.keys())
    for tag in LAYOUT_TABLES + ("cvt ", "fpgm", "prep", "hdmx", "LTSH", "VDMX"):
        if tag in tables:
            fail(f"the {tag.strip()} table of {paths[0]} was kept")
    for path in paths:
        source = plain_ttf(path)
        for code, name in source.getBestCmap().items():
            got = made_map.get(code)
            if got is None or outline_of(made, got) != outline_of(source, name) or (
                made["hmtx"][got] != source["hmtx"][name]
            ):
                fail(f"U+{code:04X} of {path} did not survive")
        if kerning(made) != kerning(source):
            fail(f"the kerning of {path} did not survive")


def write_if_changed(path, data):
    # An unchanged file keeps its time, so an unchanged font does not rebuild the table.
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: build_fonts.py FONTS_DEF DEBIAN_DIR FONTSOURCE_DIR OUT_DIR")
    fonts_def, debian_dir, fontsource_dir, out = sys.argv[1:]
    files_dir = os.path.join(out, "files")
    os.makedirs(files_dir, exist_ok=True)

    lines = [
        "// Generated by libs/tl-kernel/fonts/build_fonts.py from fonts.def; do not edit.",
        '#include "shapes/font_files.hpp"',
        "",
    ]
    spans = []
    for index, (name, face, origin, source) in enumerate(read_def(fonts_def)):
        if origin == "debian":
            paths = [os.path.join(debian_dir, source)]
            if not os.path.exists(paths[0]):
                fail(f"{paths[0]} is missing; scripts/setup installs fonts-dejavu-core")
            with open(paths[0], "rb") as f:
                data = f.read()
        else:
            paths = subset_files(fontsource_dir, source)
            data = merge_subsets(paths)
        data = without_unread_tables(data)
        check_drawn(data, paths)
        path = os.path.abspath(os.path.join(files_dir, name + ".ttf"))
        write_if_changed(path, data)
        sym = f"qm_font_{index}"
        quoted = path.replace("\\", "\\\\").replace('"', '\\"')
        lines += [
            f"// {name}: {face}, {len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()}",
            '__asm__(".section .rodata\\n.balign 16\\n.globl ' + sym + "\\n.hidden " + sym + "\\n"
            + sym + ':\\n.incbin \\"' + quoted + '\\"\\n.previous\\n");',
            f'extern "C" const std::uint8_t {sym}[];',
        ]
        spans.append(f"    {{{sym}, {len(data)}}},")

    lines += ["", "namespace tl::kernel::detail {", ""]
    lines.append(f"const std::span<const std::uint8_t> embedded_font_files[{len(spans)}] = {{")
    lines += spans
    lines += ["};", "", "}  // namespace tl::kernel::detail", ""]
    write_if_changed(os.path.join(out, "fonts_table.cpp"), "\n".join(lines).encode())


if __name__ == "__main__":
    main()
