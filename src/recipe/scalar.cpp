// Resolving a Scalar to one checked double, and the named value checks built on it.
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "recipe/scalar.hpp"

namespace quillmere::recipe {
namespace {

// std::unexpected converts to an std::expected of any value type with a string error, so one
// helper serves functions that return a double as well as the one that returns a std::uint8_t.
std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// A measured value within [low, high]{unit}, else the range message.
std::expected<double, std::string> in_range(std::expected<double, std::string> value,
                                            std::string_view label, double low, double high,
                                            std::string_view unit) {
    // A failure from the earlier resolving step goes through unchanged, so its own message is
    // reported and not a range message.
    if (!value) return value;
    // Both ends are allowed. NaN would compare false twice and get through, so the value has to
    // come from eval_expression, which has already refused it.
    if (*value < low || *value > high) {
        return fail(fmt::format("{} must be between {} and {}{}", label, number_text(low),
                                number_text(high), unit));
    }
    return value;
}

}  // namespace

std::string number_text(double value) {
    // NaN and the infinities have no digits or exponent to take apart, so they must leave before
    // the search for the 'e' below.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The fewest significant digits that read back, laid out without an exponent: the digits
    // of 1.7976931348623157e308 followed by zeros, not the exact binary value.
    char buf[32];
    // Scientific form has one digit before the point and an 'e' before the exponent, which the
    // split below relies on: 1234.5 is written as 1.2345e+03. The longest double takes 24
    // characters, so the buffer has room to spare.
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc{}) return fmt::format("{}", value);
    const std::string_view text(buf, end);
    const std::size_t e = text.find('e');
    std::string digits;
    std::size_t at = 0;
    const bool negative = text[0] == '-';
    if (negative) ++at;
    for (; at < e; ++at) {
        if (text[at] != '.') digits += text[at];
    }
    int exponent = 0;
    // std::from_chars accepts a minus sign but not a plus, so the plus is skipped and the minus
    // kept: "e+03" reads as 3 and "e-05" as -5.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    // digits d0 d1 ... with the point after d0, moved by the exponent.
    const long point = 1L + exponent;
    std::string out = negative ? "-" : "";
    // Below one: 0.00025 is 2.5e-04, so the digits are "25" and point is -3, which gives "0.",
    // three zeros and "25".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // A whole number: 1200 is 1.2e+03, so the digits are "12" and point is 4, and two zeros
        // are added. Zero has the digit "0" and point 1, and stays "0".
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // The point falls inside the digits: 12.5 is 1.25e+01, so "125" is split after two digits.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

namespace {

// The value before its range is checked.
std::expected<double, std::string> resolve(const ParamValues& params, const Scalar& scalar,
                                           std::string_view label) {
    if (const double* number = std::get_if<double>(&scalar.value)) return *number;
    if (const auto* ref = std::get_if<ParamRef>(&scalar.value)) {
        const auto found = params.find(ref->param);
        if (found == params.end()) {
            return fail(fmt::format("{}: unknown dimension `{}`", label, ref->param));
        }
        // The scale is applied before the offset: a dimension of 10 with scale 0.5 and offset 2
        // gives 7. The product may be huge or not finite here; eval_expression checks that
        // afterwards.
        return found->second * ref->scale + ref->offset;
    }
    // With the number and the reference ruled out, std::get expects an expression and would throw
    // for another alternative, so a new kind of Scalar needs its own branch above.
    const auto& text = std::get<Scalar::Expression>(scalar.value).text;
    auto result = evaluate(params, text);
    if (!result) return fail(fmt::format("{}: {}", label, result.error()));
    return *result;
}

}  // namespace

std::expected<double, std::string> eval_expression(const ParamValues& params, const Scalar& scalar,
                                                   std::string_view label) {
    auto value = resolve(params, scalar, label);
    if (!value) return value;
    // NaN compares false with the limit, so it needs the separate finiteness test. A magnitude
    // equal to the limit passes.
    if (!std::isfinite(*value) || std::fabs(*value) > max_magnitude) {
        return fail(
            fmt::format("{} evaluates to {}, outside ±10000 mm", label, number_text(*value)));
    }
    return value;
}

std::expected<double, std::string> eval_whole(const ParamValues& params, const Scalar& scalar,
                                              std::string_view label, double low, double high) {
    // A count is a resolved value first: beyond ±10000, or not finite, it gets that sentence
    // before its own range is looked at.
    auto value = eval_expression(params, scalar, label);
    if (!value) return value;
    // Rounding comes before the range check, and halves go away from zero: with a low of 1, 0.5
    // becomes 1 and passes, while 0.4 becomes 0 and is refused.
    const double rounded = std::round(*value);
    if (!(rounded >= low && rounded <= high)) {
        return fail(fmt::format("{} must be between {} and {}", label, number_text(low), number_text(high)));
    }
    return rounded;
}

std::expected<std::array<double, 2>, std::string> eval_pair(const ParamValues& params,
                                                            const Vec2& pair,
                                                            std::string_view label) {
    std::array<double, 2> out{};
    // Components are resolved in order and the first failure ends the loop. Both share one label,
    // so the message does not tell which component failed.
    for (std::size_t i = 0; i < 2; ++i) {
        auto v = eval_expression(params, pair[i], label);
        if (!v) return std::unexpected(std::move(v.error()));
        out[i] = *v;
    }
    return out;
}

std::expected<std::array<double, 2>, std::string> eval_size_pair(const ParamValues& params,
                                                                 const Vec2& pair) {
    return eval_pair(params, pair, "size");
}

std::expected<std::array<double, 3>, std::string> eval_triple(const ParamValues& params,
                                                              const Vec3& triple,
                                                              std::string_view label) {
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = eval_expression(params, triple[i], label);
        if (!v) return std::unexpected(std::move(v.error()));
        out[i] = *v;
    }
    return out;
}

