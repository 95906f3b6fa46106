// Number words of the text formats, read with std::from_chars after our own grammar check.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tl::formats::detail {

// An optional sign, digits with an optional point and at least one digit, an optional exponent
// (e or E, optional sign, digits); or inf, infinity, nan in any case, with an optional sign. The
// whole word must match. Rounded to the nearest f32; beyond the f32 range the result is an
// infinity of the word's sign (which the coordinate checks refuse), below it 0 or a denormal.
std::optional<float> parse_f32(std::string_view word);

// An optional + or - and one or more decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view word);

// Space, tab, line feed, form feed, carriage return: the formats' ASCII white space (no
// vertical tab).
constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim_ascii(std::string_view text);

}  // namespace tl::formats::detail
