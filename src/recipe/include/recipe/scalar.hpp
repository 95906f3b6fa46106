// Resolving the numbers of a recipe: a plain number, an expression over the design's
// dimensions, or a reference to one dimension, each turned into one checked double.
//
// Every resolved value is finite and within -10000 to 10000 inclusive, whatever its form; a
// value outside that fails with "{label} evaluates to {value}, outside ±10000 mm". The label
// names the field ("height", "pattern step") and starts every message of a resolution.
//
// Expressions are at most 240 bytes. That bound also caps the parser's recursion (every level
// takes at least one token), so no expression can exhaust the stack; NaN, infinities and
// division by zero come back as messages, never as traps.
//
// All operations are pure and reentrant; the parameter values are only read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "recipe/records.hpp"

namespace quillmere::recipe {

// ---- parameter values ----------------------------------------------------------------------

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The current value of every parameter by its exact, case-sensitive id.
using ParamValues = std::unordered_map<std::string, double, TextHash, std::equal_to<>>;

// ---- numbers in messages -------------------------------------------------------------------

// The shortest decimal text that reads back as the same double, never with an exponent, whole
// numbers without a point: 10000, 14.5, -45, 0.30000000000000004, 0.0000001; "NaN", "inf",
// "-inf" for values that are not finite.
std::string number_text(double value);

// ---- the expression language ---------------------------------------------------------------

// The longest expression text, in bytes, that is read at all.
inline constexpr std::size_t max_expression_bytes = 240;
// Resolved values lie within ±max_magnitude.
inline constexpr double max_magnitude = 10000;

// One lexical item: a number, a name, or one of the operator characters "+-*/^(),%".
struct Token {
    enum class Kind : std::uint8_t { Number, Name, Operator };
    Kind kind;
    double number = 0;
    std::string_view name;  // into the expression text
    char op = 0;
};

// Splits an expression into tokens, or fails with "bad number `{text}`" or
// "unexpected `{character}` in `{expression}`" (without a label).
std::expected<std::vector<Token>, std::string> tokenize(std::string_view expression);

// The state of one evaluation: the tokens, the position of the next one, the parameters.
struct ExprParser {
    std::span<const Token> tokens;
    std::size_t next = 0;
    const ParamValues& params;
};

// The grammar's three levels, each reading from the parser's position and advancing it; the
// messages carry no label. sum: products joined by + and -; product: powers joined by *, / and
// %; power: a signed operand with an optional right-associative ^ exponent, where a leading
// minus negates the whole power (-2^2 is -4).
std::expected<double, std::string> parse_sum(ExprParser& parser);
std::expected<double, std::string> parse_product(ExprParser& parser);
std::expected<double, std::string> parse_power(ExprParser& parser);

// A built-in function on already evaluated arguments (at least one): min, max, abs, sqrt, sin,
// cos, tan, atan2, round, floor, ceil, clamp; angles in degrees. "unknown function `{name}`"
// for any other name, "{name}() takes {n} argument(s)" for a wrong count.
std::expected<double, std::string> call_function(std::string_view name,
                                                 std::span<const double> args);
// The arity check shared by the one-argument functions.
[[nodiscard]] std::expected<void, std::string> expect_one_argument(std::string_view name,
                                                                   std::size_t count);

// An expression's value before the range check: at most 240 bytes, split into tokens whole
// before it is parsed, every token used. Messages carry no label.
std::expected<double, std::string> evaluate(const ParamValues& params, std::string_view expression);

// ---- resolving scalars ---------------------------------------------------------------------

// One Scalar as a checked double under `label`.
std::expected<double, std::string> eval_expression(const ParamValues& params, const Scalar& scalar,
                                                   std::string_view label);
// One Scalar as a whole number under `label`: rounded (halves away from zero) and within
// [low, high], else "{label} must be between {low} and {high}". Resolved as eval_expression
// first, so a value that is not finite or beyond ±10000 gets its "evaluates to" sentence.
std::expected<double, std::string> eval_whole(const ParamValues& params, const Scalar& scalar,
                                              std::string_view label, double low, double high);

// Two or three Scalars under one label, in order; the first failure stops the rest.
std::expected<std::array<double, 2>, std::string> eval_pair(const ParamValues& params,
                                                            const Vec2& pair,
                                                            std::string_view label);
std::expected<std::array<double, 2>, std::string> eval_size_pair(const ParamValues& params,
                                                                 const Vec2& pair);
std::expected<std::array<double, 3>, std::string> eval_triple(const ParamValues& params,
                                                              const Vec3& triple,
                                                              std::string_view label);
// Absent stays absent; otherwise as eval_expression.
std::expected<std::optional<double>, std::string> eval_optional(const ParamValues& params,
                                                                const std::optional<Scalar>& scalar,
                                                                std::string_view label);

// ---- named value checks --------------------------------------------------------------------
// Each resolves under its own label, then checks its inclusive range: "{label} must be between
// {low} and {high}{unit}". Counts are rounded to the nearest whole number, halves away from
// zero, before the check, and that rounded count is returned.

// clearance, 0 to 1 mm.
std::expected<double, std::string> eval_clearance(const ParamValues& params, const Scalar& s);
// helix, -45 to 45 degrees.
std::expected<double, std::string> eval_helix(const ParamValues& params, const Scalar& s);
// pressure, 14.5 to 30 degrees.
std::expected<double, std::string> eval_pressure(const ParamValues& params, const Scalar& s);
// turns, 1 to 100, not rounded.
std::expected<double, std::string> eval_turns(const ParamValues& params, const Scalar& s);
// starts, a count of 1 to 8.
std::expected<std::uint32_t, std::string> eval_starts(const ParamValues& params, const Scalar& s);
// grid count, a count of 1 to 50.
std::expected<std::uint32_t, std::string> eval_grid_count(const ParamValues& params,
                                                          const Scalar& s);
// A count of 3 to 64 under the caller's label ("sides", "points").
std::expected<std::uint32_t, std::string> eval_polygon_count(const ParamValues& params,
                                                             const Scalar& s,
                                                             std::string_view label);
// A subdivision level: 0 when absent, else 0, 1 or 2 ("subdivision must be 0, 1 or 2").
std::expected<std::uint8_t, std::string> check_subdivision(std::optional<std::uint8_t> level);

// A whole count resolved under `label`, rounded, within [low, high], else
// "{label} must be between {low} and {high}". The shared form of the counts above.
std::expected<std::uint32_t, std::string> eval_count(const ParamValues& params, const Scalar& s,
                                                     std::string_view label, std::uint32_t low,
                                                     std::uint32_t high);

}  // namespace quillmere::recipe
