// The change set: an edit to a recipe by ids, as the edit commands and the agent's build tool
// pass it in their `changes` argument.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"

namespace quillmere::recipe {

// Every key is optional. An absent list is empty; an absent `title`, `featureOrder` or
// `insertBefore` is none, which differs from an empty text or list. The entries of `palette`,
// `parameters` and `features` are JSON values held as parsed: they are read as records only
// when the edited recipe is.
struct Changes {
#define QM_CHANGES_MEMBER(key, F, P, ...) member_t<form::F, Presence::P> key;
    QM_KEYS_Changes(QM_CHANGES_MEMBER)
#undef QM_CHANGES_MEMBER

        // Reads an object of the nine keys, or an array of their values in key order that may stop
        // after any of them. The first failure comes back as the reader's message ("unknown field
        // `color`, expected one of `title`, ...", "invalid type: null, expected a sequence",
        // "invalid type: string \"x\", expected struct Changes"). Linear in the value's size.
        static std::expected<Changes, std::string> deserialize(const tl::json::Value& value);
    friend bool operator==(const Changes&, const Changes&) = default;
};

// ---- applying a change set ----------------------------------------------------------------
// The edit is made on the recipe's JSON form: entries go in by id as whole objects, and the
// result passes parse_recipe, so an entry that is not a valid palette entry, dimension or
// feature is refused there with its location. The base recipe is never changed.

// The base recipe with the change applied, read and validated, at version 3; or the first
// failure ("Nothing to remove named `{}`.", "`{}` is edited twice in one change.", ... or any
// sentence of parse_recipe). Linear in the recipe times the number of entries.
std::expected<Recipe, std::string> apply_changes(const Recipe& base, Changes changes);
// `apply_changes` without validating the result (read_recipe in place of parse_recipe).
std::expected<Recipe, std::string> apply_changes_unchecked(const Recipe& base, Changes changes);

// Removes, replaces and appends entries of a JSON array of objects with an `id` (the palette
// or the dimensions) in place. On failure the list is left partly edited.
[[nodiscard]] std::expected<void, std::string> apply_list_changes(
    tl::json::Value& list, std::vector<tl::json::Value> items,
    const std::vector<std::string>& removals);

// Where a feature path leads: the array that holds (or would hold) the feature named by the
// path's last segment, and that segment. Whether the segment exists is the caller's question.
struct FeatureSlot {
    tl::json::Value* list = nullptr;
    std::string last;
};
// Walks the groups of a path through the top-level `features` array ("`{path}`: there is no
// feature `{prefix}`.", "`{path}`: `{prefix}` is not a group.").
std::expected<FeatureSlot, std::string> resolve_feature_path(tl::json::Value& features,
                                                             std::string_view path);

// The `changes` argument of a command: the change set, or the sentence "Invalid changes: "
// followed by the reader's message.
std::expected<Changes, std::string> changes_argument(const tl::json::Value& value);

}  // namespace quillmere::recipe
