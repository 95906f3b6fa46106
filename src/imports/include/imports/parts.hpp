// A prepared import handed on: its parts described as stored assets, its recipe, one preview
// model of all its solid parts, and the summary the import leaves in the conversation.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Both record tables, included in the order they can share a translation unit.
#include "projects/store.hpp"
#include "imports/prepare.hpp"

namespace quillmere::imports {

// One `Asset` record per prepared part, in part order, each with a fresh model id: named with
// the import's display name; `part` (several parts), `object` (several objects) and, on the
// first asset of several, `parts` listing every id; `hash` left to the store.
std::vector<records::Asset> name_import_parts(const PreparedImport& prepared,
                                              std::string_view display_name);

struct ImportBounds {
    std::array<double, 3> low{};
    std::array<double, 3> high{};
};
// Over the models of the solid parts; none when no solid part has a vertex.
std::optional<ImportBounds> import_bounds(const PreparedImport& prepared);

// The design's new recipe over the stored parts (`asset_ids` in part order): `import_recipe`
// for one plain part, `import_into_recipe` otherwise. "The file has no solid parts to import."
// without bounds, else the recipe import's own sentences.
std::expected<quillmere::recipe::Recipe, std::string> import_parts_recipe(
    const PreparedImport& prepared, std::string_view name, const std::vector<std::string>& asset_ids);

// Every solid part's region in one object "Preview" over the import palette (or the default
// filament), paint mapped into that palette.
tl::model::ModelDoc preview_model(const PreparedImport& prepared);

// "Imported **{name}**: {phrases}{x} × {y} × {z} mm, {n} triangles, centered on the bed. …",
// then each note of the import after a blank line. `size` is the built model's, when reported;
// `first_parameter` the label of the built recipe's first parameter, when it has one.
std::string import_summary(std::string_view display_name, const PreparedImport& prepared,
                           const std::optional<std::array<double, 3>>& size,
                           const std::optional<std::string>& first_parameter);

}  // namespace quillmere::imports
