// Number formatting and parsing, and the Unicode text helpers the readers and messages share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl::text {

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- numbers -------------------------------------------------------------------------------

// Shortest text that reads back to the same double, always with a fraction or an exponent:
// 2.0, 0.1, 1e21, 1.5e-7, -0.0; "NaN", "inf", "-inf" for the non-finite values.
std::string shortest(double value);
// Exactly `decimals` digits after the point, from the exact binary value, ties to even:
// fixed(0.125, 2) is "0.12", fixed(2.5, 0) is "2".
std::string fixed(double value, int decimals);

// A decimal float: optional sign, digits with an optional point and fraction, optional
// exponent; also "inf", "infinity" and "nan" in any case. No white space. Rounds to nearest.
std::optional<double> parse_f64(std::string_view text);
// A decimal integer: an optional "+" (or "-" for the signed form) and at least one digit, in
// range, no white space.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);

// ---- Unicode -------------------------------------------------------------------------------

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t c);
// `text` without leading and trailing White_Space characters (text must be UTF-8).
std::string_view trim(std::string_view text);
// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view text);
// The scalar values of valid UTF-8 text, in order.
std::u32string scalars(std::string_view text);
// Whether `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);
// The default full lower-case mapping of valid UTF-8 text, code point by code point, without
// context or language (U+0130 becomes "i" and U+0307; a capital sigma always becomes U+03C3).
// Two texts are equal without regard to case when their lower-case forms are.
std::string lower_case(std::string_view text);
// The same for one scalar value: its mapping's code points (one to three), in order.
std::u32string lower_case(char32_t c);
// `bytes` as UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
std::string from_utf8_lossy(std::string_view bytes);
// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t c);

// ---- characters that do not show ------------------------------------------------------------

// Whether a scalar value is a control character (U+0000 to U+001F, U+007F to U+009F) or a
// text-direction control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069): what
// shows a text other than it is kept, breaks a line or ends a C string.
bool is_hidden_character(char32_t c);
// Whether valid UTF-8 `text` holds one.
bool holds_hidden_character(std::string_view text);
// Valid UTF-8 `text` with each hidden character replaced by `with` (which may be empty). The one
// rule for a text that becomes a file name, an archive entry or a line of a line-based format.
std::string replace_hidden_characters(std::string_view text, std::string_view with);

}  // namespace tl::text
