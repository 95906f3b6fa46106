// Names and colours from outside (a mesh file's objects, parts and materials, an outline's
// name) turned into recipe identifiers and palette entries.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/records.hpp"
#include "tl-model/model.hpp"

namespace quillmere::recipe {

// Outside text without white space at both ends, cut to its first `length` code points; bytes
// that are not UTF-8 are replaced first.
std::string trimmed_text(std::string_view text, std::size_t length = std::string::npos);

// An identifier of lower-case ASCII letters, digits and single underscores made from a display
// name: trimmed, every run of other characters one "_" (never leading or trailing), at most 32
// characters; `fallback` when nothing is left, "{fallback}_" and 24 characters when the name
// begins with a digit. Made unique against `taken` with "_2", "_3", …, and added to it. Names
// that are not UTF-8 are read with their bad bytes replaced.
std::string unique_id(std::string_view name, std::string_view fallback,
                      std::set<std::string, std::less<>>& taken);

// A file's colours as a recipe palette: equal colour and material share an entry, at most 32
// entries (a later colour then maps to the nearest one in RGB), and for every given colour the
// position of its entry.
struct ImportedPalette {
    std::vector<Filament> palette;
    std::vector<std::size_t> positions;
};
// Nothing for an empty list. Ids through `unique_id` (fallback "color"), names trimmed and cut
// to 40 characters ("Color {n}" when blank), colours as upper-case "#RRGGBB" (an unreadable one
// as "#D28F61"), materials trimmed and cut to 20 characters (blank: none).
std::optional<ImportedPalette> palette_for_imported_colors(
    std::span<const tl::model::Filament> colors);

}  // namespace quillmere::recipe
