#include "number.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <system_error>

namespace tl::formats::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_word[i]) return false;
    return true;
}

// Whether `text` is digits with an optional point and at least one digit, then an optional
// exponent. from_chars would also take "nan(12)", "infinity" and a hexadecimal-looking prefix in
// some forms, and stop early on trailing text, so the grammar is decided here.
bool is_decimal(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

// The common short decimal without an exponent ("12.5", "-0.30000001"), exactly as
// from_chars would round it. A whole mantissa up to 2^53 and a power of ten up to 10^22 are
// exact doubles, so their one division is the correctly rounded double; rounding that to a
// float is then exact too unless the double sits on (or one step beside) the midpoint of two
// floats, where the slow reading decides. Anything longer is left to from_chars.
std::optional<float> short_decimal(std::string_view text) {
    constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t mantissa = 0;
    std::size_t fraction = 0;
    bool point = false;
    for (const char c : text) {
        if (c == '.') {
            point = true;
            continue;
        }
        if (!is_digit(c)) return std::nullopt;
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        if (mantissa > (std::uint64_t{1} << 53)) return std::nullopt;
        fraction += point;
        if (fraction > 22) return std::nullopt;
    }
    const double wide = static_cast<double>(mantissa) / powers[fraction];
    std::uint64_t bits;
    std::memcpy(&bits, &wide, sizeof bits);
    // The 29 bits a float drops; a float midpoint has exactly the top one of them set.
    const std::uint64_t dropped = bits & ((std::uint64_t{1} << 29) - 1);
    const std::uint64_t midpoint = std::uint64_t{1} << 28;
    if (mantissa != 0 && dropped + 1 >= midpoint && dropped <= midpoint + 1) return std::nullopt;
    return static_cast<float>(wide);
}

}  // namespace

std::optional<float> parse_f32(std::string_view word) {
    bool negative = false;
    std::string_view body = word;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return negative ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<float>::quiet_NaN();
    if (!is_decimal(body)) return std::nullopt;
    if (const auto quick = short_decimal(body)) return negative ? -*quick : *quick;

    float value = 0.0f;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // The value is left unchanged on a range error; the double reading tells overflow from
        // underflow, and gives the denormal when there is one.
        double wide = 0.0;
        auto [wide_end, wide_ec] = std::from_chars(body.data(), body.data() + body.size(), wide);
        (void)wide_end;
        if (wide_ec == std::errc::result_out_of_range) {
            // Out of the double range too: a large exponent is overflow, else underflow.
            const auto e = body.find_first_of("eE");
            const bool big = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] != '-';
            value = big ? std::numeric_limits<float>::infinity() : 0.0f;
        } else if (std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max())) {
            value = std::numeric_limits<float>::infinity();
        } else {
            value = static_cast<float>(wide);
        }
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> parse_i64(std::string_view word) {
    std::string_view body = word;
    bool plus = false;
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        plus = true;
    }
    if (body.empty()) return std::nullopt;
    const std::size_t first_digit = (!plus && body.front() == '-') ? 1 : 0;
    if (first_digit == body.size()) return std::nullopt;
    for (std::size_t i = first_digit; i < body.size(); ++i)
        if (!is_digit(body[i])) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return value;
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace tl::formats::detail
