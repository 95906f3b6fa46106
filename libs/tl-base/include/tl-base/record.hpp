// The toolkit every strict record reader is built on: the standard failure messages, the value
// descriptions they quote, a failure that carries the path to the failing value, and one routine
// that reads a record from an object or from an array of its values in declared order.
//
// A reader describes its record once as a table of `Field`s and hands `read_record` a callback
// that reads one field's value; unknown, repeated and missing keys, the array form and its
// lengths, and the path are handled here, the same way for every record.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tl-base/json.hpp"

namespace tl::json {

// ---- failures ------------------------------------------------------------------------------

// A key, or a position in an array counted from 0.
using PathSegment = std::variant<std::string, std::size_t>;

struct ReadError {
    std::string message;
    // From the outermost value down to the one that failed. Readers add their segment in front
    // as the failure travels outwards, so the innermost recording stands.
    std::vector<PathSegment> path;
    // Byte offset in the parsed text at which a reader of that text stops on this failure (0
    // when unknown): after a refused scalar, at the bracket of a refused array or object, at the
    // ':' after a refused key, just past the record for a missing key or a short array form.
    // line_column (json.hpp) turns it into the line and column of the message.
    std::size_t offset = 0;

    // "." for the empty path, else keys joined by "." and positions in brackets:
    // features[2].shape, parameters[1].min, title.
    std::string path_text() const;
    ReadError& prepend(PathSegment segment);
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

inline std::unexpected<ReadError> fail(std::string message, std::size_t offset = 0) {
    return std::unexpected(ReadError{std::move(message), {}, offset});
}

// The offset of a failure that refuses `value` as a whole (see ReadError::offset).
inline std::size_t stop_offset(const Value& value) {
    return value.is_array() || value.is_object() ? value.begin_offset() : value.end_offset();
}

// ---- value descriptions --------------------------------------------------------------------

// How a reader words the values it quotes: readers of the parsed tree say "null" and write a
// float in its shortest form (2.0, 1e21, 1e-7); readers of buffered content say "unit value"
// and write the same digits in plain decimal notation (2.0, 1000000000000000000000.0, 0.0000001).
enum class NullText { Null, Unit };

// "null" / "unit value", "boolean `true`", "integer `-5`", "floating point `2.0`",
// "string \"a\\\"b\"", "sequence", "map".
std::string describe(const Value& value, NullText null_text);
// "floating point `{}`" with the float always showing a fraction or exponent, laid out as
// `null_text` says.
std::string describe_float(double value, NullText null_text = NullText::Null);
// "string " and the text in double quotes; quote, backslash, \t \r \n \0 escaped with a
// backslash and the other control characters (C0, DEL, C1) as \u{1b}.
std::string describe_string(std::string_view text);

// ---- messages ------------------------------------------------------------------------------

// `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names);

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "struct Edge with 2 elements", "struct variant Shape::Sphere with 1 element".
std::string with_elements(std::string_view record_text, std::size_t count);
// "3 elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t count);
inline constexpr std::string_view fewer_elements = "fewer elements in array";

// ---- record reading ------------------------------------------------------------------------

// Where a value is read from. From the parsed tree the path grows with every key and position
// and a too-long array expects "fewer elements in array"; inside a buffered value the path stops
// growing and a too-long array expects "{n} elements in sequence".
enum class Source { Tree, Buffered };

enum class UnknownKeys { Refuse, Skip };
// Refuse: "duplicate field `{}`". KeepLast: the later value is read at the place of the first.
enum class RepeatedKeys { Refuse, KeepLast };

struct Field {
    std::string_view key;
    bool required = false;
};

struct RecordRules {
    Source source = Source::Buffered;
    UnknownKeys unknown = UnknownKeys::Refuse;
    RepeatedKeys repeated = RepeatedKeys::Refuse;
    NullText null_text = NullText::Unit;
};

struct RecordShape {
    std::string_view text;  // "struct Edge", "struct variant Shape::Box"
    std::span<const Field> fields;
    RecordRules rules;
};

// Object members with repeated keys reduced to one entry each: the last value at the place of
// the first. Linear in the number of members.
std::vector<const Member*> last_value_members(const Object& object);

namespace detail {
ReadError wrong_record_kind(const Value& value, const RecordShape& shape);

inline const Member& member_of(const Member& m) {
    return m;
}
inline const Member& member_of(const Member* m) {
    return *m;
}

// The object form over `members` (Members or pointers to them), in the order given.
template <class Members, class ReadField>
[[nodiscard]] ReadResult<void> read_members(const Members& members, std::size_t end_offset,
                                            const RecordShape& shape, ReadField& read_field) {
    const bool tree = shape.rules.source == Source::Tree;
    const std::size_t n = shape.fields.size();
    // Up to 64 fields tracked in one word; records never come close.
    std::uint64_t seen = 0;
    for (const auto& item : members) {
        const Member& m = member_of(item);
        std::size_t index = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (shape.fields[i].key == m.key) {
                index = i;
                break;
            }
        }
        if (index == n) {
            if (shape.rules.unknown == UnknownKeys::Skip) continue;
            std::vector<std::string_view> keys;
            for (const auto& f : shape.fields) keys.push_back(f.key);
            auto e = fail(unknown_field(m.key, keys), m.colon_offset);
            if (tree) e.error().prepend(m.key);
            return e;
        }
        if (seen & (std::uint64_t{1} << index)) {
            return fail(duplicate_field(m.key), m.colon_offset);
        }
        seen |= std::uint64_t{1} << index;
        auto r = read_field(index, m.value);
        if (!r) {
            if (tree) r.error().prepend(m.key);
            return r;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (shape.fields[i].required && !(seen & (std::uint64_t{1} << i))) {
            return fail(missing_field(shape.fields[i].key), end_offset);
        }
    }
    return {};
}

// The array form over `elements`.
template <class ReadField>
[[nodiscard]] ReadResult<void> read_elements(std::span<const Value> elements,
                                             std::size_t end_offset, const RecordShape& shape,
                                             ReadField& read_field) {
    const bool tree = shape.rules.source == Source::Tree;
    const std::size_t n = shape.fields.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= elements.size()) {
            for (std::size_t j = i; j < n; ++j) {
                if (shape.fields[j].required) {
                    return fail(invalid_length(j, with_elements(shape.text, n)), end_offset);
                }
            }
            return {};
        }
        auto r = read_field(i, elements[i]);
        if (!r) {
            if (tree) r.error().prepend(i);
            return r;
        }
    }
    if (elements.size() > n) {
        return fail(invalid_length(elements.size(),
                                   tree ? std::string(fewer_elements) : elements_in_sequence(n)),
                    end_offset);
    }
    return {};
}
}  // namespace detail

