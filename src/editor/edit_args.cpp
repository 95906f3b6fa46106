/*
 * Turns the two arguments of an edit command into one proposed recipe, read whole or made by
 * applying a change set to the current one, with failures returned as sentences.
 */
#include "editor/edit_args.hpp"

#include "recipe/changes.hpp"
#include "recipe/validate.hpp"

namespace quillmere::editor {

std::expected<recipe::Recipe, std::string> into_recipe(const recipe::Recipe& current,
                                                       const tl::json::Value& changes,
                                                       const tl::json::Value& recipe) {
    const bool has_changes = !changes.is_null();
    const bool has_recipe = !recipe.is_null();
    // Equal flags mean both or neither was given, so one comparison refuses both cases.
    if (has_changes == has_recipe) return std::unexpected(std::string(exactly_one_sentence));
    if (has_recipe) return recipe::read_recipe(recipe);
    auto change_set = recipe::changes_argument(changes);
    if (!change_set) return std::unexpected(std::move(change_set.error()));
    return recipe::apply_changes_unchecked(current, std::move(*change_set));
}

}  // namespace quillmere::editor
