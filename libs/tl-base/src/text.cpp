/*
 * Converts numbers to and from text, and checks, decodes, classifies and encodes UTF-8. The number
 * parsers check the grammar first, leave the conversion to the standard library and return nullopt
 * for text they refuse. The Unicode functions walk a string by byte offset and share one decoder,
 * which does no checking of its own. Bytes that may be malformed therefore have to pass `is_utf8`
 * or `from_utf8_lossy` before they are decoded, trimmed or searched for hidden characters. Nothing
 * is kept between calls.
 */
#include "tl-base/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tl::text {

// ---- numbers -------------------------------------------------------------------------------

std::string shortest(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // The shortest scientific form gives the digits and the exponent; the layout is ours.
    char buf[64];
    // 1234.5 comes out as `1.2345e+03`, which the loop below reduces to the digits `12345`.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;  // 64 bytes always suffice for a double
    const char* p = buf;
    std::string out;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[24];
    int n = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    int exponent = 0;  // "e+05" or "e-07"
    // `p` stands on the `e`. `from_chars` refuses a plus sign, so the sign is skipped here and
    // applied afterwards.
    std::from_chars(p + 2, end, exponent);
    if (p[1] == '-') exponent = -exponent;
    // For 1234.5 the exponent 3 gives point 4 and, with five digits, zeros -1: one digit belongs
    // after the point.
    const int point = exponent + 1;  // digits before the decimal point
    const int zeros = point - n;

    // Whole numbers up to 16 digits are filled with zeros: 100 has the digit `1`, point 3 and two
    // zeros. 1e15 is still written out, while 1e16 has point 17 and becomes `1e16`.
    if (zeros >= 0 && point <= 16) {
        out.append(digits, n);
        out.append(zeros, '0');
        out.append(".0");
    } else if (point > 0 && point <= 16) {
        out.append(digits, point);
        out.push_back('.');
        out.append(digits + point, n - point);
    } else if (point > -5 && point <= 0) {
        // Small values stay plain down to 0.00001, whose point is -4; 0.000001 has point -5 and
        // becomes `1e-6`.
        out.append("0.");
        out.append(-point, '0');
        out.append(digits, n);
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits + 1, n - 1);
        }
        // The exponent has neither a plus sign nor padding, as in `1.5e300`.
        out.push_back('e');
        out.append(std::to_string(point - 1));
    }
    return out;
}

// An exact tie such as 0.125 with two decimals gives `0.12`.
std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // to_chars works from the exact binary value and breaks exact ties to even.
    char buf[400];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // The largest doubles take 309 digits before the point, so the buffer runs out only when many
    // decimals are asked for; the shortest form then stands in.
    if (ec != std::errc{}) return shortest(value);
    return std::string(buf, end);
}

namespace {

// Only `a` is folded, and only its ASCII letters, so `b` must be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Takes an optional sign, then inf, infinity or nan in any case, or a decimal number. Blanks are
// not skipped. The sign is removed first because `from_chars` refuses a plus, and is put back at
// the end, so `-0` gives negative zero.
std::optional<double> parse_f64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (equals_ignoring_case(text, "nan")) return std::nan("");

    // Validate the grammar ourselves: from_chars and strtod both accept more than we do.
    std::size_t i = 0;
    // Counts digits on both sides of the point, so `5.` and `.5` pass but a lone `.` does not.
    std::size_t mantissa_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        // An exponent mark needs at least one digit after it: `1e` and `1e+` are refused.
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `from_chars` leaves `value` untouched when out of range, so the text is converted again.
    // `strtod` needs a terminated string, which a view does not promise, hence the copy.
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives infinity and underflow zero, as strtod rounds them.
        std::string copy(text);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc{} || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    // Without this check a second sign could follow the plus; `+-1` and `-1` both stop here.
    if (text.empty() || !is_digit(text[0])) return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow and trailing characters are both refusals: 18446744073709551616 is one too large,
    // and `12a` leaves the `a` unread.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// A plus is stripped but a minus is left for `from_chars`, so that -9223372036854775808 can be
// read although its positive counterpart does not fit.
std::optional<std::int64_t> parse_i64(std::string_view text) {
    std::size_t first_digit = 0;
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
    } else if (!text.empty() && text[0] == '-') {
        first_digit = 1;
    }
    if (text.size() <= first_digit || !is_digit(text[first_digit])) return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// ---- Unicode -------------------------------------------------------------------------------

namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

constexpr CodeRange white_space_ranges[] = {
#include "white_space.inc"
};

}  // namespace

