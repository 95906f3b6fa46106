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
    // Byte offset in the parsed text at which reading stopped (0 when unknown).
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

// ---- value descriptions --------------------------------------------------------------------

// How a reader names null in its messages: readers of the parsed tree say "null", readers of
// buffered content say "unit value".
enum class NullText { Null, Unit };

// "null" / "unit value", "boolean `true`", "integer `-5`", "floating point `2.0`",
// "string \"a\\\"b\"", "sequence", "map".
std::string describe(const Value& value, NullText null_text);
// "floating point `{}`" with the float in shortest form, always with a fraction or exponent.
std::string describe_float(double value);
// "string " and the text in double quotes, quote, backslash and controls escaped.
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
}

// Reads `value` as the record `shape` describes. `read_field(index, value)` reads one present
// field (null included: optional fields take null as none, required ones refuse it) and returns
// ReadResult<void>. Fields not given are left to the record's defaults. Stops at the first
// failure, which carries the path when the rules' source is the tree.
template <class ReadField>
ReadResult<void> read_record(const Value& value, const RecordShape& shape, ReadField&& read_field) {
    const auto& rules = shape.rules;
    const bool tree = rules.source == Source::Tree;
    const std::size_t n = shape.fields.size();
    if (value.is_object()) {
        // Up to 64 fields tracked in one word; records never come close.
        std::uint64_t seen = 0;
        auto read_member = [&](const Member& m) -> ReadResult<void> {
            std::size_t index = n;
            for (std::size_t i = 0; i < n; ++i) {
                if (shape.fields[i].key == m.key) {
                    index = i;
                    break;
                }
            }
            if (index == n) {
                if (rules.unknown == UnknownKeys::Skip) return {};
                std::vector<std::string_view> keys;
                for (const auto& f : shape.fields) keys.push_back(f.key);
                auto e = fail(unknown_field(m.key, keys), m.value.begin_offset());
                if (tree) e.error().prepend(m.key);
                return e;
            }
            if (seen & (std::uint64_t{1} << index)) {
                return fail(duplicate_field(m.key), m.value.begin_offset());
            }
            seen |= std::uint64_t{1} << index;
            auto r = read_field(index, m.value);
            if (!r && tree) r.error().prepend(m.key);
            return r;
        };
        const auto& object = value.as_object();
        if (rules.repeated == RepeatedKeys::KeepLast) {
            for (const Member* m : last_value_members(object)) {
                if (auto r = read_member(*m); !r) return r;
            }
        } else {
            for (const Member& m : object) {
                if (auto r = read_member(m); !r) return r;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (shape.fields[i].required && !(seen & (std::uint64_t{1} << i))) {
                return fail(missing_field(shape.fields[i].key), value.end_offset());
            }
        }
        return {};
    }
    if (value.is_array()) {
        const auto& elements = value.as_array();
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= elements.size()) {
                for (std::size_t j = i; j < n; ++j) {
                    if (shape.fields[j].required) {
                        return fail(invalid_length(j, with_elements(shape.text, n)),
                                    value.end_offset());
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
                        value.end_offset());
        }
        return {};
    }
    return std::unexpected(detail::wrong_record_kind(value, shape));
}

// Reads every element of an array with `read_element(index, value)` -> ReadResult<void>.
// Anything else fails with "invalid type: {}, expected a sequence".
template <class ReadElement>
ReadResult<void> read_list(const Value& value, Source source, NullText null_text,
                           ReadElement&& read_element) {
    if (!value.is_array()) {
        return fail(invalid_type(describe(value, null_text), "a sequence"), value.begin_offset());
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
// null as its value. Returns the name's position in `names`.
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
