// The leaf readers shared by every record, in the wording of each reading mode.
#include <algorithm>
#include <string>

#include "records/reading.hpp"

namespace quillmere::records::read {

namespace tj = tl::json;

// Turns parsed JSON values into typed results, with the wording and the place of each failure
// chosen by the reading mode. Plain scalars are delegated to the JSON library along with the
// mode's wording for null, while fixed arrays, words and tagged values are walked here. A failure
// carries a byte offset that `read_file` later turns into a line and column, so the choice between
// a value's begin, end or colon offset is part of the outcome. `read_provider` works in two steps:
// `split_tagged` finds the `kind`, then the remaining keys go to the chosen alternative's record
// reader.
std::unexpected<tj::ReadError> wrong_type(const Value& value, std::string_view expected,
                                          Mode mode) {
    return tj::fail(tj::invalid_type(tj::describe(value, null_text(mode)), expected),
                    tj::stop_offset(value));
}

namespace {

// What a stream reader says of a word given as neither string nor object: it stops on the
// value's first byte.
std::unexpected<tj::ReadError> expected_value(std::size_t offset) {
    return tj::fail("expected value", offset);
}

}  // namespace

std::unexpected<tj::ReadError> trailing(const Value& extra) {
    // Offsets count one past the byte meant: an extra element beginning at byte 7 is reported at
    // 8.
    return tj::fail("trailing characters", extra.begin_offset() + 1);
}

Result<std::string> read_text(const Value& value, Mode mode) {
    if (!value.is_string()) return wrong_type(value, "a string", mode);
    return value.as_string();
}

Result<bool> read_flag(const Value& value, Mode mode) {
    return tj::read_bool(value, null_text(mode));
}

// `max` and `type_text` must describe the same type, as in `read_u32`, which passes 0xFFFF'FFFF
// with "u32". `Returning` casts the result to the member's type afterwards and relies on this
// bound to lose no bits.
Result<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max,
                                    std::string_view type_text, Mode mode) {
    return tj::read_unsigned(value, max, type_text, null_text(mode));
}

Result<std::int64_t> read_i64(const Value& value, Mode mode) {
    return tj::read_signed(value, "i64", null_text(mode));
}

Result<double> read_f64(const Value& value, Mode mode) {
    return tj::read_f64(value, null_text(mode));
}

// Writes into `out` as it goes, so after a failure the leading slots may already be overwritten.
Result<void> read_numbers(const Value& value, std::span<double> out, Mode mode) {
    const std::string expected = "an array of length " + std::to_string(out.size());
    if (!value.is_array()) return wrong_type(value, expected, mode);
    const auto& elements = value.as_array();
    // Elements are judged before the length: with three slots, [1, "x"] fails on "x", not on
    // having two elements. The minimum also keeps both indexes in range.
    const std::size_t n = std::min(elements.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto number = read_f64(elements[i], mode);
        if (!number) {
            // Only parsed-value modes add the element's index to the error.
            if (tree_like(mode)) number.error().prepend(i);
            return std::unexpected(std::move(number.error()));
        }
        out[i] = *number;
    }
    if (elements.size() < out.size()) {
        return tj::fail(tj::invalid_length(elements.size(), expected), value.end_offset());
    }
    if (elements.size() > out.size()) {
        // A stream stops at the first surplus element: with three slots and five elements that is
        // `elements[3]`. The other modes report the full count, 5, at the array's end.
        if (mode == Mode::File) return trailing(elements[out.size()]);
        return tj::fail(tj::invalid_length(elements.size(),
                                           tree_like(mode) ? std::string(tj::fewer_elements)
                                                           : tj::elements_in_sequence(out.size())),
                        value.end_offset());
    }
    return {};
}

Result<std::size_t> read_word(const Value& value, std::span<const std::string_view> words,
                              Mode mode) {
    if (mode != Mode::File) return tj::read_name(value, words, null_text(mode));
    // A stream reader takes a word as a string, or as an object whose one key is the word and
    // whose value is null.
    if (value.is_string()) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == value.as_string()) return i;
        }
        return tj::fail(tj::unknown_variant(value.as_string(), words), value.end_offset());
    }
    if (!value.is_object()) return expected_value(value.begin_offset() + 1);
    const auto& members = value.as_object();
    // An empty object has no key to judge, and `front()` below needs at least one member.
    if (members.empty()) return expected_value(value.end_offset());
    const Member& first = members.front();
    // The size of `words` stands for "not found", since valid positions end one below it.
    std::size_t index = words.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == first.key) index = i;
    }
    // The checks follow reading order: word, then its value, then further keys. So {"nope": 1,
    // "b": 2} fails for the unknown word, not for the 1 or the second key.
    if (index == words.size()) {
        return tj::fail(tj::unknown_variant(first.key, words), first.colon_offset);
    }
    if (!first.value.is_null()) return wrong_type(first.value, "unit", mode);
    if (members.size() > 1) return expected_value(first.value.end_offset());
    return index;
}

