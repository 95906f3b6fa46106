// Imported outlines: their limits, centring and sizing, and their two measurements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "support.hpp"
#include "tl-kernel/assets.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/values.hpp"

namespace tl::kernel::tests {
namespace {

// One counter-clockwise ring with (x0, y0) as its lower left corner.
Outline square_outline(double x0, double y0, double side) {
    return {{{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}},
            FillRule::NonZero};
}

// A ring of `count` points on a circle of radius 10.
Outline circle_outline(std::size_t count) {
    // Leaves the fill rule at its default, which makes no difference for a single ring that does
    // not cross itself.
    Outline outline;
    outline.rings.emplace_back();
    for (std::size_t i = 0; i < count; ++i) {
        const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
        outline.rings[0].emplace_back(10 * std::cos(a), 10 * std::sin(a));
    }
    return outline;
}

// `shape` is JSON text, parsed only when the test runs, and `sentence` is the whole expected
// error, compared word for word.
struct OutlineRefusal {
    const char* name;
    Outline outline;
    std::string shape;
    std::string sentence;
};
void PrintTo(const OutlineRefusal& row, std::ostream* out) {
    *out << row.name;
}

class OutlineRefusals : public ::testing::TestWithParam<OutlineRefusal> {};
TEST_P(OutlineRefusals, GiveTheirSentence) {
    const OutlineRefusal& row = GetParam();
    auto solid = extrude_outline(row.outline, parse(row.shape));
    // Has to stop the test here, since there is no error to read from a result that holds a solid.
    ASSERT_FALSE(solid) << "built";
    EXPECT_EQ(solid.error(), row.sentence);
}

// Moves the second point of the first ring, which must exist. The outline is taken by value, so
// the caller's copy is left as it was.
Outline with_point(Outline outline, double x, double y) {
    outline.rings[0][1] = {x, y};
    return outline;
}

// Each row spoils one thing in an otherwise usable input, so the sentence can be traced to it. The
// limits are probed just past their edge, with 200,001 points and 100,000.5. The flat outline has
// three points on one line: its box is 10 wide and 0 deep, so it could not be stretched to a depth
// of 5.
INSTANTIATE_TEST_SUITE_P(
    Outlines, OutlineRefusals,
    ::testing::Values(
        OutlineRefusal{"height missing", square_outline(0, 0, 5), R"({"kind":"profile"})",
                       "height must be a number"},
        OutlineRefusal{"height a string", square_outline(0, 0, 5), R"({"height":"2"})",
                       "height must be a number"},
        OutlineRefusal{"size of one", square_outline(0, 0, 5), R"({"height":2,"size":[10]})",
                       "size must be [x, y]"},
        OutlineRefusal{"size holding null", square_outline(0, 0, 5),
                       R"({"height":2,"size":[10,null]})", "size must be a number"},
        OutlineRefusal{"size of zero", square_outline(0, 0, 5), R"({"height":2,"size":[10,0]})",
                       "dimensions must be positive"},
        OutlineRefusal{"200,001 points", circle_outline(200'001), R"({"height":2})",
                       "the outline has too many points"},
        OutlineRefusal{"coordinate beyond 100,000",
                       with_point(square_outline(0, 0, 5), 100'000.5, 0), R"({"height":2})",
                       "the outline has invalid coordinates"},
        OutlineRefusal{
            "coordinate NaN",
            with_point(square_outline(0, 0, 5), 0, std::numeric_limits<double>::quiet_NaN()),
            R"({"height":2})", "the outline has invalid coordinates"},
        OutlineRefusal{"10 wide and 0 deep",
                       Outline{{{{0, 0}, {10, 0}, {5, 0}}}, FillRule::NonZero},
                       R"({"height":2,"size":[5,5]})", "the outline encloses no area"},
        OutlineRefusal{"no rings", Outline{}, R"({"height":2})", "the outline encloses no area"},
        OutlineRefusal{"edges refused after the outline", square_outline(0, 0, 5),
                       R"({"height":2,"edges":5})",
                       "edges must be {\"top\": \xE2\x80\xA6, \"bottom\": \xE2\x80\xA6}"}),
    RowName{});

// The outline lies far from the origin, over x = 100 to 104 and y = 50 to 54, so a missing
// centring would show at once. A `size` of null means the same as none, unlike a null inside the
// array, which is refused.
TEST(Outlines, CentredAtTheirOwnSizeOrStretched) {
    const Outline outline = square_outline(100, 50, 4);
    auto own = extrude_outline(outline, parse(R"({"height":2,"size":null})"));
    ASSERT_TRUE(own) << own.error();
    const solid::Box box = *own->bounding_box();
    // Exact comparison works because these small whole numbers and their halves have exact binary
    // values. Height 2 is centred too, giving z from -1 to 1.
    EXPECT_EQ(box.min.x, -2);
    EXPECT_EQ(box.max.y, 2);
    EXPECT_EQ(box.min.z, -1);
    // A square of side 4 becomes 10 × 6, so the two axes are scaled separately, by 2.5 and 1.5.
    // The volume is 10 × 6 × 2 = 120.
    auto sized = extrude_outline(outline, parse(R"({"height":2,"size":[10,6]})"));
    ASSERT_TRUE(sized) << sized.error();
    EXPECT_NEAR(sized->bounding_box()->size().x, 10, 1e-6);
    EXPECT_NEAR(sized->bounding_box()->size().y, 6, 1e-6);
    EXPECT_NEAR(sized->volume(), 120, 1e-4);
}

// A strip along the top that the rule leaves unfilled (wound back under the non-zero rule,
// covered twice under even-odd): the outline is centred and stretched by what is filled,
// 10 × 8, not by its rings' box.
TEST(Outlines, StretchedByWhatTheirRuleFills) {
    // The square winds once around the strip's area. Reversing the strip adds -1, which makes 0
    // and so unfilled under the non-zero rule. Under even-odd the strip keeps its direction,
    // because being covered twice is already even.
    for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
        Outline outline = square_outline(0, 0, 10);
        outline.fill = rule;
        std::vector<std::pair<double, double>> strip = {{0, 8}, {10, 8}, {10, 10}, {0, 10}};
        if (rule == FillRule::NonZero) std::reverse(strip.begin(), strip.end());
        outline.rings.push_back(strip);
        auto sized = extrude_outline(outline, parse(R"({"height":1,"size":[20,16]})"));
        ASSERT_TRUE(sized) << sized.error();
        const solid::Box box = *sized->bounding_box();
        // The filled part runs over y = 0 to 8, so its middle is y = 4 and not the rings' 5. After
        // scaling by 2 it must lie evenly around the origin.
        EXPECT_NEAR(box.min.x, -10, 1e-6);
        EXPECT_NEAR(box.max.x, 10, 1e-6);
        EXPECT_NEAR(box.min.y, -8, 1e-6);
        EXPECT_NEAR(box.max.y, 8, 1e-6);
        // 20 × 16 × 1. Stretching by the rings' 10 × 10 box would scale y by only 1.6 and give 20
        // × 12.8 = 256.
        EXPECT_NEAR(sized->volume(), 320, 1e-4);
    }
}

// The accepting side of the two limits in the refusal table: exactly 200,000 points and a
// coordinate of exactly 100,000 still build.
TEST(Outlines, LimitsAreInclusive) {
    EXPECT_TRUE(extrude_outline(circle_outline(200'000), parse(R"({"height":1})")));
    EXPECT_TRUE(
        extrude_outline(with_point(square_outline(0, 0, 5), 100'000, 0), parse(R"({"height":1})")));
}

// Both rings wind the same way, so the inner square has winding number 2. That is filled under the
// non-zero rule, giving 10 × 10 = 100, and a hole under even-odd, giving 100 - 4 × 4 = 84.
TEST(Outlines, FillRuleDecidesNestedRings) {
    Outline nested = square_outline(0, 0, 10);
    nested.rings.push_back(square_outline(3, 3, 4).rings[0]);  // same winding, inside
    auto even_odd = nested;
    even_odd.fill = FillRule::EvenOdd;
    auto filled = extrude_outline(nested, parse(R"({"height":1})"));
    auto holed = extrude_outline(even_odd, parse(R"({"height":1})"));
    ASSERT_TRUE(filled && holed);
    EXPECT_NEAR(filled->volume(), 100, 1e-6);
    EXPECT_NEAR(holed->volume(), 84, 1e-6);
}

// Rings without points add nothing, and an outline made only of such rings has no box at all.
TEST(Outlines, BoundsAndPointCount) {
    Outline empty{{{}, {}}, FillRule::EvenOdd};
    EXPECT_FALSE(empty.bounds());
    EXPECT_EQ(empty.point_count(), 0u);
    // The NaN is skipped by itself, not together with its point: x comes from 1 and -3, while the
    // 5 beside the NaN still sets the largest y. The point also counts towards the total of 3.
    Outline outline{{{}, {{1, 2}, {std::numeric_limits<double>::quiet_NaN(), 5}}, {{-3, 0}}},
                    FillRule::EvenOdd};
    const auto box = outline.bounds();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->first, (std::pair{-3.0, 0.0}));
    EXPECT_EQ(box->second, (std::pair{1.0, 5.0}));
    EXPECT_EQ(outline.point_count(), 3u);
}

}  // namespace
}  // namespace tl::kernel::tests

namespace tl::kernel::tests {
namespace {

// 2,000 overlapping triangles about one area: many sweeps to fill.
Outline crowded_triangles() {
    // The non-zero rule makes the result the union of the triangles, since they all wind
    // counter-clockwise and overlaps only add up.
    Outline outline{{}, FillRule::NonZero};
    for (int i = 0; i < 2000; ++i) {
        // Spreads the centres over 0 to 29.9 on both axes with no random numbers, so each run gets
        // the same outline; i = 1 lands on (3.7, 9.1). Centres repeat every 300 steps, but the
        // angle `a` has moved on by then, so the triangles there do not coincide.
        const double x = (i * 37) % 300 * 0.1, y = (i * 91) % 300 * 0.1, a = i * 0.7;
        auto& ring = outline.rings.emplace_back();
        // Three corners at radius 10, a third of a turn apart.
        for (int k = 0; k < 3; ++k)
            ring.emplace_back(x + 10 * std::cos(a + k * 2.0943951023931953), y + 10 * std::sin(a + k * 2.0943951023931953));
    }
    return outline;
}

// A build's cancel reaches the outline's fill: the extrusion ends with the cancel sentence
// rather than a solid, and with the context left alone it is the solid built without one.
TEST(Outlines, ACancelledBuildEndsTheFill) {
    const Outline outline = crowded_triangles();
    const json::Value shape = parse(R"({"height":2})");
    solid::ExecutionContext cancelled;
    // Cancelled before the call, so the outcome does not depend on timing.
    cancelled.cancel();
    ShapeOptions stopped;
    // The options hold only a pointer, so the context has to outlive the call.
    stopped.context = &cancelled;
    auto ended = extrude_outline(outline, shape, stopped);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), cancelled_sentence);

    const solid::ExecutionContext running;
    ShapeOptions going;
    going.context = &running;
    // Built once with a context that is never cancelled and once with none. The exact comparison
    // of volume and triangle count below demands that merely watching for a cancel changes nothing
    // in the result.
    auto built = extrude_outline(outline, shape, going);
    auto plain = extrude_outline(outline, shape);
    ASSERT_TRUE(built) << built.error();
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(built->volume(), plain->volume());
    EXPECT_EQ(built->num_tri(), plain->num_tri());
}

}  // namespace
}  // namespace tl::kernel::tests