std::expected<std::optional<double>, std::string> eval_optional(const ParamValues& params,
                                                                const std::optional<Scalar>& scalar,
                                                                std::string_view label) {
    // An absent scalar is a success that holds no value, which callers must tell apart from an
    // error.
    if (!scalar) return std::nullopt;
    auto v = eval_expression(params, *scalar, label);
    if (!v) return std::unexpected(std::move(v.error()));
    return *v;
}

std::expected<double, std::string> eval_clearance(const ParamValues& params, const Scalar& s) {
    // The general limit is applied before the narrow one: 20000 gets the "evaluates to" sentence,
    // while 1.5 gets "clearance must be between 0 and 1 mm".
    return in_range(eval_expression(params, s, "clearance"), "clearance", 0, 1, " mm");
}

std::expected<double, std::string> eval_helix(const ParamValues& params, const Scalar& s) {
    return in_range(eval_expression(params, s, "helix"), "helix", -45, 45, " degrees");
}

std::expected<double, std::string> eval_pressure(const ParamValues& params, const Scalar& s) {
    return in_range(eval_expression(params, s, "pressure"), "pressure", 14.5, 30, " degrees");
}

std::expected<double, std::string> eval_turns(const ParamValues& params, const Scalar& s) {
    // Turns are not rounded, unlike the counts below, so 2.5 stays 2.5.
    return in_range(eval_expression(params, s, "turns"), "turns", 1, 100, "");
}

std::expected<std::uint32_t, std::string> eval_count(const ParamValues& params, const Scalar& s,
                                                     std::string_view label, std::uint32_t low,
                                                     std::uint32_t high) {
    auto v = eval_whole(params, s, label, low, high);
    if (!v) return std::unexpected(std::move(v.error()));
    // The cast cannot overflow or lose a fraction: eval_whole returns a rounded value between two
    // bounds that are themselves std::uint32_t.
    return static_cast<std::uint32_t>(*v);
}

std::expected<std::uint32_t, std::string> eval_starts(const ParamValues& params, const Scalar& s) {
    // The limits hold for the rounded value, so 8.4 is taken as 8 and 8.5 is refused as 9.
    return eval_count(params, s, "starts", 1, 8);
}

std::expected<std::uint32_t, std::string> eval_grid_count(const ParamValues& params,
                                                          const Scalar& s) {
    return eval_count(params, s, "grid count", 1, 50);
}

std::expected<std::uint32_t, std::string> eval_polygon_count(const ParamValues& params,
                                                             const Scalar& s,
                                                             std::string_view label) {
    return eval_count(params, s, label, 3, 64);
}

std::expected<std::uint8_t, std::string> check_subdivision(std::optional<std::uint8_t> level) {
    // An absent level means 0. The type is unsigned, so only the upper limit needs a check.
    if (!level) return std::uint8_t{0};
    if (*level > 2) return fail("subdivision must be 0, 1 or 2");
    return *level;
}

}  // namespace quillmere::recipe
