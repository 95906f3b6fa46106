// The strict recipe reader's machinery: the value readers of every form, the tag split of
// shapes and patterns, and one record reader driven by the key tables. The record types'
// deserialize functions (records.hpp) are thin wrappers over these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "recipe/key_table.hpp"
#include "tl-base/json.hpp"
#include "tl-base/record.hpp"

namespace quillmere::recipe::read {

using tl::json::Member;
using tl::json::Value;
template <class T>
using Result = tl::json::ReadResult<T>;

// Where a value is read from. From the parsed tree (the document, its lists, a top-level
// feature's own keys) keys and positions add to a failure's path, a too-long array expects
// "fewer elements in array", a kind must be a string and a one-entry name object must hold
// null. Buffered content (everything inside a shape, a pattern, a scale or a number) adds
// nothing to the path, expects "{n} elements in sequence", takes a kind's position as well and
// lets a name object hold {} too.
//
// A value is quoted by its JSON kind: null as "null" and a float in its shortest form (2.0,
// 1e21). The one exception is null met by the document's top-level readers (the document, its
// palette, parameters, a feature's own keys and a top-level feature's pattern), which quote it
// as "unit value"; a change set reads the tree under the general rules and says "null" there
// too. Shapes, group members and everything inside them keep "null".
struct Mode {
    tl::json::Source source = tl::json::Source::Buffered;
    // Group levels entered; it bounds the recursion through nested groups.
    std::uint32_t depth = 0;
    // How the tree's null is quoted.
    tl::json::NullText tree_null = tl::json::NullText::Unit;
    // How a buffered null is quoted: "null", but for the top-level pattern's content.
    tl::json::NullText content_null = tl::json::NullText::Null;