bool is_white_space(char32_t c) {
    // A dozen ranges: a scan is as fast as a search.
    for (const CodeRange& r : white_space_ranges) {
        // Stopping early relies on the ranges being in ascending order.
        if (c < r.first) return false;
        if (c <= r.last) return true;
    }
    return false;
}

namespace {

// Decodes one scalar of valid UTF-8 at `p`, returning its length.
std::size_t decode_at(std::string_view s, std::size_t p, char32_t& c) {
    // The lead byte alone decides the length, and continuation bytes are read without a bounds
    // check. For E2 82 AC the parts are 2, 2 and 0x2C, which combine to U+20AC.
    const auto b0 = static_cast<unsigned char>(s[p]);
    auto cont = [&](std::size_t k) { return static_cast<unsigned char>(s[p + k]) & 0x3Fu; };
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    if (b0 < 0xE0) {
        c = (char32_t(b0 & 0x1F) << 6) | cont(1);
        return 2;
    }
    if (b0 < 0xF0) {
        c = (char32_t(b0 & 0x0F) << 12) | (char32_t(cont(1)) << 6) | cont(2);
        return 3;
    }
    c = (char32_t(b0 & 0x07) << 18) | (char32_t(cont(1)) << 12) | (char32_t(cont(2)) << 6) |
        cont(3);
    return 4;
}

// Length of the well-formed sequence at `p`, or 0 with `valid_prefix` set to the length of the
// maximal subpart that could still have begun a well-formed sequence (at least 1).
std::size_t well_formed_length(std::string_view s, std::size_t p, std::size_t& valid_prefix) {
    const auto b0 = static_cast<unsigned char>(s[p]);
    valid_prefix = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    // These bounds apply to the first continuation byte only. They are narrowed after E0 and F0 to
    // refuse overlong forms, after ED to refuse surrogates, and after F4 to stay within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (p + k >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[p + k]);
        if (b < lo || b > hi) return 0;
        // Later continuation bytes have the full range again. For E2 82 followed by `A` the result
        // is 0 with `valid_prefix` 2.
        lo = 0x80;
        hi = 0xBF;
        valid_prefix = k + 1;
    }
    return need;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    std::size_t p = 0;
    while (p < bytes.size()) {
        if (static_cast<unsigned char>(bytes[p]) < 0x80) {
            ++p;
            continue;
        }
        std::size_t prefix;
        const std::size_t n = well_formed_length(bytes, p, prefix);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string from_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t p = 0;
    while (p < bytes.size()) {
        std::size_t prefix;
        const std::size_t n = well_formed_length(bytes, p, prefix);
        if (n == 0) {
            // One U+FFFD stands for each maximal broken part, so E2 82 41 gives a single one and
            // then `A`. `prefix` is at least 1, so the loop always advances.
            out.append("\xEF\xBF\xBD");
            p += prefix;
        } else {
            out.append(bytes.substr(p, n));
            p += n;
        }
    }
    return out;
}

std::size_t count_scalars(std::string_view text) {
    std::size_t count = 0;
    // Counts the bytes that are not continuation bytes, which for valid UTF-8 is one per scalar:
    // C3 A9 counts once.
    for (char ch : text) count += (static_cast<unsigned char>(ch) & 0xC0u) != 0x80u;
    return count;
}

std::u32string scalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t p = 0; p < text.size();) {
        char32_t c;
        p += decode_at(text, p, c);
        out.push_back(c);
    }
    return out;
}

// Tab and line breaks count as controls here, along with DEL, the C1 range and the marks that
// change text direction.
bool is_hidden_character(char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool direction = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                           (c >= 0x2066 && c <= 0x2069);
    return control || direction;
}

bool holds_hidden_character(std::string_view text) {
    for (std::size_t p = 0; p < text.size();) {
        char32_t c;
        p += decode_at(text, p, c);
        if (is_hidden_character(c)) return true;
    }
    return false;
}

// Each hidden character gets its own copy of `with`; a run is not merged.
std::string replace_hidden_characters(std::string_view text, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t p = 0; p < text.size();) {
        char32_t c;
        const std::size_t n = decode_at(text, p, c);
        if (is_hidden_character(c))
            out += with;
        else
            out.append(text.substr(p, n));
        p += n;
    }
    return out;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c;
        const std::size_t n = decode_at(text, begin, c);
        if (!is_white_space(c)) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte of the last scalar, never past
        // `begin`.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
            --start;
        }
        char32_t c;
        decode_at(text, start, c);
        if (!is_white_space(c)) break;
        end = start;
    }
    // The result is a view into the same storage as `text`.
    return text.substr(begin, end - begin);
}

// `c` must be a scalar value; surrogates and values above U+10FFFF are not checked for. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace tl::text
