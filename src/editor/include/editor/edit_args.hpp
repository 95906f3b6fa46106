// The proposal of an edit command: a change set by ids, or a whole recipe, never both.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"

namespace quillmere::editor {

inline constexpr std::string_view exactly_one_sentence =
    "Pass exactly one of `changes` (edits by id) or `recipe` (complete).";

// The proposed recipe, not yet validated (recipe::check_recipe does that, with the one
// compilation the build then uses): `recipe` read as any recipe from the page, or `changes`
// read as a change set ("Invalid changes: {reader's message}") and applied to `current` by
// ids. A JSON null counts as not given; both or neither given is "Pass exactly one of …".
std::expected<recipe::Recipe, std::string> into_recipe(const recipe::Recipe& current,
                                                       const tl::json::Value& changes,
                                                       const tl::json::Value& recipe);

}  // namespace quillmere::editor
