// What the page is shown of a file before it is imported, and the objects the user then keeps.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Both record tables, included in the order they can share a translation unit.
#include "projects/store.hpp"
#include "records/replies.hpp"
#include "tl-formats/imported.hpp"

namespace quillmere::imports {

// `count` in decimal with "," between groups of three digits from the right: 1234567 is
// 1,234,567.
std::string format_import_count(std::uint64_t count);

// "Quillmere", "Bambu Studio", "OrcaSlicer", "PrusaSlicer", or none for an unknown writer.
std::optional<std::string> made_by_name(tl::formats::MadeBy made_by);

// The model document's form of a recipe palette entry.
tl::model::Filament model_filament(const quillmere::recipe::Filament& filament);

// The inspection summary: per object its name, part counts, colours (positions in the
// summary's palette), size and triangles; for the file the colours in use, plates, notes (the
// plate note dropped when there are plates to show, the units hint added for a model under
// 2 mm), size and triangles. Reads the model only.
records::Inspection summarize_import(const tl::formats::ImportedModel& model,
                                     std::string_view display_name, std::string_view extension);

// Keeps the chosen objects (all when `chosen` is absent) in file order, notes the others as
// "Left out: {names}.", then drops palette entries no kept solid part uses and renumbers every
// part. Sentences: "Choose at least one object to import." and "The file has {n} objects; there
// is no object {i + 1}.". Consumes the model.
std::expected<tl::formats::ImportedModel, std::string> select_import_objects(
    tl::formats::ImportedModel model, const std::optional<std::vector<std::uint64_t>>& chosen);

}  // namespace quillmere::imports