Result<LocalServer> read_server(const Value& value, Mode mode) {
    const auto& words = ValueSet<LocalServer>::words;
    // An unknown word is no failure but becomes `Custom`; only a value of the wrong shape is
    // refused. The cast needs `words` in enumerator order, which holds because both expand from
    // the same list.
    auto known = [&](std::string_view word) {
        for (std::size_t i = 0; i < std::size(words); ++i) {
            if (words[i] == word) return static_cast<LocalServer>(i);
        }
        return LocalServer::Custom;
    };
    if (value.is_string()) return known(value.as_string());
    if (value.is_object()) {
        const auto& members = value.as_object();
        // Refuses an empty object as well as one with several keys, before looking at any value,
        // so `front()` is valid below.
        if (members.size() != 1) {
            return tj::fail(tj::invalid_value("map", "map with a single key"),
                            tj::stop_offset(value));
        }
        if (!members.front().value.is_null()) {
            return wrong_type(members.front().value, "unit", mode);
        }
        return known(members.front().key);
    }
    return wrong_type(value, "string or map", mode);
}

Value last_values(const Value& value) {
    if (value.is_array()) {
        tj::Array out;
        out.reserve(value.as_array().size());
        for (const Value& element : value.as_array()) out.push_back(last_values(element));
        Value copy(std::move(out));
        // The rebuilt value takes over the source's offsets, so a later failure on the copy still
        // points into the original text.
        copy.set_offsets(value.begin_offset(), value.end_offset());
        return copy;
    }
    if (!value.is_object()) return value;
    tj::Object out;
    // Repeats are dropped at this level before descending: {"a":1,"b":2,"a":3} becomes
    // {"a":3,"b":2}, and the discarded 1 is never copied.
    const auto members = tj::last_value_members(value.as_object());
    out.reserve(members.size());
    // Each key stays where it first stood, with the value given last.
    for (const Member* m : members) {
        out.push_back(Member{m->key, last_values(m->value), m->colon_offset});
    }
    Value copy(std::move(out));
    copy.set_offsets(value.begin_offset(), value.end_offset());
    return copy;
}

// ---- records tagged by `kind` --------------------------------------------------------------

Result<Tagged> split_tagged(const Value& value, std::string_view text,
                            std::span<const std::string_view> words, tj::RepeatedKeys repeated) {
    // The result's `rest` and `elements` point into `value`, which must outlive it.
    Tagged out;
    const Value* tag = nullptr;
    out.object = value.is_object();
    if (out.object) {
        const auto& object = value.as_object();
        std::vector<const Member*> members;
        if (repeated == tj::RepeatedKeys::KeepLast) {
            // With repeats already collapsed, the last `kind` decides and the duplicate check
            // below can fire only under `Refuse`.
            members = tj::last_value_members(object);
        } else {
            for (const Member& m : object) members.push_back(&m);
        }
        for (const Member* m : members) {
            if (m->key != "kind") {
                out.rest.push_back(m);
                continue;
            }
            if (tag) return tj::fail(tj::duplicate_field("kind"), m->colon_offset);
            tag = &m->value;
        }
        if (!tag) return tj::fail(tj::missing_field("kind"), value.end_offset());
    } else if (value.is_array()) {
        const auto& all = value.as_array();
        if (all.empty()) return tj::fail(tj::invalid_length(0, text), value.end_offset());
        tag = &all.front();
        // The tag is element 0, so [tag, a, b] leaves a and b for the variant's keys in declared
        // order.
        out.elements = std::span(all).subspan(1);
    } else {
        return wrong_type(value, text, Mode::Tree);
    }
    // Content mode is fixed here, so a null tag is described as a unit value whatever the caller
    // reads.
    if (!tag->is_string()) return wrong_type(*tag, "variant identifier", Mode::Content);
    out.kind = words.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == tag->as_string()) out.kind = i;
    }
    if (out.kind == words.size()) {
        return tj::fail(tj::unknown_variant(tag->as_string(), words), tag->end_offset());
    }
    return out;
}

Result<void> read_provider(const Value& value, AiProvider& out) {
    auto tagged = split_tagged(value, "internally tagged enum AiProvider",
                               ValueSet<ProviderKind>::words, tj::RepeatedKeys::KeepLast);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    // `Tagged` does not keep where the whole value ends, so the end is passed on separately.
    const std::size_t end = value.end_offset();
    // The cast is in range because `split_tagged` fails on unknown words, and `words` follows the
    // order of `ProviderKind`. Each case replaces what `out` held before reading any key, so a
    // failure leaves a partly read alternative there.
    switch (static_cast<ProviderKind>(tagged->kind)) {
        case ProviderKind::Vintrel:
            return read_tagged_keys<VintrelProvider>(*tagged, end, out);
        case ProviderKind::Copilot:
            return read_tagged_keys<CopilotProvider>(*tagged, end, out);
        case ProviderKind::Byok:
            return read_tagged_keys<ByokConnection>(*tagged, end, out);
        case ProviderKind::Local:
            return read_tagged_keys<LocalConnection>(*tagged, end, out);
    }
    return {};  // not reached: every kind is listed
}

}  // namespace quillmere::records::read
