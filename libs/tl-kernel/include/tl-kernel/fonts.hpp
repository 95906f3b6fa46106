// The six embedded fonts of text shapes: the registry, a font's metrics and outlines, and the
// reader of `kern` tables.
//
// The font files are compiled into the program; nothing is read from disk. Outlines, character
// maps and metrics come from FreeType, each thread reading through faces of its own, so a `Font`
// is shared by every thread without locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tl::kernel {

class OutlineCollector;

// ---- the `kern` table ----------------------------------------------------------------------

// The kerning pairs of a font's `kern` table, read in place from its bytes: the Microsoft form
// (version 0) and Apple's (version 1.0), subtables of format 0 (pair list), 2 (class table) and 3
// (index table). Vertical, cross-stream and variation subtables are skipped; the first subtable
// that holds a pair gives its value. Reads past the table's end find no pair, never fault.
class KernTable {
  public:
    KernTable() = default;
    explicit KernTable(std::span<const std::uint8_t> table) : table_(table) {}

    bool empty() const { return table_.empty(); }
    // The pair's value in font units; 0 when no subtable holds it. O(log n) in the pairs of a
    // format 0 subtable, O(1) in the others, times the subtables.
    int value(std::uint16_t left, std::uint16_t right) const;

  private:
    std::span<const std::uint8_t> table_;
};

// The bytes of the table `tag` (four characters, e.g. "kern") of a TrueType font, found in its
// table directory; empty when the font has none or the entry lies outside the data.
std::span<const std::uint8_t> sfnt_table(std::span<const std::uint8_t> font, std::string_view tag);

// ---- fonts ---------------------------------------------------------------------------------

// One entry of the registry: the name a shape object gives, the face as the application names
// it to users, and the embedded TrueType file.
struct FontFile {
    std::string_view name;
    std::string_view face;
    std::span<const std::uint8_t> data;
};

// The six fonts in registry order: "sans", "serif", "mono", "rounded", "stencil", "script".
std::span<const FontFile> embedded_fonts();

// A parsed font (face 0 of its data). The data must outlive it. Every call reads the font in
// place; a thread's first call on a font opens that thread's FreeType face for it (cheap, once).
class Font {
  public:
    // None when FreeType cannot read the data as a font.
    static std::optional<Font> parse(const FontFile& file);

    std::string_view name() const { return file_.name; }
    std::string_view face() const { return file_.face; }
    std::uint16_t glyph_count() const { return glyph_count_; }
    double units_per_em() const { return units_per_em_; }
    // The height the text size is set against, in font units: the OS/2 capital height (a table
    // of version 2 or later, at least 90 bytes, the value above 0), else the top of the outline
    // box of the glyph for "H", else 0.7 em.
    double reference_height() const { return reference_height_; }
    const KernTable& kern() const { return kern_; }

    // The glyph the character map gives for `c`; 0 when it has none.
    std::uint16_t glyph(char32_t c) const;
    // The horizontal advance in font units from the metrics table (ids past the long metrics take
    // the last one's); 0 for an id at or past the glyph count, or a font without metrics.
    double advance(std::uint16_t glyph) const;
    // Walks the glyph's outline into the collector in font units, unhinted (every contour starts
    // with `move_to` and returns to its start); a glyph without outline walks nothing.
    void walk_outline(std::uint16_t glyph, OutlineCollector& collector) const;

  private:
    Font(const FontFile& file, std::uint64_t serial) : file_(file), serial_(serial) {}

    FontFile file_;
    std::uint64_t serial_ = 0;  // tells this font's per-thread faces from any other's
    std::uint16_t glyph_count_ = 0;
    double units_per_em_ = 0;
    double reference_height_ = 0;
    KernTable kern_;
};

// The registry's font of that name, compared exactly ("Sans" is none); none also for a font
// whose data failed to parse. The first call parses all six, once for the process, whichever
// thread gets there first; a font that fails only makes its own name unusable.
const Font* find_font(std::string_view name);

// Whether the registry has a font of that name (compared exactly), without reading any font.
bool is_font_name(std::string_view name);

// "unknown font {name}: use sans, serif, mono, rounded, stencil or script", the name as given.
std::string unknown_font_message(std::string_view name);

}  // namespace tl::kernel
