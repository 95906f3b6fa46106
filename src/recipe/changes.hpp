// The change set: an edit to a recipe by ids, as the edit commands and the agent's build tool
// pass it in their `changes` argument.
#pragma once

#include <expected>
#include <optional>
#include <string>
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

// The `changes` argument of a command: the change set, or the sentence "Invalid changes: "
// followed by the reader's message.
std::expected<Changes, std::string> changes_argument(const tl::json::Value& value);

}  // namespace quillmere::recipe
