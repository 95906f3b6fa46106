// A recipe that passed the gate, carried with what the gate learnt about it: the kernel input
// of its one trial compilation and the hash of its content. Previews build from the kernel
// input and are keyed by the hash, so a commit of the recipe a preview showed finds that
// preview by the hash and compiles nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"

namespace quillmere::recipe {

struct CheckedRecipe {
    Recipe recipe;
    // compile_features(recipe); null only for `compiled_recipe` of a recipe that does not
    // compile (its build then answers the compiler's sentence).
    tl::json::Value kernel_input;
    std::uint64_t hash = 0;  // recipe_hash(recipe)
};

// A 64-bit FNV-1a hash of the recipe's compact JSON text: equal recipes hash alike; a match
// is confirmed by comparing the recipes.
std::uint64_t recipe_hash(const Recipe& recipe);

// Validates the recipe (validate_recipe's checks and sentences) with one compilation, kept.
std::expected<CheckedRecipe, std::string> check_recipe(Recipe recipe);

// Compiles without the other checks: for recipes that were checked when they were stored.
CheckedRecipe compiled_recipe(Recipe recipe);

// How many times compile_features has run in this process; tests read it to see that a path
// compiles a recipe no more often than it means to.
std::uint64_t compile_count();

}  // namespace quillmere::recipe
