// The one gate for recipes that arrive as JSON, the structural checks of a whole recipe, and
// the edit of its named dimensions.
//
// Every failure is one finished sentence for the user; the first failing check decides it.
// Validation ends with a trial compilation (its result discarded), so a recipe that passes is
// known to compile. All operations are pure; the cost is linear in the recipe plus one
// compilation.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"

namespace quillmere::recipe {

// The longest recipe, as compact JSON text, that is read at all: the bound stored recipes have
// always been measured against, and the one its sentence names.
inline constexpr std::size_t max_recipe_bytes = 400'000;

// A recipe from a parsed document: refused over 400,000 bytes of compact text ("The recipe
// exceeds 400 KB."), read strictly ("Invalid recipe at `features[2].shape.radius`: {reader's
// message}"), palette colours upper-cased, then validated.
std::expected<Recipe, std::string> parse_recipe(const tl::json::Value& document);
// `parse_recipe` without the validation: the size cap, the strict read and the colours.
std::expected<Recipe, std::string> read_recipe(const tl::json::Value& document);

// The first failure of the recipe's checks, in their fixed order: version, title, palette,
// dimensions, features (walked group by group), then the compilation. A title, colour name or
// material, dimension label or feature name holding NUL is refused after its length check;
// other control characters and direction marks are kept. The recipe is not changed.
[[nodiscard]] std::expected<void, std::string> validate_recipe(const Recipe& recipe);
// The same checks, answering the compiled kernel input of the one compilation they end with.
std::expected<tl::json::Value, std::string> validate_and_compile(const Recipe& recipe);

// The rule for colour, dimension and feature ids: 1 to 40 characters, an ASCII letter and
// then ASCII letters, digits or "_".
[[nodiscard]] std::expected<void, std::string> check_identifier(std::string_view text);

// Dimension id -> new value.
using DimensionValues = std::map<std::string, double, std::less<>>;

// A copy of the recipe with these dimensions set, each within its own range, validated again;
// or "Unknown dimension `{id}`.", "{label} must be between {min} and {max}." or the
// validation's failure. Only values change: ranges, labels and steps stay, and a value between
// two steps is kept as given.
std::expected<Recipe, std::string> set_dimensions(const Recipe& recipe,
                                                  const DimensionValues& values);

}  // namespace quillmere::recipe