    bool tree() const { return source == tl::json::Source::Tree; }
    // How `value` is quoted in a message. The toolkit's one switch sets both the null text and
    // the float layout (Unit would also write floats in plain decimals); a value is only ever
    // one of the two, so it is chosen per value.
    tl::json::NullText null_text(const Value& value) const {
        if (!value.is_null()) return tl::json::NullText::Null;
        return tree() ? tree_null : content_null;
    }
    Mode buffered() const { return {tl::json::Source::Buffered, depth, tree_null, content_null}; }
};
inline constexpr Mode tree_mode{tl::json::Source::Tree, 0};
inline constexpr Mode buffered_mode{};

// ---- value readers -------------------------------------------------------------------------

// A number: a JSON number, else a string as an expression, else a ParamRef; nothing of the
// failed tries is kept. Numbers are buffered wherever they stand.
Result<Scalar> read_scalar(const Value& value);
// One number, else a vector.
Result<ScaleSpec> read_scale(const Value& value);
// Exactly three (two) numbers; from the tree each element's position adds to the path.
Result<Vec3> deserialize_vector(const Value& value, Mode mode);
Result<Vec2> deserialize_pair(const Value& value, Mode mode);
// A pair, else an arc object.
Result<Pt> read_point(const Value& value);
// A member of `names` by its name: a string, or an object of one entry whose key is the name
// and whose value is empty. Returns the member's position.
Result<std::size_t> read_name(const Value& value, std::span<const std::string_view> names,
                              Mode mode);

// ---- tagged variants -----------------------------------------------------------------------

// A shape or pattern with its `kind` taken out: the kind's position and the rest, either the
// object's other entries (each key once, the last value at the first's place) or the array's
// elements after the kind.
struct TagSplit {
    std::size_t kind = 0;
    bool object = false;
    std::vector<const Member*> members;
    std::span<const Value> elements;
    std::size_t end_offset = 0;
};

// Splits off the kind, read from `mode`'s source (from the tree a failure of the kind is
// recorded at its key or position); a value that is neither object nor array fails with
// `expected`.
Result<TagSplit> take_tag(const Value& value, std::span<const std::string_view> names,
                          std::string_view expected, Mode mode);

// ---- forms ---------------------------------------------------------------------------------

// FormReader<F>::read(value, out, mode) reads a present value (null included) of form F into
// `out`. Reading in place keeps the large records (a feature, a shape) off the stack of each
// group level; on failure `out` is left partly read and the caller drops it.
template <class F>
struct FormReader;

// The forms whose reader returns its value.
template <class T, Result<T> (*Read)(const Value&, Mode)>
struct ReturningReader {
    static Result<void> read(const Value& value, T& out, Mode mode) {
        auto r = Read(value, mode);
        if (!r) return std::unexpected(std::move(r.error()));
        out = std::move(*r);
        return {};
    }
};

Result<Scalar> read_number_form(const Value& value, Mode mode);
Result<double> read_plain_form(const Value& value, Mode mode);
Result<std::uint8_t> read_u8_form(const Value& value, Mode mode);
Result<std::uint32_t> read_u32_form(const Value& value, Mode mode);
Result<std::string> content_to_string(const Value& value, Mode mode);
Result<bool> read_flag_form(const Value& value, Mode mode);
Result<ScaleSpec> read_scale_form(const Value& value, Mode mode);
Result<Pt> read_point_form(const Value& value, Mode mode);

template <>
struct FormReader<form::Number> : ReturningReader<Scalar, read_number_form> {};
template <>
struct FormReader<form::Plain> : ReturningReader<double, read_plain_form> {};
template <>
struct FormReader<form::U8> : ReturningReader<std::uint8_t, read_u8_form> {};
template <>
struct FormReader<form::U32> : ReturningReader<std::uint32_t, read_u32_form> {};
template <>
struct FormReader<form::Vector> : ReturningReader<Vec3, deserialize_vector> {};
template <>
struct FormReader<form::Pair> : ReturningReader<Vec2, deserialize_pair> {};
template <>
struct FormReader<form::Text> : ReturningReader<std::string, content_to_string> {};
template <>
struct FormReader<form::Flag> : ReturningReader<bool, read_flag_form> {};
template <>
struct FormReader<form::Scale> : ReturningReader<ScaleSpec, read_scale_form> {};
template <>
struct FormReader<form::Point> : ReturningReader<Pt, read_point_form> {};

// Any value, kept as it was parsed (the entries of a change set).
template <>
struct FormReader<form::Json> {
    static Result<void> read(const Value& value, Value& out, Mode) {
        out = value;
        return {};
    }
};

template <class E>
struct FormReader<form::Name<E>> {
    static Result<void> read(const Value& value, E& out, Mode mode) {
        auto index = read_name(value, ValueSet<E>::names, mode);
        if (!index) return std::unexpected(std::move(index.error()));
        out = static_cast<E>(*index);
        return {};
    }
};

template <class F>
struct FormReader<form::List<F>> {
    static Result<void> read(const Value& value, typename form::List<F>::type& out, Mode mode) {
        if (value.is_array()) out.reserve(value.as_array().size());
        return tl::json::read_list(
            value, mode.source, mode.null_text(value), [&](std::size_t, const Value& element) {
                return FormReader<F>::read(element, out.emplace_back(), mode);
            });
    }
};

template <class R>
Result<void> read_struct(const Value& value, R& out, Mode mode);

template <class R>
struct FormReader<form::Record<R>> {
    static Result<void> read(const Value& value, R& out, Mode mode) {
        return read_struct(value, out, mode);
    }
};
// A feature, as a group member or at the top level (read_features.cpp).
template <>
struct FormReader<form::Record<Feature>> {
    static Result<void> read(const Value& value, Feature& out, Mode mode);
};
// The shape dispatch (read_shapes.cpp) and the pattern's kind split (read_features.cpp).
template <>
struct FormReader<form::TaggedShape> {
    static Result<void> read(const Value& value, Shape& out, Mode mode);
};
template <>
struct FormReader<form::TaggedPattern> {
    static Result<void> read(const Value& value, Pattern& out, Mode mode);
};

// ---- records -------------------------------------------------------------------------------

// `null_text` quotes the record's value when it is neither object nor array.
template <class R>
tl::json::RecordShape record_shape(Mode mode, tl::json::NullText null_text) {
    return {KeyTable<R>::text, fields_of<R>,
            tl::json::RecordRules{
                mode.source,
                skips_unknown_keys<R> ? tl::json::UnknownKeys::Skip : tl::json::UnknownKeys::Refuse,
                // A parsed object keeps a repeated key's last value, and so does a buffered
                // copy of one.
                tl::json::RepeatedKeys::KeepLast, null_text}};
}

// Reads the value of one key into `record`: null is none for an optional key and goes to the
// form's reader otherwise.
template <class R, class K>
Result<void> read_key_value(R& record, const Value& value, Mode mode) {
    auto& field = record.*(K::member);
    if constexpr (K::presence == Presence::Optional) {
        if (value.is_null()) return {};
        return FormReader<typename K::form>::read(value, field.emplace(), mode);
    } else {
        return FormReader<typename K::form>::read(value, field, mode);
    }
}

// The key readers of R's table, by position.
template <class R>
inline constexpr auto key_readers =
    tl::json::map_keys<Result<void> (*)(R&, const Value&, Mode), KeyTable<R>>([](const auto& key) {
        return &read_key_value<R, std::remove_cvref_t<decltype(key)>>;
    });

// Reads `value` as the record R into `out`, which holds R's initial values.
template <class R>
Result<void> read_struct(const Value& value, R& out, Mode mode) {
    return tl::json::read_record(value, record_shape<R>(mode, mode.null_text(value)),
                                 [&](std::size_t index, const Value& field) {
                                     return key_readers<R>[index](out, field, mode);
                                 });
}

template <class R>
Result<R> read_struct(const Value& value, Mode mode) {
    R record{};
    if (auto done = read_struct(value, record, mode); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return record;
}

// Reads the rest of a tagged value as the record R.
template <class R>
Result<void> read_struct(const TagSplit& rest, R& out, Mode mode) {
    // The rest of a tagged value is an object or an array by construction: never quoted.
    const auto shape = record_shape<R>(mode, tl::json::NullText::Unit);
    auto read_field = [&](std::size_t index, const Value& field) {
        return key_readers<R>[index](out, field, mode);
    };
    return rest.object
               ? tl::json::read_record_members(rest.members, rest.end_offset, shape, read_field)
               : tl::json::read_record_elements(rest.elements, rest.end_offset, shape, read_field);
}

// ---- the tagged families -------------------------------------------------------------------

template <class T, std::size_t I>
Result<void> read_alternative(const TagSplit& rest, T& out, Mode mode) {
    return read_struct(rest, out.value.template emplace<I>(), mode);
}

template <class T, std::size_t... I>
constexpr auto make_alternative_readers(std::index_sequence<I...>) {
    return std::array<Result<void> (*)(const TagSplit&, T&, Mode), sizeof...(I)>{
        &read_alternative<T, I>...};
}

// One reader per kind, in position order, expanded from the family's variant.
template <class T>
inline constexpr auto alternative_readers = make_alternative_readers<T>(
    std::make_index_sequence<std::variant_size_v<typename T::Variant>>{});

// A shape or pattern: the kind split, then the kind's reader on the buffered rest.
template <class T>
Result<void> read_tagged(const Value& value, T& out, Mode mode) {
    auto split = take_tag(value, ValueSet<typename TaggedFamily<T>::Kind>::names,
                          TaggedFamily<T>::expected, mode);
    if (!split) return std::unexpected(std::move(split.error()));
    return alternative_readers<T>[split->kind](*split, out, mode.buffered());
}

// A buffered reader's result as the message-only result of the records' deserialize calls.
template <class T>
std::expected<T, std::string> message_only(Result<T> result) {
    if (!result) return std::unexpected(std::move(result.error().message));
    return std::move(*result);
}

// Reads a whole buffered value with `read(value, out, mode)` for those calls.
template <class T, class Read>
std::expected<T, std::string> read_buffered(const Value& value, Read&& read) {
    T out{};
    if (auto done = read(value, out, buffered_mode); !done) {
        return std::unexpected(std::move(done.error().message));
    }
    return out;
}

}  // namespace quillmere::recipe::read
