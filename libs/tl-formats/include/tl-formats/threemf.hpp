// The 3MF reader: a zip package of XML model parts, with the slicers' project files beside
// them, read into the ImportedModel every mesh reader returns.
//
// Reads the core model, the production extension's references to other model parts, the
// material extension's property groups (base materials, colour groups, composites and
// multi-properties; textures only noted), per-triangle paint as Bambu Studio, OrcaSlicer and
// PrusaSlicer write it, their part settings and filament settings, and this system's own
// palette part "Metadata/tinkerloom.json". Everything else in the package is left unread.
//
// Pure: bytes in, a model or one user sentence out; no state between calls, no files, no
// threads, so calls may run at once on any threads. The package is never unpacked whole:
// model parts stream from the zip through the XML tokenizer into the meshes under construction,
// and all content read counts against one budget of 1,500,000,000 unpacked bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tl-formats/hex_color.hpp"
#include "tl-formats/imported.hpp"

namespace tl::formats {

// ---- limits ---------------------------------------------------------------------------------
inline constexpr std::size_t max_3mf_bytes = 400'000'000;
inline constexpr std::size_t max_3mf_entries = 10'000;
inline constexpr std::uint64_t max_3mf_unpacked = 1'500'000'000;
inline constexpr std::size_t max_3mf_part_bytes = 64u << 20;  // one part read whole
inline constexpr std::uint64_t max_3mf_vertices = 12'000'000;
inline constexpr std::uint64_t max_3mf_triangles = 4'000'000;
inline constexpr std::size_t max_3mf_parts = 10'000;
inline constexpr std::size_t max_3mf_depth = 16;
inline constexpr std::uint64_t max_3mf_visits = 100'000;

// ---- reading ----------------------------------------------------------------------------------
// The file's printable build items as objects, their parts with meshes in millimetres, colours
// and negative flags, the palette, the notes and the producing application; or the one sentence
// that says why the file cannot be imported (never a partial model). Limits are checked while
// reading, so an oversized or hostile file stops early. Time and memory are linear in the
// content read; the peak is the parsed meshes plus one 64 KiB stream buffer.
[[nodiscard]] std::expected<ImportedModel, std::string> read_3mf(std::span<const std::uint8_t> bytes);

// ---- single values (public for the Bambu Studio readers and for tests) -----------------------
// A part name as the package, a relationship target or a `path` spells it, brought to the one
// form names are compared in: trimmed, backslashes as slashes, no leading slashes, %XX escapes
// decoded, read as UTF-8 (bad sequences as U+FFFD) and lower-cased (full Unicode).
std::string normalize_part_name(std::string_view name);

// A whole number: trimmed, an optional single "+" and ASCII digits within 32 bits unsigned.
std::optional<std::uint32_t> parse_index(std::string_view text);

// The plural unit name and its factor to millimetres for a `unit` attribute ("inch" gives
// "inches" and 25.4); anything unknown, the empty text included, is millimetres.
struct UnitScale {
    std::string_view plural;
    double factor = 1.0;
    bool known = true;  // false for a text outside the table, read as millimeters
};
UnitScale unit_scale(std::string_view text);

// How a triangle's paint text is written: Bambu Studio and OrcaSlicer's `mmu_segmentation` or
// PrusaSlicer's `paint_color`; they differ only in how states above 2 continue.
enum class PaintVariant : std::uint8_t { mmu_segmentation, paint_color };

// The state (filament number, 0 unpainted) covering the largest share of a triangle's area in
// its subdivision tree, read from the last hexadecimal digit towards the first; of equal shares
// the smaller state. None for a malformed tree or a state that would overflow. Linear in the
// text; its work stack holds at most three entries per digit.
std::optional<std::uint32_t> decode_paint_state(std::string_view text, PaintVariant variant);

// What a slicer part is, from its type text (both slicers' spellings, case matters).
enum class PartKind : std::uint8_t { part = 0, negative = 1, modifier = 2, support = 3 };
PartKind part_kind(std::string_view text);

}  // namespace tl::formats
