/*
 * Pairs a recipe with its compiled kernel input and a hash of its serialized text. check_recipe
 * passes a failure on, while compiled_recipe keeps the recipe and stores an empty value as its
 * input.
 */
#include "recipe/checked.hpp"

#include "recipe/compile.hpp"
#include "recipe/validate.hpp"

namespace quillmere::recipe {

std::uint64_t recipe_hash(const Recipe& recipe) {
    const std::string text = tl::json::write(recipe.serialize());
    // 64-bit FNV-1a: xor first, then multiply, wrapping on overflow.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::expected<CheckedRecipe, std::string> check_recipe(Recipe recipe) {
    auto input = validate_and_compile(recipe);
    if (!input) return std::unexpected(std::move(input.error()));
    // Hashed before the move below empties `recipe`.
    const std::uint64_t hash = recipe_hash(recipe);
    return CheckedRecipe{std::move(recipe), std::move(*input), hash};
}

CheckedRecipe compiled_recipe(Recipe recipe) {
    auto input = compile_features(recipe);
    const std::uint64_t hash = recipe_hash(recipe);
    return CheckedRecipe{std::move(recipe), input ? std::move(*input) : tl::json::Value(), hash};
}

}  // namespace quillmere::recipe