// Reads `value` as the record `shape` describes. `read_field(index, value)` reads one present
// field (null included: optional fields take null as none, required ones refuse it) and returns
// ReadResult<void>. Fields not given are left to the record's defaults. Stops at the first
// failure, which carries the path when the rules' source is the tree.
template <class ReadField>
[[nodiscard]] ReadResult<void> read_record(const Value& value, const RecordShape& shape,
                                           ReadField&& read_field) {
    if (value.is_object()) {
        const auto& object = value.as_object();
        if (shape.rules.repeated == RepeatedKeys::KeepLast) {
            return detail::read_members(last_value_members(object), value.end_offset(), shape,
                                        read_field);
        }
        return detail::read_members(object, value.end_offset(), shape, read_field);
    }
    if (value.is_array()) {
        return detail::read_elements(value.as_array(), value.end_offset(), shape, read_field);
    }
    return std::unexpected(detail::wrong_record_kind(value, shape));
}

// The object form of `read_record` over members a reader has already picked out, such as a
// tagged variant's members without its tag. They are read as given: a key held twice fails as
// "duplicate field `{}`". `end_offset` is where a missing-key failure points.
template <class ReadField>
[[nodiscard]] ReadResult<void> read_record_members(std::span<const Member* const> members,
                                                   std::size_t end_offset, const RecordShape& shape,
                                                   ReadField&& read_field) {
    return detail::read_members(members, end_offset, shape, read_field);
}

// The array form of `read_record` over elements a reader has already picked out, such as the
// elements after a tag.
template <class ReadField>
[[nodiscard]] ReadResult<void> read_record_elements(std::span<const Value> elements,
                                                    std::size_t end_offset,
                                                    const RecordShape& shape,
                                                    ReadField&& read_field) {
    return detail::read_elements(elements, end_offset, shape, read_field);
}

// Reads every element of an array with `read_element(index, value)` -> ReadResult<void>.
// Anything else fails with "invalid type: {}, expected a sequence".
template <class ReadElement>
[[nodiscard]] ReadResult<void> read_list(const Value& value, Source source, NullText null_text,
                                         ReadElement&& read_element) {
    if (!value.is_array()) {
        return fail(invalid_type(describe(value, null_text), "a sequence"), stop_offset(value));
    }
    const auto& elements = value.as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto r = read_element(i, elements[i]);
        if (!r) {
            if (source == Source::Tree) r.error().prepend(i);
            return r;
        }
    }
    return {};
}

// Reads a name of `names`: a string, or an object with exactly one key that is the name and
// null as its value. Returns the name's position in `names`. Fails, in this order, with
// "invalid type: {}, expected string or map", "invalid value: map, expected map with a single
// key", "unknown variant `{}`, expected {}" and, for a value other than null under the name,
// "invalid type: {}, expected unit".
ReadResult<std::size_t> read_name(const Value& value, std::span<const std::string_view> names,
                                  NullText null_text);

// Common leaf readers; each fails with the standard invalid-type or invalid-value message.
ReadResult<std::string> read_string(const Value& value, NullText null_text);  // "a string"
ReadResult<bool> read_bool(const Value& value, NullText null_text);           // "a boolean"
ReadResult<double> read_f64(const Value& value, NullText null_text);          // "f64"
// Unsigned integers up to `max`; `type_text` is "u8", "u16", "u32", "u64".
ReadResult<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max,
                                        std::string_view type_text, NullText null_text);
ReadResult<std::int64_t> read_signed(const Value& value, std::string_view type_text,
                                     NullText null_text);

}  // namespace tl::json
