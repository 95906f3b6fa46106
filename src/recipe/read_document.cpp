// The entry point: a whole document, its parameters, palette and features, read from the
// parsed tree with the path of the first failure.
#include "key_table.hpp"

namespace quillmere::recipe {

std::expected<Recipe, RecipeReadError> Recipe::deserialize(const tl::json::Value& value) {
    auto recipe = read::read_struct<Recipe>(value, read::tree_mode);
    if (!recipe) {
        return std::unexpected(
            RecipeReadError{std::move(recipe.error().path), std::move(recipe.error().message)});
    }
    return std::move(*recipe);
}

std::string RecipeReadError::path_text() const {
    return tl::json::ReadError{{}, path}.path_text();
}

}  // namespace quillmere::recipe
