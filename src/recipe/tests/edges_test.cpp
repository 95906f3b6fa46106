// Edge treatments, corner radii, segment counts and outlines with arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "arcs.hpp"
#include "edges.hpp"
#include "support.hpp"

namespace quillmere::recipe {
namespace {

using namespace std::string_literals;

// Checks the compiling of edge treatments and corner radii, the millimetre text used in messages,
// segment counts, and the expansion of outlines with arcs into points. Two parameterized tables
// carry most of the cases; each row gives the input, the limits and either the result or the exact
// message. The parameter values passed in are empty throughout, so an expression such as `q` fails
// when it is resolved. Rows with two faults use this to show which check runs first.
Scalar expr(std::string text) {
    return Scalar{Scalar::Expression{std::move(text)}};
}

Edge edge(EdgeKind kind, Scalar size) {
    return Edge{kind, std::move(size)};
}

// One row of the edge table. Edges that are left out and edges that name neither treatment are
// different inputs, but both must compile to `none`.
struct EdgeCase {
    std::string name;
    std::optional<Edges> edges;
    std::optional<Scalar> corners;
    // In order: the height, whether the width limit applies, and half the narrowest width. A half
    // width of 0 switches the limit off even when the flag is set.
    EdgeLimits limits;
    std::string expected;  // the edges object and corners as JSON, or the message
};
// GoogleTest finds this by argument-dependent lookup and uses it to show the row, so it must stay
// in the namespace of EdgeCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

// The edges are written as JSON, where 5 becomes 5.0, and the corners by number_text, where 0
// stays 0. That is why the expected texts mix the two styles.
std::string outcome(const std::expected<CompiledEdges, std::string>& r) {
    if (!r) return r.error();
    std::string out = r->edges ? tl::json::write(*r->edges) : "none";
    out += " corners ";
    out += r->corners ? number_text(*r->corners) : "none";
    return out;
}

class CompileEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CompileEdges, CheckAndCompile) {
    const EdgeCase& c = GetParam();
    EXPECT_EQ(outcome(compile_edges({}, c.edges, c.corners, c.limits)), c.expected);
}

// The sizes add up to 5. A height of 5 or of 5 - 5e-10 is accepted, the latter within the
// tolerance of 1e-9, while 4.5 and 4 are refused.
const Edges top_fillet_3_bottom_chamfer_2{edge(EdgeKind::Fillet, Scalar{3.0}),
                                          edge(EdgeKind::Chamfer, Scalar{2.0})};

// The first failing check decides the message: the top edge is checked before the bottom is
// resolved, and the height before the corners are resolved. An edge size must be above 0, but
// corners may be 0. Both must stay below the half width, so 5 of 5 fails and 4.99 passes. The
// height check also runs without edges, where the sum is 0 and exceeds a height of -1.
INSTANTIATE_TEST_SUITE_P(
    Table, CompileEdges,
    ::testing::Values(
        EdgeCase{"size 0",
                 Edges{edge(EdgeKind::Fillet, Scalar{0.0}), {}},
                 {},
                 {10, false, 0},
                 "edge size must be positive"},
        EdgeCase{"negative corners", {}, Scalar{-1.0}, {10, false, 0}, "corners must be 0 or more"},
        EdgeCase{"corners 0", {}, Scalar{0.0}, {10, true, 5}, "none corners 0"},
        EdgeCase{"size at the half width",
                 Edges{edge(EdgeKind::Fillet, Scalar{5.0}), {}},
                 {},
                 {20, true, 5},
                 "edge size must be less than 5 mm, half the shape's narrowest width"},
        EdgeCase{"size below the half width",
                 Edges{edge(EdgeKind::Fillet, Scalar{4.99}), {}},
                 {},
                 {20, true, 5},
                 R"({"top":{"kind":"fillet","size":4.99}} corners none)"},
        EdgeCase{"no width limit",
                 Edges{edge(EdgeKind::Fillet, Scalar{5.0}), {}},
                 {},
                 {20, false, 5},
                 R"({"top":{"kind":"fillet","size":5.0}} corners none)"},
        EdgeCase{"half width 0 is no limit",
                 Edges{edge(EdgeKind::Fillet, Scalar{5.0}), {}},
                 {},
                 {20, true, 0},
                 R"({"top":{"kind":"fillet","size":5.0}} corners none)"},
        EdgeCase{"corners at the half width",
                 {},
                 Scalar{3.333333},
                 {20, true, 3.333333},
                 "corners must be less than 3.33 mm, half the shape's narrowest width"},
        EdgeCase{"sum equal to the height",
                 top_fillet_3_bottom_chamfer_2,
                 {},
                 {5, false, 0},
                 R"({"top":{"kind":"fillet","size":3.0},"bottom":{"kind":"chamfer","size":2.0}})"
                 " corners none"},
        EdgeCase{"sum within 1e-9 of the height",
                 top_fillet_3_bottom_chamfer_2,
                 {},
                 {5 - 5e-10, false, 0},
                 R"({"top":{"kind":"fillet","size":3.0},"bottom":{"kind":"chamfer","size":2.0}})"
                 " corners none"},
        EdgeCase{"sum above the height",
                 top_fillet_3_bottom_chamfer_2,
                 {},
                 {4.5, false, 0},
                 "the top and bottom edges together must be at most the height (4.5 mm)"},
        EdgeCase{"whole height written without a point",
                 top_fillet_3_bottom_chamfer_2,
                 {},
                 {4, false, 0},
                 "the top and bottom edges together must be at most the height (4 mm)"},
        EdgeCase{"the height check runs without edges",
                 {},
                 {},
                 {-1, false, 0},
                 "the top and bottom edges together must be at most the height (-1 mm)"},
        EdgeCase{"only the bottom",
                 Edges{{}, edge(EdgeKind::Chamfer, Scalar{1.0})},
                 {},
                 {5, false, 0},
                 R"({"bottom":{"kind":"chamfer","size":1.0}} corners none)"},
        EdgeCase{"neither edge", Edges{}, {}, {5, false, 0}, "none corners none"},
        EdgeCase{"left out", {}, {}, {5, false, 0}, "none corners none"},
        EdgeCase{"top checked before bottom is read",
                 Edges{edge(EdgeKind::Fillet, Scalar{-1.0}), edge(EdgeKind::Fillet, expr("q"))},
                 {},
                 {5, false, 0},
                 "edge size must be positive"},
        EdgeCase{"bottom resolved under its label",
                 Edges{{}, edge(EdgeKind::Fillet, expr("q"))},
                 {},
                 {5, false, 0},
                 "edge size: unknown dimension `q`"},
        EdgeCase{"corners after the height",
                 top_fillet_3_bottom_chamfer_2,
                 expr("q"),
                 {4, false, 0},
                 "the top and bottom edges together must be at most the height (4 mm)"},
        EdgeCase{"corners resolved under their label",
                 {},
                 expr("1/0"),
                 {4, false, 0},
                 "corners: division by zero"}));

// The number is rounded to two decimals, then zeros at the end of the fraction are dropped
// together with a bare point: 0.004 becomes 0.00 and then 0. The zeros of 10000 belong to the
// whole part and stay.
TEST(FormatMm, TwoDecimalsWithoutTrailingZeros) {
    const std::pair<double, std::string> rows[] = {
        {2.5, "2.5"},     {3, "3"},       {12.345678, "12.35"}, {0.004, "0"},
        {10000, "10000"}, {-1.5, "-1.5"}, {0.1, "0.1"},         {3.333333, "3.33"}};
    for (const auto& [value, text] : rows) EXPECT_EQ(format_mm(value), text) << text;
}

// Rounding comes before the range check, so 7.5 becomes 8 and passes, while 7.4 becomes 7 and
// 256.6 becomes 257, and both fail. A count left out stays left out and is not given a default
// here.
TEST(Segments, RoundedAndChecked) {
    EXPECT_EQ(eval_segments({}, std::nullopt).value(), std::nullopt);
    EXPECT_EQ(eval_segments({}, Scalar{95.5}).value(), 96.0);
    EXPECT_EQ(eval_segments({}, Scalar{7.5}).value(), 8.0);
    EXPECT_EQ(eval_segments({}, Scalar{7.4}).error(), "segments must be between 8 and 256");
    EXPECT_EQ(eval_segments({}, Scalar{256.6}).error(), "segments must be between 8 and 256");
    EXPECT_EQ(eval_segments({}, expr("s")).error(), "segments: unknown dimension `s`");
}

// ---- outlines with arcs --------------------------------------------------------------------

Pt point(double x, double y) {
    return Pt{Vec2{Scalar{x}, Scalar{y}}};
}

// Angles are in degrees. Without a segment count the expansion chooses one from the sweep.
Pt arc(double cx, double cy, double r, double from, double to,
       std::optional<Scalar> segments = std::nullopt) {
    return Pt{Pt::Arc{ArcSpec{Vec2{Scalar{cx}, Scalar{cy}}, Scalar{r}, Scalar{from}, Scalar{to},
                              std::move(segments)}}};
}

// One row of the outline table. The alternative held by the expected value picks the check: a
// number demands success with that many points, a text demands failure with that message.
struct OutlineCase {
    std::string name;
    std::vector<Pt> items;
    std::size_t max_points;
    std::variant<std::size_t, std::string> expected;  // the point count, or the message
};
void PrintTo(const OutlineCase& c, std::ostream* os) {
    *os << c.name;
}

class ArcPoints : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(ArcPoints, ExpandAndCount) {
    const OutlineCase& c = GetParam();
    // The label and the maximum both appear in the message about the point count, so the expected
    // texts depend on them.
    const auto r = arc_points({}, c.items, "outline", c.max_points);
    // Each branch asserts success or failure first, because reading the points of a failed result
    // or the message of a good one is undefined.
    if (const auto* count = std::get_if<std::size_t>(&c.expected)) {
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->size(), *count);
    } else {
        ASSERT_FALSE(r) << r->size() << " points";
        EXPECT_EQ(r.error(), std::get<std::string>(c.expected));
    }
}

