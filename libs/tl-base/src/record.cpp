// The record toolkit's messages, value descriptions, paths and leaf readers. The wording is
// serde's, which users and the agent have learnt to read.
#include "tl-base/record.hpp"

#include <limits>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "tl-base/reader.hpp"
#include "tl-base/text.hpp"

namespace tl::json {

// ---- failures ------------------------------------------------------------------------------

std::string ReadError::path_text() const {
    // Keys are joined with dots and indexes follow without one: the segments `a`, 0, `b` give
    // `a[0].b`. An empty path, the root itself, is a single dot.
    if (path.empty()) return ".";
    std::string out;
    for (const auto& segment : path) {
        if (const auto* key = std::get_if<std::string>(&segment)) {
            if (!out.empty()) out += '.';
            out += *key;
        } else {
            fmt::format_to(std::back_inserter(out), "[{}]", std::get<std::size_t>(segment));
        }
    }
    return out;
}

// A failure starts at the innermost value and gains segments as it passes outwards, so each new
// one belongs at the front. Returning the error lets calls be chained.
ReadError& ReadError::prepend(PathSegment segment) {
    path.insert(path.begin(), std::move(segment));
    return *this;
}

// ---- value descriptions --------------------------------------------------------------------

namespace {

// The digits of the shortest form without exponent: 1e21 as 1000000000000000000000.0.
std::string plain_decimal(double value) {
    // Takes apart the text of `text::shortest` into sign, digits and the position of the decimal
    // point, then lays the digits out again without an exponent.
    const std::string shortest = text::shortest(value);
    std::string_view s = shortest;
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    int exponent = 0;
    // For `1e21` this leaves `1` in `s` and 21 in `exponent`.
    if (const auto e = s.find('e'); e != std::string_view::npos) {
        exponent = std::stoi(std::string(s.substr(e + 1)));
        s = s.substr(0, e);
    }
    std::string digits;
    // `point` counts the digits before the decimal point. A missing point gives npos, which turns
    // negative as an int, and then all the digits stand before it.
    int point = static_cast<int>(s.find('.'));
    if (point < 0) point = static_cast<int>(s.size());
    for (const char c : s) {
        if (c != '.') digits += c;
    }
    // The exponent just moves the point: for `1e21` it goes from 1 to 22, so the single digit is
    // followed by 21 zeros.
    point += exponent;
    const auto first = digits.find_first_not_of('0');
    // Zero has no significant digit to keep. The sign is already in `out`, so negative zero gives
    // `-0.0`.
    if (first == std::string::npos) return out + "0.0";
    // Each leading zero dropped moves the point one place left: `0.00015` has the digits `000015`
    // and point 1, which become `15` and -3.
    digits.erase(0, first);
    point -= static_cast<int>(first);
    // A digit other than zero is known to exist here, so the search always finds one. Trailing
    // zeros go without touching `point`, as they lie at the far end.
    digits.erase(digits.find_last_not_of('0') + 1);
    const int n = static_cast<int>(digits.size());
    // Three layouts: the point before all the digits (`15` with -3 gives `0.00015`), after all of
    // them (`1` with 3 gives `100.0`), or among them (`12345` with 4 gives `1234.5`). Each keeps
    // at least one digit on both sides of the point.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

// The null wording also selects the float layout: Unit gives `1000000000000000000000.0` where the
// other gives `1e21`.
std::string describe_float(double value, NullText null_text) {
    return fmt::format("floating point `{}`",
                       null_text == NullText::Unit ? plain_decimal(value) : text::shortest(value));
}

// Works byte by byte and escapes quotes, backslashes and control characters, so that the message
// stays on one line. Other UTF-8 sequences are copied through unchanged.
std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // `continue` moves on to the next byte of the loop, while `break` leaves only the switch
        // and goes on to the control checks below.
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls.
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                           static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// Scalars are shown with their value, arrays and objects only by kind, which keeps messages short
// however large the value is.
std::string describe(const Value& value, NullText null_text) {
    switch (value.kind()) {
        case Kind::Null:
            return null_text == NullText::Unit ? "unit value" : "null";
        case Kind::Bool:
            return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::UInt:
            return fmt::format("integer `{}`", value.as_uint());
        case Kind::Int:
            return fmt::format("integer `{}`", value.as_int());
        case Kind::Float:
            return describe_float(value.as_float(), null_text);
        case Kind::String:
            return describe_string(value.as_string());
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return "map";  // not reached: every kind is listed
}

// ---- messages ------------------------------------------------------------------------------

std::string name_list(std::span<const std::string_view> names) {
    // One name stands alone, two are joined by "or", and three or more give "one of `a`, `b`,
    // `c`". The unknown-name messages handle an empty list themselves before calling this.
    switch (names.size()) {
        case 0:
            return "";
        case 1:
            return fmt::format("`{}`", names[0]);
        case 2:
            return fmt::format("`{}` or `{}`", names[0], names[1]);
        default:
            break;
    }
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
    }
    return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
    if (keys.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
    return fmt::format("unknown field `{}`, expected {}", key, name_list(keys));
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", name);
    return fmt::format("unknown variant `{}`, expected {}", name, name_list(names));
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

// A count of 1 takes the singular and everything else, zero included, the plural: "with 1
// element", "with 0 elements".
std::string with_elements(std::string_view record_text, std::size_t count) {
    return fmt::format("{} with {} element{}", record_text, count, count == 1 ? "" : "s");
}

std::string elements_in_sequence(std::size_t count) {
    return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

// ---- record reading ------------------------------------------------------------------------

std::vector<const Member*> last_value_members(const Object& object) {
    // Each key keeps the place of its first appearance but the value of its last: `{"a": 1, "b":
    // 2, "a": 3}` gives a with 3, then b with 2. The pointers refer into `object`, which must
    // outlive them.
    std::vector<const Member*> out;
    out.reserve(object.size());
    // Small objects, the usual case, are cheaper to search than to hash.
    constexpr std::size_t hash_from = 16;
    if (object.size() < hash_from) {
        // Quadratic, but with at most 15 members that is no more than 105 key comparisons.
        for (const Member& m : object) {
            bool repeated = false;
            // `kept` is a reference to the slot, so assigning to it replaces the earlier member
            // without moving it.
            for (const Member*& kept : out) {
                if (kept->key == m.key) {
                    kept = &m;
                    repeated = true;
                    break;
                }
            }
            if (!repeated) out.push_back(&m);
        }
        return out;
    }
    // Maps a key to its index in `out`. The keys are views of the object's own strings and are not
    // copied.
    std::unordered_map<std::string_view, std::size_t> place;
    place.reserve(object.size());
    for (const Member& m : object) {
        // `out.size()` is taken before the push, so it is the index the new member is about to
        // get. For a repeated key `try_emplace` leaves the stored index alone, and the slot there
        // is overwritten.
        const auto [it, added] = place.try_emplace(m.key, out.size());
        if (added) {
            out.push_back(&m);
        } else {
            out[it->second] = &m;
        }
    }
    return out;
}

namespace detail {
// The path starts out empty, and callers put their segments in front as the failure travels up.
ReadError wrong_record_kind(const Value& value, const RecordShape& shape) {
    return ReadError{
        invalid_type(describe(value, shape.rules.null_text), shape.text), {}, stop_offset(value)};
}
}  // namespace detail

// ---- leaf readers --------------------------------------------------------------------------

namespace {
// "Invalid type" is for a value of the wrong kind; `wrong_value` below is for the right kind with
// a value that does not fit.
std::unexpected<ReadError> wrong_type(const Value& value, std::string_view expected,
                                      NullText null_text) {
    return fail(invalid_type(describe(value, null_text), expected), stop_offset(value));
}
std::unexpected<ReadError> wrong_value(const Value& value, std::string_view expected,
                                       NullText null_text) {
    return fail(invalid_value(describe(value, null_text), expected), stop_offset(value));
}
}  // namespace

ReadResult<std::size_t> read_name(const Value& value, std::span<const std::string_view> names,
                                  NullText null_text) {
    // The one choice covers both nulls and floats in the messages; the other `Wording` fields keep
    // their defaults.
    return read_name(value, names, Wording{.null_text = null_text, .float_text = null_text});
}

ReadResult<std::string> read_string(const Value& value, NullText null_text) {
    if (!value.is_string()) return wrong_type(value, "a string", null_text);
    return value.as_string();
}

ReadResult<bool> read_bool(const Value& value, NullText null_text) {
    if (!value.is_bool()) return wrong_type(value, "a boolean", null_text);
    return value.as_bool();
}

// Any number kind is taken, so an integer literal can serve where a float is wanted.
ReadResult<double> read_f64(const Value& value, NullText null_text) {
    if (!value.is_number()) return wrong_type(value, "f64", null_text);
    return value.as_number();
}

// `max` narrows the range for smaller types. With 255, the integer 300 is an invalid value, and a
// float or a string is an invalid type.
ReadResult<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max,
                                        std::string_view type_text, NullText null_text) {
    if (value.kind() == Kind::UInt) {
        if (value.as_uint() > max) return wrong_value(value, type_text, null_text);
        return value.as_uint();
    }
    // Still an integer, so the complaint is about the value and not the type.
    if (value.kind() == Kind::Int) return wrong_value(value, type_text, null_text);
    return wrong_type(value, type_text, null_text);
}

ReadResult<std::int64_t> read_signed(const Value& value, std::string_view type_text,
                                     NullText null_text) {
    if (value.kind() == Kind::Int) return value.as_int();
    if (value.kind() == Kind::UInt) {
        // Compared as unsigned, so the cast below cannot change the value: 9223372036854775807
        // passes and 9223372036854775808 is refused as an invalid value.
        if (value.as_uint() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return wrong_value(value, type_text, null_text);
        }
        return static_cast<std::int64_t>(value.as_uint());
    }
    return wrong_type(value, type_text, null_text);
}

}  // namespace tl::json
