// A recipe written straight to compact JSON text: the same bytes as writing its serialized
// value, without building the value tree first. Replies that carry a large recipe write it
// this way, once, into the text they are assembling.
#pragma once

#include <string>

#include "recipe/records.hpp"

namespace quillmere::recipe {

// Appends the recipe to `out`, byte for byte tl::json::write(recipe.serialize()).
void write_json(std::string& out, const Recipe& recipe);

}  // namespace quillmere::recipe