// Puts three fixed corners before the given items, so that an arc of very few points still makes a
// valid outline. The arcs used with it are centred at x = 500, far from these corners, so no
// points merge and the count is 3 plus those of the arc.
std::vector<Pt> square_then(std::vector<Pt> more) {
    std::vector<Pt> items{point(0, 0), point(100, 0), point(100, 100)};
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

// The angle stops one step short of the full turn, so the last point does not repeat the first.
// Even with 256 points on this radius of 50, neighbours are more than 1 mm apart, far beyond the
// distance at which repeats are dropped.
std::vector<Pt> points_on_a_circle(std::size_t n) {
    std::vector<Pt> items;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        items.push_back(point(50 * std::cos(a), 50 * std::sin(a)));
    }
    return items;
}

const std::string arc_message = "an arc needs a positive radius and a sweep of up to 360°";

// Without a count the rows fit one segment per 6 degrees and at least 2. A half circle has 30
// segments and so 31 points; a full circle has 61, less the closing one. The door has 3 + 31
// points, but its arc starts on the corner (3, 7), which leaves 33. Given counts are rounded
// before the check: 0.5 becomes 1 and passes, 0.4 becomes 0 and 128.5 becomes 129, and both fail.
INSTANTIATE_TEST_SUITE_P(
    Table, ArcPoints,
    ::testing::Values(
        OutlineCase{"half circle", {arc(0, 0, 10, 0, 180)}, 256, std::size_t{31}},
        OutlineCase{"12 degrees gives 2 segments", square_then({arc(500, 0, 10, 0, 12)}), 256,
                    std::size_t{6}},
        OutlineCase{"a small sweep gives 2 segments", square_then({arc(500, 0, 10, 0, 1)}), 256,
                    std::size_t{6}},
        OutlineCase{
            "full circle drops the closing point", {arc(0, 0, 10, 0, 360)}, 256, std::size_t{60}},
        OutlineCase{"arched door",
                    {point(-3, 0), point(3, 0), point(3, 7), arc(0, 7, 3, 0, 180)},
                    256,
                    std::size_t{33}},
        OutlineCase{"sweep equal ends", {arc(0, 0, 10, 30, 30)}, 256, arc_message},
        OutlineCase{"sweep of 361", {arc(0, 0, 10, 0, 361)}, 256, arc_message},
        OutlineCase{"radius 0", {arc(0, 0, 0, 0, 90)}, 256, arc_message},
        OutlineCase{"segments 0.4",
                    {arc(0, 0, 10, 0, 90, Scalar{0.4})},
                    256,
                    "arc segments must be between 1 and 128"s},
        OutlineCase{"segments 128.5",
                    {arc(0, 0, 10, 0, 90, Scalar{128.5})},
                    256,
                    "arc segments must be between 1 and 128"s},
        OutlineCase{"segments 0.5 gives the two ends",
                    square_then({arc(500, 0, 10, 0, 90, Scalar{0.5})}), 256, std::size_t{5}},
        OutlineCase{
            "empty", {}, 256, "outline needs 3 to 256 points after expanding arcs (has 0)"s},
        OutlineCase{"two points",
                    {point(0, 0), point(1, 0)},
                    256,
                    "outline needs 3 to 256 points after expanding arcs (has 2)"s},
        OutlineCase{"closing repeat",
                    {point(0, 0), point(1, 0), point(0, 0)},
                    256,
                    "outline needs 3 to 256 points after expanding arcs (has 2)"s},
        OutlineCase{"repeats within 1e-6",
                    {point(0, 0), point(0, 5e-7), point(1, 0), point(1, 1)},
                    256,
                    std::size_t{3}},
        OutlineCase{"256 points pass", points_on_a_circle(256), 256, std::size_t{256}},
        OutlineCase{"129 ring points fail", points_on_a_circle(129), 128,
                    "outline needs 3 to 128 points after expanding arcs (has 129)"s}));

