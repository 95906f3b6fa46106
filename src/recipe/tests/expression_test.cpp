// Recipe numbers: the expression language's precedence, associativity, functions and messages,
// parameter references, the range check and the named value checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <variant>

#include "edges.hpp"
#include "recipe/scalar.hpp"

namespace quillmere::recipe {
namespace {

// What a resolution gives: a value or a message.
using Outcome = std::variant<double, std::string>;

// One row of the table: the text to evaluate and either its exact value or the complete message.
struct ExprCase {
    std::string expression;
    Outcome expected;
};
// GoogleTest finds this through argument-dependent lookup and uses it to show the row when a test
// fails, so it has to stay in the namespace of ExprCase.
void PrintTo(const ExprCase& c, std::ostream* os) {
    *os << "`" << c.expression << "`";
}

// Only wraps the text; nothing is parsed until a resolver is called, so broken texts can be built
// as well.
Scalar expr(std::string text) {
    return Scalar{Scalar::Expression{std::move(text)}};
}

// Turns the expected into the variant the tables use, so that one comparison serves both values
// and messages.
Outcome outcome(const std::expected<double, std::string>& r) {
    if (r) return *r;
    return r.error();
}

// The wanted side decides which alternative got must hold. If it holds the other, the ASSERT
// prints that one; the std::get after << runs only on failure, when that alternative is certain to
// be there. Values are compared exactly, without a tolerance. An ASSERT leaves only this function,
// not the calling test.
void expect_outcome(const Outcome& got, const Outcome& want) {
    if (const double* w = std::get_if<double>(&want)) {
        ASSERT_TRUE(std::holds_alternative<double>(got)) << std::get<std::string>(got);
        EXPECT_EQ(std::get<double>(got), *w);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << std::get<double>(got);
        EXPECT_EQ(std::get<std::string>(got), std::get<std::string>(want));
    }
}

// pi is given as 99 to show that the constant wins: the row for "pi" expects 3.14159 and so on.
// The negative x_2 also has a digit and an underscore in its name.
const ParamValues params{{"w", 10}, {"wall", 2}, {"pi", 99}, {"x_2", -3}};

class Expressions : public ::testing::TestWithParam<ExprCase> {};

// The rows fix the order in which faults are found. The text is split into tokens first, so "1/0
// #" reports the # and not the division. Arguments are evaluated before the function is looked at,
// so "foo(1/0)" reports the division and not foo. The range applies to the final result only, so
// "min((-1)^0.5, 2)" is 2 although a NaN occurs on the way.
TEST_P(Expressions, ResolveAsTheLanguageSays) {
    const ExprCase& c = GetParam();
    expect_outcome(outcome(eval_expression(params, expr(c.expression), "height")), c.expected);
}

using namespace std::string_literals;

// Powers group from the right and bind tighter than a sign: "2^3^2" is 2^9 = 512 and "-2^2" is
// -(4). * and % share a level from the left: "2 * 7 % 4" is 14 % 4 = 2. min and max skip NaN, so a
// lone NaN leaves min at inf and max at -inf. clamp takes its bounds in either order: "clamp(-3,
// 10, 0)" is 0. A stray number is quoted by value, not as typed: "2.50" appears as 2.5. The prefix
// names the suite Table/Expressions, apart from the plain Expressions tests.
INSTANTIATE_TEST_SUITE_P(
    Table, Expressions,
    ::testing::Values(
        // precedence and associativity
        ExprCase{"2^3^2", 512.0}, ExprCase{"-2^2", -4.0}, ExprCase{"2^-1", 0.5},
        ExprCase{"2--3", 5.0}, ExprCase{"+ + 3", 3.0}, ExprCase{"2 * -3", -6.0},
        ExprCase{"1 - 2 - 3", -4.0}, ExprCase{"12 / 3 / 2", 2.0}, ExprCase{"2 + 3 * 4", 14.0},
        ExprCase{"(2 + 3) * 4", 20.0}, ExprCase{"-(2)^2", -4.0}, ExprCase{"(-2)^2", 4.0},
        ExprCase{"2^2^-1", std::sqrt(2.0)}, ExprCase{"-+-3", 3.0}, ExprCase{"2*3^2", 18.0},
        ExprCase{"w - 2*wall", 6.0}, ExprCase{"x_2 * w", -30.0},
        // the remainder follows the left operand's sign
        ExprCase{"7 % 3", 1.0}, ExprCase{"-7 % 3", -1.0}, ExprCase{"7 % -3", 1.0},
        ExprCase{"7.5 % 2", 1.5}, ExprCase{"2 * 7 % 4", 2.0},
        ExprCase{"1/0", "height: division by zero"s},
        ExprCase{"5 % 0", "height: division by zero"s},
        ExprCase{"1/(2-2)", "height: division by zero"s},
        ExprCase{"1/-0", "height: division by zero"s}, ExprCase{"0/0.5", 0.0},
        // functions, angles in degrees
        ExprCase{"sqrt(-1)", "height: sqrt of a negative number"s},
        ExprCase{"(-8)^(1/3)", "height evaluates to NaN, outside ±10000 mm"s},
        ExprCase{"min(3, 1, 2)", 1.0}, ExprCase{"max(4)", 4.0}, ExprCase{"clamp(15, 0, 10)", 10.0},
        ExprCase{"clamp(5, 10, 0)", 5.0}, ExprCase{"clamp(-3, 10, 0)", 0.0},
        ExprCase{"atan2(1, 1)", 45.0}, ExprCase{"sin(90)", 1.0}, ExprCase{"round(2.5)", 3.0},
        ExprCase{"round(-2.5)", -3.0}, ExprCase{"floor(-2.5)", -3.0}, ExprCase{"ceil(2.1)", 3.0},
        ExprCase{"abs(-4)", 4.0},
        ExprCase{"max(3, bore + 1.2)", "height: unknown dimension `bore`"s},
        ExprCase{"min((-1)^0.5, 2)", 2.0},
        ExprCase{"min((-1)^0.5)", "height evaluates to inf, outside ±10000 mm"s},
        ExprCase{"max((-1)^0.5)", "height evaluates to -inf, outside ±10000 mm"s},
        ExprCase{"clamp(3, (-1)^0.5, 2)", 2.0},
        ExprCase{"clamp(3, (-1)^0.5, (-1)^0.5)", "height evaluates to NaN, outside ±10000 mm"s},
        ExprCase{"sqrt(4)^2", 4.0}, ExprCase{"-sqrt(4)^2", -4.0},
        // names
        ExprCase{"pi", 3.141592653589793}, ExprCase{"PI", "height: unknown dimension `PI`"s},
        ExprCase{"sqrt", "height: unknown dimension `sqrt`"s},
        ExprCase{"foo(1)", "height: unknown function `foo`"s},
        ExprCase{"pi(2)", "height: unknown function `pi`"s}, ExprCase{"max (1, 2)", 2.0},
        // arity, checked after the arguments
        ExprCase{"sqrt(1, 2)", "height: sqrt() takes 1 argument(s)"s},
        ExprCase{"atan2(1)", "height: atan2() takes 2 argument(s)"s},
        ExprCase{"clamp(1, 2)", "height: clamp() takes 3 argument(s)"s},
        ExprCase{"foo(1/0)", "height: division by zero"s},
        ExprCase{"sqrt(1, 1/0)", "height: division by zero"s},
        ExprCase{"foo(1, 2", "height: missing `)` after foo("s},
        // incomplete and unbalanced
        ExprCase{"", "height: incomplete expression"s},
        ExprCase{"   ", "height: incomplete expression"s},
        ExprCase{"2+", "height: incomplete expression"s},
        ExprCase{"(", "height: incomplete expression"s},
        ExprCase{"+", "height: incomplete expression"s}, ExprCase{"(1+2", "height: missing `)`"s},
        ExprCase{"max(1, 2", "height: missing `)` after max("s},
        ExprCase{"max(1 2)", "height: missing `)` after max("s},
        ExprCase{"max(1,)", "height: unexpected `)`"s},
        ExprCase{"max()", "height: unexpected `)`"s},
        ExprCase{"2)", "height: unexpected `)` in `2)`"s},
        ExprCase{"*2", "height: unexpected `*`"s}, ExprCase{"2^^3", "height: unexpected `^`"s},
        ExprCase{"2 ,3", "height: unexpected `,` in `2 ,3`"s},
        // juxtaposition and numbers
        ExprCase{"2x", "height: unexpected `x` in `2x`"s},
        ExprCase{"1 2.50", "height: unexpected `2.5` in `1 2.50`"s},
        ExprCase{"2e", "height: unexpected `e` in `2e`"s},
        ExprCase{"2e+", "height: unexpected `e` in `2e+`"s}, ExprCase{"1e3", 1000.0},
        ExprCase{".5", 0.5}, ExprCase{"5.", 5.0}, ExprCase{"1E-2", 0.01},
        ExprCase{"2(3)", "height: unexpected `(` in `2(3)`"s},
        ExprCase{"1 1e21", "height: unexpected `1000000000000000000000` in `1 1e21`"s},
        ExprCase{"1.2.3", "height: bad number `1.2.3`"s},
        ExprCase{"5..", "height: bad number `5..`"s},
        ExprCase{"..5", "height: unexpected `.` in `..5`"s},
        ExprCase{"a#b", "height: unexpected `#` in `a#b`"s},
        ExprCase{"2 × 3", "height: unexpected `×` in `2 × 3`"s},
        ExprCase{"wé", "height: unexpected `é` in `wé`"s},
        ExprCase{"1/0 #", "height: unexpected `#` in `1/0 #`"s},
        ExprCase{"1.2.3 #", "height: bad number `1.2.3`"s},
        // every Unicode white space separates tokens
        ExprCase{"\t1\u00A0+\u20032\u3000\n", 3.0},
        // the range check
        ExprCase{"10000", 10000.0}, ExprCase{"-10000", -10000.0},
        ExprCase{"10000.5", "height evaluates to 10000.5, outside ±10000 mm"s},
        ExprCase{"1e400", "height evaluates to inf, outside ±10000 mm"s},
        ExprCase{"1e400 - 1e400", "height evaluates to NaN, outside ±10000 mm"s},
        ExprCase{"0^-1", "height evaluates to inf, outside ±10000 mm"s},
        ExprCase{"-1e5", "height evaluates to -100000, outside ±10000 mm"s},
        ExprCase{"0.1+0.2+10000", "height evaluates to 10000.3, outside ±10000 mm"s},
        // far beyond the range, the shortest digits are still written out in full
        ExprCase{"999999999999999", "height evaluates to 999999999999999, outside ±10000 mm"s},
        ExprCase{"1e15", "height evaluates to 1000000000000000, outside ±10000 mm"s},
        ExprCase{"1e20", "height evaluates to 100000000000000000000, outside ±10000 mm"s},
        ExprCase{"-1.7976931348623157e308",
                 "height evaluates to -17976931348623157" + std::string(292, '0') + ", outside ±10000 mm"},
        ExprCase{"1e308", "height evaluates to 1" + std::string(308, '0') + ", outside ±10000 mm"},
        ExprCase{"1e-400", 0.0}, ExprCase{"0.1+0.2", 0.30000000000000004}));

// A count is resolved like every other value before its own range is tested: beyond ±10000,
// or not a number, it gets the "evaluates to" sentence; within, its range sentence.
TEST(Expressions, CountsAreResolvedValuesBeforeTheirRange) {
    using Resolver = std::function<std::expected<double, std::string>(const Scalar&)>;
    // The count functions give different success types; this brings them to the one type Resolver
    // returns and passes the message on unchanged.
    const auto as_double = [](auto r) -> std::expected<double, std::string> {
        if (!r) return std::unexpected(r.error());
        return static_cast<double>(*r);
    };
    // The pattern count takes its label and bounds from the caller, while the grid count below has
    // both built in.
    const Resolver pattern = [&](const Scalar& s) { return as_double(eval_count(params, s, "pattern count", 1, 100)); };
    const Resolver grid = [&](const Scalar& s) { return as_double(eval_grid_count(params, s)); };
    const Resolver sides = [&](const Scalar& s) { return as_double(eval_polygon_count(params, s, "sides")); };
    // The success value here is itself an optional. An empty one becomes 0, which lies outside 8
    // to 256 and so cannot pass for a real count.
    const Resolver segments = [&](const Scalar& s) -> std::expected<double, std::string> {
        auto r = eval_segments(params, s);
        if (!r) return std::unexpected(r.error());
        return r->value_or(0);
    };
    // eval_whole needs no as_double, since its result already fits the Resolver type.
    const Resolver arc = [&](const Scalar& s) { return eval_whole(params, s, "arc segments", 1, 128); };
    // The rows show three steps in order. First the limit of ±10000 is tested on the unrounded
    // value: 10000.4 fails there, though it would round to 10000. Then the value is rounded: 255.5
    // becomes 256 and 0.5 becomes 1. Last comes the count's own range, so exactly 10000 passes the
    // first test and gets the range sentence. The rows point at the resolvers above, which must
    // stay alive while the loop runs.
    const struct {
        const Resolver* resolve;
        Scalar value;
        Outcome expected;
    } rows[] = {
        {&pattern, Scalar{1e9}, "pattern count evaluates to 1000000000, outside ±10000 mm"s},
        {&pattern, expr("10^9"), "pattern count evaluates to 1000000000, outside ±10000 mm"s},
        {&pattern, expr("1e400"), "pattern count evaluates to inf, outside ±10000 mm"s},
        {&pattern, expr("(-8)^(1/3)"), "pattern count evaluates to NaN, outside ±10000 mm"s},
        {&pattern, Scalar{-20000.0}, "pattern count evaluates to -20000, outside ±10000 mm"s},
        {&pattern, Scalar{10000.0}, "pattern count must be between 1 and 100"s},
        {&pattern, Scalar{-10000.0}, "pattern count must be between 1 and 100"s},
        {&pattern, expr("w*10"), 100.0},
        {&pattern, expr("q"), "pattern count: unknown dimension `q`"s},
        {&grid, Scalar{1e9}, "grid count evaluates to 1000000000, outside ±10000 mm"s},
        {&grid, Scalar{51.0}, "grid count must be between 1 and 50"s},
        {&sides, Scalar{100000.0}, "sides evaluates to 100000, outside ±10000 mm"s},
        {&sides, Scalar{1e20}, "sides evaluates to 100000000000000000000, outside ±10000 mm"s},
        {&sides, Scalar{65.0}, "sides must be between 3 and 64"s},
        {&segments, Scalar{1e9}, "segments evaluates to 1000000000, outside ±10000 mm"s},
        {&segments, expr("0^-1"), "segments evaluates to inf, outside ±10000 mm"s},
        {&segments, Scalar{10000.4}, "segments evaluates to 10000.4, outside ±10000 mm"s},
        {&segments, Scalar{257.0}, "segments must be between 8 and 256"s},
        {&segments, Scalar{255.5}, 256.0},
        {&arc, Scalar{1e9}, "arc segments evaluates to 1000000000, outside ±10000 mm"s},
        {&arc, Scalar{129.0}, "arc segments must be between 1 and 128"s},
        {&arc, Scalar{0.5}, 1.0},
    };
    // A failure inside expect_outcome is reported at a line of that helper, so the trace adds the
    // index of the row.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(i);
        expect_outcome(outcome((*row.resolve)(row.value)), row.expected);
    }
}

TEST(Expressions, TheLengthLimitIsBytes) {
    // 1 + 238 + 1 = 240 bytes, just within the limit, so the text is parsed and fails on the
    // second number. The message quotes it in full.
    const std::string sum240 = "1" + std::string(238, ' ') + "1";  // "1   ...   1": two numbers
    EXPECT_EQ(outcome(eval_expression(params, expr(sum240), "height")),
              Outcome("height: unexpected `1` in `" + sum240 + "`"));
    // 2 + 237 + 1 = 240 bytes, the longest text allowed.
    std::string ok = "1+" + std::string(237, ' ') + "1";
    ASSERT_EQ(ok.size(), 240u);
    EXPECT_EQ(outcome(eval_expression(params, expr(ok), "height")), Outcome(2.0));
    // One leading space makes 241 bytes. Blanks count towards the length even though they mean
    // nothing to the result.
    ok.insert(0, " ");
    EXPECT_EQ(outcome(eval_expression(params, expr(ok), "height")),
              Outcome("height: expression longer than 240 characters"s));
    // 120 two-byte characters are 240 bytes.
    std::string wide;
    // 121 characters but 242 bytes. A limit counted in characters would let this through, and the
    // message would be "incomplete expression", as for any blank text.
    for (int i = 0; i < 121; ++i) wide += "\u00A0";
    EXPECT_EQ(outcome(eval_expression(params, expr(wide), "height")),
              Outcome("height: expression longer than 240 characters"s));
}

// Brackets, signs and powers are each stacked about as deep as 240 bytes permit. If the evaluator
// recurses per level, its stack has to bear this depth, and a depth limit of its own would have to
// lie above it.
TEST(Expressions, DeepNestingWithinTheLimitEvaluates) {
    // 119 + 1 + 119 = 239 bytes; one more pair would make 241.
    const std::string parens = std::string(119, '(') + "1" + std::string(119, ')');
    EXPECT_EQ(outcome(eval_expression(params, expr(parens), "h")), Outcome(1.0));
    // 239 signs and a digit fill the 240 bytes. The number of signs is odd, so the result is -1.
    const std::string signs = std::string(239, '-') + "1";
    EXPECT_EQ(outcome(eval_expression(params, expr(signs), "h")), Outcome(-1.0));
    // Starts at one byte and adds two at a time, so it stops at 239 bytes with 119 powers. As ^
    // groups from the right, each one nests inside the one before.
    const std::string powers = [] {
        std::string s = "1";
        while (s.size() + 2 <= 240) s += "^1";
        return s;
    }();
    EXPECT_EQ(outcome(eval_expression(params, expr(powers), "h")), Outcome(1.0));
    // The text ends where an operand is due, so the message is about that and not about the 240
    // missing brackets.
    const std::string open = std::string(240, '(');
    EXPECT_EQ(outcome(eval_expression(params, expr(open), "h")),
              Outcome("h: incomplete expression"s));
}

// Plain numbers and references go through the same function as expressions and meet the same range
// check.
TEST(Scalars, NumbersAndReferences) {
    const ParamValues w{{"w", 10}};
    EXPECT_EQ(outcome(eval_expression(w, Scalar{2.5}, "size")), Outcome(2.5));
    EXPECT_EQ(outcome(eval_expression(w, Scalar{10000.5}, "size")),
              Outcome("size evaluates to 10000.5, outside ±10000 mm"s));
    EXPECT_EQ(outcome(eval_expression(w, Scalar{std::numeric_limits<double>::quiet_NaN()}, "size")),
              Outcome("size evaluates to NaN, outside ±10000 mm"s));
    // Factor first, then offset: 10 * 0.5 + 2 = 7.
    EXPECT_EQ(outcome(eval_expression(w, Scalar{ParamRef{"w", 0.5, 2}}, "size")), Outcome(7.0));
    EXPECT_EQ(outcome(eval_expression({}, Scalar{ParamRef{"w", 0.5, 2}}, "size")),
              Outcome("size: unknown dimension `w`"s));
    // The range is tested on the result, 10 * 2000 = 20000, not on the parameter, which is within
    // it.
    EXPECT_EQ(outcome(eval_expression(w, Scalar{ParamRef{"w", 2000, 0}}, "size")),
              Outcome("size evaluates to 20000, outside ±10000 mm"s));
    // Names are case-sensitive: w exists, W does not.
    EXPECT_EQ(outcome(eval_expression(w, Scalar{ParamRef{"W", 1, 0}}, "size")),
              Outcome("size: unknown dimension `W`"s));
}

// number_text writes the shortest digits that read back as the same double, and never an exponent.
// The largest double therefore takes 17 digits and 292 zeros, and 5e-324 has 323 zeros between the
// point and the 5. The sign of -0.0 is kept.
TEST(Scalars, NumbersInMessages) {
    const std::pair<double, std::string> rows[] = {
        {10000, "10000"},
        {14.5, "14.5"},
        {-45, "-45"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
        {-0.0, "-0"},
        {5e-324, "0." + std::string(323, '0') + "5"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(number_text(value), text) << text;
}

// ---- named value checks --------------------------------------------------------------------

struct CheckCase {
    // Picks the branch in check(), so it must be spelt exactly as it is there.
    std::string name;
    Scalar input;
    Outcome expected;
};
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs the check called name on s. The parameters are empty, so a row can use constants and
// arithmetic, but any other name is an unknown dimension. A name without a branch gives a message
// of its own, so a misspelt row fails instead of passing unnoticed.
Outcome check(const std::string& name, const Scalar& s) {
    const ParamValues none;
    // Counts come back as 32-bit integers, and a double holds each of these exactly, so the
    // comparison stays exact.
    auto count = [](std::expected<std::uint32_t, std::string> r) -> Outcome {
        if (r) return static_cast<double>(*r);
        return r.error();
    };
    if (name == "clearance") return outcome(eval_clearance(none, s));
    if (name == "helix") return outcome(eval_helix(none, s));
    if (name == "pressure") return outcome(eval_pressure(none, s));
    if (name == "turns") return outcome(eval_turns(none, s));
    if (name == "starts") return count(eval_starts(none, s));
    if (name == "grid count") return count(eval_grid_count(none, s));
    // Sides and points share one check; only the label that opens the message differs.
    if (name == "sides") return count(eval_polygon_count(none, s, "sides"));
    if (name == "points") return count(eval_polygon_count(none, s, "points"));
    return "no such check"s;
}

class NamedChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(NamedChecks, RangeAndRounding) {
    const CheckCase& c = GetParam();
    expect_outcome(check(c.name, c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamedChecks,
    ::testing::Values(
        CheckCase{"clearance", Scalar{0.0}, 0.0}, CheckCase{"clearance", Scalar{1.0}, 1.0},
        CheckCase{"clearance", Scalar{1.01}, "clearance must be between 0 and 1 mm"s},
        CheckCase{"clearance", Scalar{-0.01}, "clearance must be between 0 and 1 mm"s},
        CheckCase{"clearance", expr("1/0"), "clearance: division by zero"s},
        CheckCase{"helix", Scalar{-45.0}, -45.0},
        CheckCase{"helix", Scalar{45.5}, "helix must be between -45 and 45 degrees"s},
        CheckCase{"pressure", Scalar{14.5}, 14.5},
        CheckCase{"pressure", Scalar{14.4}, "pressure must be between 14.5 and 30 degrees"s},
        CheckCase{"pressure", Scalar{30.1}, "pressure must be between 14.5 and 30 degrees"s},
        CheckCase{"turns", Scalar{5.5}, 5.5},
        CheckCase{"turns", Scalar{0.5}, "turns must be between 1 and 100"s},
        CheckCase{"starts", Scalar{0.5}, 1.0}, CheckCase{"starts", Scalar{8.4}, 8.0},
        CheckCase{"starts", Scalar{8.5}, "starts must be between 1 and 8"s},
        CheckCase{"starts", Scalar{0.4}, "starts must be between 1 and 8"s},
        CheckCase{"starts", expr("x"), "starts: unknown dimension `x`"s},
        CheckCase{"grid count", Scalar{50.4}, 50.0},
        CheckCase{"grid count", Scalar{50.5}, "grid count must be between 1 and 50"s},
        CheckCase{"sides", Scalar{2.4}, "sides must be between 3 and 64"s},
        CheckCase{"sides", Scalar{2.5}, 3.0},
        CheckCase{"points", Scalar{64.5}, "points must be between 3 and 64"s}));

TEST(NamedChecks, SubdivisionAndOptionals) {
    // A missing subdivision is not an error but counts as 0.
    EXPECT_EQ(check_subdivision(std::nullopt).value(), 0);
    EXPECT_EQ(check_subdivision(2).value(), 2);
    EXPECT_EQ(check_subdivision(3).error(), "subdivision must be 0, 1 or 2");

    const ParamValues none;
    // An absent value is a success holding an empty optional. Only a value that is present and
    // cannot be resolved gives a message.
    EXPECT_EQ(eval_optional(none, std::nullopt, "pitch").value(), std::nullopt);
    EXPECT_EQ(eval_optional(none, Scalar{1.5}, "pitch").value(), 1.5);
    EXPECT_EQ(eval_optional(none, expr("q"), "pitch").error(), "pitch: unknown dimension `q`");
}

TEST(NamedChecks, PairsAndTriplesStopAtTheFirstFailure) {
    const ParamValues none;
    // The second and third numbers would both fail. Only a is named, so the triple is resolved in
    // order and the first message is returned; the label carries no index.
    const Vec3 triple{Scalar{1.0}, expr("a"), expr("b")};
    EXPECT_EQ(eval_triple(none, triple, "to").error(), "to: unknown dimension `a`");
    const Vec2 pair{Scalar{1.0}, Scalar{2.0}};
    // eval_size_pair takes no label from the caller, unlike eval_pair and eval_triple.
    EXPECT_EQ(eval_size_pair(none, pair).value(), (std::array<double, 2>{1, 2}));
    // Here the first number fails already, so the unknown c is not mentioned.
    EXPECT_EQ(eval_pair(none, Vec2{expr("1/0"), expr("c")}, "base").error(),
              "base: division by zero");
}

}  // namespace
}  // namespace quillmere::recipe
