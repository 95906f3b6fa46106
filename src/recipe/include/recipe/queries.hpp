// Small queries on a recipe shared across the system: a feature by its path, the palette in
// force, and a copy with one hidden part shown. All are pure functions of their inputs.
//
// A feature path is a top-level feature's id, or the ids of its enclosing groups and its own
// joined by "/", outermost first ("lid/handle"). Ids are unique among siblings only.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/records.hpp"

namespace quillmere::recipe {

// The feature at `path`, or null. Segments are split at every "/" (empty ones kept), each
// matched with the first sibling of that id; a segment before the last must name a group.
const Feature* find_feature(const Recipe& recipe, std::string_view path);

// The recipe's palette when it has at least one entry, else the default palette: the one entry
// Filament::main().
std::vector<Filament> effective_palette(const Recipe& recipe);

// A copy of the recipe in which the feature at `path` and every group on the way to it are
// not hidden; or "The model has no part `{path}`." (the given recipe is never changed).
std::expected<Recipe, std::string> with_part_shown(const Recipe& recipe, std::string_view path);

// ---- the names parts are shown by (as the page's parts list shows them) ---------------------

// A name made from an id: the trailing digits apart, underscores and small-to-capital steps as
// blanks, lower case with a capital first ("roundBox02" is "Round box 2"); `fallback` (and the
// number) when that has fewer than three letters or is a word like "part" or "imported".
std::string name_from_id(std::string_view id, std::string_view fallback);
// Its own name trimmed; else the name made from its id, falling back on its operation ("Hole")
// or kind ("Box", "Hexagon", "Helical gear", "Imported model").
std::string part_name(const Feature& feature);
// For each feature path (a built model's feature ids), the name of the part there, or "" when
// the recipe has none there.
std::vector<std::string> part_names(const Recipe& recipe, std::span<const std::string> paths);

}  // namespace quillmere::recipe
