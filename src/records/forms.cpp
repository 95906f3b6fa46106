// The readers of the records' own forms: a local server's word, a value kept as JSON and the
// AI provider tagged by `kind`.
#include "table.hpp"

namespace quillmere::records::read {

// Accepts a bare word or an object with one key holding null, and looks both up the same way. An
// unknown word is not a failure but gives `Custom`; only a wrong shape fails.
Result<LocalServer> read_server(const Value& value, Mode mode) {
    const auto& words = ValueSet<LocalServer>::words;
    auto known = [&](std::string_view word) {
        for (std::size_t i = 0; i < std::size(words); ++i) {
            // The position in `words` is cast to the enum, so the list and the enumerators must
            // keep the same order.
            if (words[i] == word) return static_cast<LocalServer>(i);
        }
        return LocalServer::Custom;
    };
    if (value.is_string()) return known(value.as_string());
    if (value.is_object()) {
        const auto& members = value.as_object();
        // Refuses an empty object too, which makes the `front()` calls below valid.
        if (members.size() != 1) {
            return tj::fail(tj::invalid_value("map", "map with a single key"),
                            tj::stop_offset(value));
        }
        if (!members.front().value.is_null()) {
            return tj::wrong_type(members.front().value, "unit", wording(mode));
        }
        return known(members.front().key);
    }
    return tj::wrong_type(value, "string or map", wording(mode));
}

// Rebuilds a value without repeated keys at any depth: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
// Scalars are returned as they are.
Value last_values(const Value& value) {
    if (value.is_array()) {
        tj::Array out;
        out.reserve(value.as_array().size());
        for (const Value& element : value.as_array()) out.push_back(last_values(element));
        Value copy(std::move(out));
        // The rebuilt value takes over the source offsets, so a later reading error can still
        // point into the original text.
        copy.set_offsets(value.begin_offset(), value.end_offset());
        return copy;
    }
    if (!value.is_object()) return value;
    tj::Object out;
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

Result<void> read_provider(const Value& value, AiProvider& out) {
    // Unlike the reader of `FilamentChoice`, this one tolerates a repeated key and lets the last
    // value count.
    auto tagged = tj::split_tagged(
        value, ValueSet<ProviderKind>::words,
        tag_rules("internally tagged enum AiProvider", tj::RepeatedKeys::KeepLast));
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    return tj::read_alternative(*tagged, out, Mode::Content);
}

}  // namespace quillmere::records::read