// A sweep from 90 to -90 is negative but just as long as a half circle, so it also gives 30
// segments and 31 points. The middle point, at index 15, lies at 0 degrees; going the other way
// round it would lie at 180.
TEST(ArcPoints, ArcsRunBothWaysWithBothEnds) {
    const std::vector<Pt> items{arc(0, 0, 10, 90, -90)};
    const auto points = arc_points({}, items, "profile", 256);
    ASSERT_TRUE(points) << points.error();
    ASSERT_EQ(points->size(), 31u);
    // The cosine of 90 degrees is not exactly 0 in floating point, so this coordinate gets a
    // tolerance while the others are compared exactly.
    EXPECT_NEAR((*points)[0][0], 0, 1e-12);
    EXPECT_EQ((*points)[0][1], 10);
    // Clockwise through 0 degrees.
    EXPECT_EQ((*points)[15][0], 10);
    EXPECT_EQ((*points)[15][1], 0);
    EXPECT_EQ((*points)[30][1], -10);
}

// The same arc is changed step by step, one fault being removed or added at a time, so the order
// of the statements matters. Together they show the sequence: center, radius and angles are
// resolved, then the arc is checked, then its segments are resolved.
TEST(ArcPoints, ValuesAreResolvedInOrderUnderTheirLabels) {
    const ParamValues none;
    // The label passed here opens the message for a plain point, while values inside an arc are
    // reported under their own labels, such as `arc to`.
    auto failure = [&](std::vector<Pt> items) {
        const auto r = arc_points(none, items, "ring outline", 128);
        return r ? "passed"s : r.error();
    };
    const Scalar q = expr("q");
    EXPECT_EQ(failure({Pt{Vec2{Scalar{1.0}, q}}}), "ring outline: unknown dimension `q`");
    // The radius of -1 is a second fault, kept so that the message shows which one is met first.
    ArcSpec a{Vec2{Scalar{0.0}, Scalar{0.0}}, Scalar{-1.0}, Scalar{0.0}, q, std::nullopt};
    // All five values are resolved before the arc is checked.
    EXPECT_EQ(failure({Pt{Pt::Arc{a}}}), "arc to: unknown dimension `q`");
    a.to = Scalar{90.0};
    a.center[1] = q;
    EXPECT_EQ(failure({Pt{Pt::Arc{a}}}), "arc center: unknown dimension `q`");
    a.center[1] = Scalar{0.0};
    // The radius is still -1, so the complaint about the arc must come before the unknown name in
    // the segments.
    a.segments = q;
    EXPECT_EQ(failure({Pt{Pt::Arc{a}}}), arc_message);
    // With the radius valid the arc passes its check, and the unresolved segments are reached at
    // last.
    a.radius = Scalar{1.0};
    EXPECT_EQ(failure({Pt{Pt::Arc{a}}}), "arc segments: unknown dimension `q`");
    // The first failing item ends the expansion.
    EXPECT_EQ(failure({Pt{Pt::Arc{a}}, Pt{Vec2{q, q}}}), "arc segments: unknown dimension `q`");
}

}  // namespace
}  // namespace quillmere::recipe
