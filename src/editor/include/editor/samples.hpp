// The built-in sample designs a new, empty design can start from, in the order the page offers
// them. Each is a whole recipe (version 3, one filament, named dimensions with their ranges, and
// sizes written as expressions over those dimensions, so a sample can be resized afterwards).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "recipe/records.hpp"

namespace quillmere::editor {

inline constexpr std::string_view unknown_sample_sentence = "Unknown sample.";

// "phone-stand", "box-with-lid", "wall-hook", "plant-pot".
std::span<const std::string_view> sample_ids();

// The sample's recipe, read and validated as a recipe from the page is; "Unknown sample." for
// any id not matched exactly (case and hyphens included). Parses its stored text on every call.
std::expected<recipe::Recipe, std::string> sample_recipe(std::string_view id);

}  // namespace quillmere::editor
