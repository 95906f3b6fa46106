// The record reader's names, tag split and stream failures, in the wording each place chose.
#include "tl-base/reader.hpp"

#include <fmt/format.h>

namespace tl::json {

// `wording` decides how the found value is described, and may choose differently for different
// values; `expected` goes into the message as given.
std::unexpected<ReadError> wrong_type(const Value& value, std::string_view expected,
                                      const Wording& wording) {
    return fail(invalid_type(describe(value, wording.text_of(value)), expected),
                stop_offset(value));
}

std::unexpected<ReadError> trailing(const Value& extra) {
    // The offset is one past the point where the extra value begins, so it counts the first byte
    // of that value as read.
    return fail("trailing characters", extra.begin_offset() + 1);
}

namespace {

// Returns the index of the first equal name. The comparison is exact, with no case folding.
std::optional<std::size_t> position_of(std::string_view name,
                                       std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

// The caller passes the offset because the place differs: the end of the value for a string, the
// colon for an object key.
ReadResult<std::size_t> match_name(std::string_view name, std::span<const std::string_view> names,
                                   std::size_t offset) {
    if (auto i = position_of(name, names)) return *i;
    return fail(unknown_variant(name, names), offset);
}

// What a stream reader says of a name that is not one: it stops at `offset`.
std::unexpected<ReadError> expected_value(std::size_t offset) {
    return fail("expected value", offset);
}

// A stream reader takes a name as a string, or as an object whose first key is the name and
// whose value is null, and stops at the first thing it cannot take.
ReadResult<std::size_t> read_streamed_name(const Value& value,
                                           std::span<const std::string_view> names,
                                           const Wording& wording) {
    // `read_name` has already dealt with strings, so a value that is not an object here cannot
    // hold a name.
    if (!value.is_object()) return expected_value(value.begin_offset() + 1);
    const auto& members = value.as_object();
    // With no key to read, the reader gets as far as the end of the object.
    if (members.empty()) return expected_value(value.end_offset());
    const Member& first = members.front();
    // The name is checked before its value and before further members, so `{"bad": 1, "x": 2}`
    // reports the unknown name and nothing else.
    auto index = match_name(first.key, names, first.colon_offset);
    if (!index) return index;
    if (!first.value.is_null()) return wrong_type(first.value, "unit", wording);
    // A second member is noticed only once the first value has passed: `{"a": null, "b": null}`
    // stops just after the first null.
    if (members.size() > 1) return expected_value(first.value.end_offset());
    return index;
}

}  // namespace

// The result is the name's index in `names`. A string is taken the same way under every wording;
// only the object form differs between stream and tree, in the order of its checks and in its
// messages.
ReadResult<std::size_t> read_name(const Value& value, std::span<const std::string_view> names,
                                  const Wording& wording, NameRules rules) {
    if (value.is_string()) return match_name(value.as_string(), names, value.end_offset());
    if (wording.stream) return read_streamed_name(value, names, wording);
    if (!value.is_object()) return wrong_type(value, "string or map", wording);
    const auto& entries = value.as_object();
    bool single = entries.size() == 1;
    // With this rule a key repeated throughout counts as one entry: `{"a": 1, "a": null}` passes
    // as single, while `{"a": null, "b": null}` does not. An empty object is never single.
    if (rules.repeated_key_is_one && !entries.empty()) {
        single = true;
        for (const Member& m : entries) single = single && m.key == entries.front().key;
    }
    if (!single) {
        return fail(invalid_value(describe(value, wording.text_of(value)), "map with a single key"),
                    stop_offset(value));
    }
    // `single` guarantees at least one entry. Where the key was repeated, the last value is the
    // one that counts, so the example above reads as `a` with null.
    const Member& entry = entries.back();
    auto index = match_name(entry.key, names, entry.colon_offset);
    if (!index) return index;
    const Value& unit = entry.value;
    const bool empty = unit.is_null() ||
                       (rules.empty_object_is_unit && unit.is_object() && unit.as_object().empty());
    // The value is checked after the name, so an unknown name is reported even when its value is
    // wrong too.
    if (!empty) return wrong_type(unit, "unit", wording);
    return index;
}

namespace {

constexpr std::string_view tag_key = "kind";

// A tag: its name, or with `positions` also its position.
ReadResult<std::size_t> read_tag(const Value& value, std::span<const std::string_view> names,
                                 const TagRules& rules) {
    if (value.is_string()) return match_name(value.as_string(), names, value.end_offset());
    if (rules.positions && value.kind() == Kind::UInt) {
        // The bound is checked on the 64-bit value before the cast. With three names, index 2 is
        // taken and 3 fails with "variant index 0 <= i < 3".
        if (value.as_uint() < names.size()) return static_cast<std::size_t>(value.as_uint());
        return fail(invalid_value(describe(value, rules.tag.text_of(value)),
                                  fmt::format("variant index 0 <= i < {}", names.size())),
                    stop_offset(value));
    }
    return wrong_type(value, "variant identifier", rules.tag);
}

}  // namespace

// Finds the tag and leaves the rest unread for the caller. The result points into `value`, which
// must therefore outlive it.
ReadResult<Tagged> split_tagged(const Value& value, std::span<const std::string_view> names,
                                const TagRules& rules) {
    Tagged out;
    out.end_offset = value.end_offset();
    if (value.is_object()) {
        out.object = true;
        std::vector<const Member*> members;
        // Under KeepLast repeats are folded before the loop, so a repeated tag cannot reach the
        // duplicate check. Otherwise a second tag fails at its colon, and other repeated keys stay
        // in `out.members` for the caller to judge.
        if (rules.repeated == RepeatedKeys::KeepLast) {
            members = last_value_members(value.as_object());
        } else {
            for (const Member& m : value.as_object()) members.push_back(&m);
        }
        const Value* tag = nullptr;
        for (const Member* m : members) {
            if (m->key != tag_key) {
                out.members.push_back(m);
                continue;
            }
            if (tag) return fail(duplicate_field(tag_key), m->colon_offset);
            tag = &m->value;
        }
        // The tag may stand anywhere in the object, so its absence is known only at the end.
        if (!tag) return fail(missing_field(tag_key), value.end_offset());
        auto kind = read_tag(*tag, names, rules);
        if (!kind) {
            // Only tree wording gets the path segment, here the tag's key and in the array form
            // the index 0.
            if (rules.value.tree()) kind.error().prepend(std::string(tag_key));
            return std::unexpected(std::move(kind.error()));
        }
        out.kind = *kind;
        return out;
    }
    if (value.is_array()) {
        const auto& elements = value.as_array();
        if (elements.empty()) {
            return fail(
                rules.empty_is_short ? invalid_length(0, rules.text) : missing_field(tag_key),
                value.end_offset());
        }
        // In the array form the first element is the tag: `["a", 1, 2]` gives the index of `a` and
        // the elements 1 and 2.
        auto kind = read_tag(elements.front(), names, rules);
        if (!kind) {
            if (rules.value.tree()) kind.error().prepend(std::size_t{0});
            return std::unexpected(std::move(kind.error()));
        }
        out.kind = *kind;
        // An array holding just the tag leaves an empty span.
        out.elements = std::span<const Value>(elements).subspan(1);
        return out;
    }
    return wrong_type(value, rules.text, rules.value);
}

}  // namespace tl::json
