// Cross sections: fill rules, circles, transforms, Booleans and offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tl-solid/cross_section.hpp"
#include "tl-solid/ring_union.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

SimplePolygon rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}
SimplePolygon reversed(SimplePolygon p) {
    return {p.rbegin(), p.rend()};
}

TEST(CrossSection, FillRulesDecideNestedAndReversedRings) {
    const Polygons nested{rect(0, 0, 4, 4), rect(1, 1, 3, 3)};
    EXPECT_DOUBLE_EQ(CrossSection(nested, FillRule::EvenOdd).area(), 12);
    EXPECT_DOUBLE_EQ(CrossSection(nested, FillRule::NonZero).area(), 16);
    const Polygons with_hole{rect(0, 0, 4, 4), reversed(rect(1, 1, 3, 3))};
    EXPECT_DOUBLE_EQ(CrossSection(with_hole, FillRule::NonZero).area(), 12);
    EXPECT_EQ(CrossSection(with_hole, FillRule::NonZero).num_contour(), 2u);
    // A clockwise ring alone still encloses its area under the non-zero rule, turned outward.
    const CrossSection cw({reversed(rect(0, 0, 4, 4))}, FillRule::NonZero);
    EXPECT_DOUBLE_EQ(cw.area(), 16);
    EXPECT_GT(cw.area(), 0);
}

// A region that cannot be made is empty with a status, never a region with a ring missing.
struct FaultCase {
    const char* name;
    CrossSection (*make)();
    Status status;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class CrossSectionFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrossSectionFaults, GiveAStatusAndAnEmptyRegion) {
    const FaultCase& c = GetParam();
    const CrossSection s = c.make();
    EXPECT_EQ(s.status(), c.status);
    EXPECT_TRUE(s.is_empty());
    // Whatever is made from it carries the status.
    const CrossSection square({rect(0, 0, 1, 1)}, FillRule::NonZero);
    EXPECT_EQ((square + s).status(), c.status);
    EXPECT_EQ((s - square).status(), c.status);
    EXPECT_EQ((square ^ s).status(), c.status);
    EXPECT_EQ(s.translate({1, 0}).offset(1, JoinType::Round).status(), c.status);
    EXPECT_EQ(Solid::extrude(s, 1).status(), c.status);
    EXPECT_EQ(Solid::revolve(s.translate({2, 0})).status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CrossSectionFaults,
    ::testing::Values(
        FaultCase{"a ring with a NaN point beside a good ring",
                  [] {
                      return CrossSection({rect(0, 0, 1, 1), {{0, 0}, {std::nan(""), 0}, {1, 1}}},
                                          FillRule::NonZero);
                  },
                  Status::NonFiniteVertex},
        FaultCase{"a ring with a point beyond the grid beside a good ring",
                  [] {
                      return CrossSection({rect(0, 0, 1, 1), {{0, 0}, {1e300, 0}, {0, 1}}},
                                          FillRule::NonZero);
                  },
                  Status::VertexOutOfBounds},
        FaultCase{"a ring just beyond the grid's reach",
                  [] { return CrossSection({rect(0, 0, 3e12, 1)}, FillRule::NonZero); },
                  Status::VertexOutOfBounds},
        FaultCase{
            "a translation off the grid",
            [] {
                return CrossSection({rect(0, 0, 1, 1)}, FillRule::NonZero).translate({1e13, 0});
            },
            Status::VertexOutOfBounds},
        FaultCase{"a translation by NaN",
                  [] {
                      return CrossSection({rect(0, 0, 1, 1)}, FillRule::NonZero)
                          .translate({std::nan(""), 0});
                  },
                  Status::NonFiniteVertex},
        FaultCase{"a scale that takes the ring off the grid",
                  [] {
                      return CrossSection({rect(0, 0, 1, 1)}, FillRule::NonZero).scale({1e20, 1});
                  },
                  Status::VertexOutOfBounds},
        FaultCase{"an offset that would leave the grid",
                  [] {
                      return CrossSection({rect(0, 0, 1, 1)}, FillRule::NonZero)
                          .offset(1e13, JoinType::Miter);
                  },
                  Status::VertexOutOfBounds},
        FaultCase{"an offset by NaN",
                  [] {
                      return CrossSection({rect(0, 0, 1, 1)}, FillRule::NonZero)
                          .offset(std::nan(""), JoinType::Square);
                  },
                  Status::InvalidConstruction},
        FaultCase{"a circle of 500,000,000 segments",
                  [] { return CrossSection::circle(1, 500'000'000); }, Status::ResultTooLarge},
        FaultCase{"a round offset of 500,000,000 segments",
                  [] {
                      return CrossSection({rect(0, 0, 1, 1)}, FillRule::NonZero)
                          .offset(1, JoinType::Round, 2, 500'000'000);
                  },
                  Status::ResultTooLarge},
        FaultCase{"a circle of radius NaN", [] { return CrossSection::circle(std::nan("")); },
                  Status::InvalidConstruction}));

TEST(CrossSection, RingsOfFewerThanThreePointsAreNotRegions) {
    const CrossSection s({rect(0, 0, 1, 1), {{5, 5}, {6, 6}}}, FillRule::NonZero);
    EXPECT_EQ(s.status(), Status::NoError);
    EXPECT_DOUBLE_EQ(s.area(), 1);
    EXPECT_EQ(s.num_contour(), 1u);
}

TEST(CrossSection, CirclesStartOnXAndHitTheAxesExactly) {
    const CrossSection c = CrossSection::circle(5, 32);
    const Polygons p = c.to_polygons();
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].size(), 32u);
    EXPECT_EQ(p[0][0], (Vec2{5, 0}));
    EXPECT_EQ(p[0][8], (Vec2{0, 5}));
    EXPECT_EQ(p[0][16], (Vec2{-5, 0}));
    EXPECT_EQ(CrossSection::circle(1).num_vert(), 8u);  // the default for radius 1
    EXPECT_TRUE(CrossSection::circle(0).is_empty());
    EXPECT_EQ(CrossSection::default_segments(0.1), 4);
    EXPECT_EQ(CrossSection::default_segments(2), 12);
    EXPECT_EQ(CrossSection::default_segments(100), 36);
}

TEST(CrossSection, TransformsKeepDecimalsAndOrientation) {
    const CrossSection s({rect(0, 0, 1, 2)}, FillRule::NonZero);
    const Rect moved = s.translate({0.1, -0.25}).bounds();
    EXPECT_EQ(moved.min.x, 0.1);
    EXPECT_EQ(moved.min.y, -0.25);
    EXPECT_EQ(moved.max.y, 1.75);
    const CrossSection mirrored = s.scale({-2, 1});
    EXPECT_DOUBLE_EQ(mirrored.area(), 4);
    EXPECT_EQ(mirrored.bounds().min.x, -2);
    EXPECT_TRUE(s.scale({0, 1}).is_empty());
}

TEST(CrossSection, Booleans) {
    const CrossSection a({rect(0, 0, 2, 2)}, FillRule::NonZero);
    const CrossSection b({rect(1, 1, 3, 3)}, FillRule::NonZero);
    EXPECT_DOUBLE_EQ((a + b).area(), 7);
    EXPECT_DOUBLE_EQ((a - b).area(), 3);
    EXPECT_DOUBLE_EQ((a ^ b).area(), 1);
    EXPECT_TRUE((a ^ CrossSection()).is_empty());
    EXPECT_DOUBLE_EQ((a - CrossSection()).area(), 4);
    const Rect r = (a + b).bounds();
    EXPECT_EQ(r.max.x, 3);
    EXPECT_EQ(CrossSection().bounds().max.x, 0);
}

struct OffsetCase {
    const char* name;
    Polygons polygons;
    double delta;
    JoinType join;
    double miter;
    int segments;
    std::size_t verts;
};

TEST(CrossSection, OffsetVertexCounts) {
    const Polygons square{rect(-5, -5, 5, 5)};
    const Polygons triangle{{{0, 0}, {1, 0}, {0, 1}}};
    const OffsetCase table[] = {
        {"square_round_96", square, 1, JoinType::Round, 2, 96, 100},
        {"square_round_24", square, 1, JoinType::Round, 2, 24, 28},
        {"square_round_default", square, 1, JoinType::Round, 2, 0, 12},
        {"square_shrunk", square, -1, JoinType::Round, 2, 96, 4},
        {"tiny_round_96", square, 0.001, JoinType::Round, 2, 96, 100},
        {"triangle_miter_2", triangle, 1, JoinType::Miter, 2, 0, 5},
        {"triangle_miter_10", triangle, 1, JoinType::Miter, 10, 0, 3},
    };
    for (const OffsetCase& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrossSection(c.polygons, FillRule::NonZero)
                      .offset(c.delta, c.join, c.miter, c.segments)
                      .num_vert(),
                  c.verts);
    }
    const CrossSection sq(square, FillRule::NonZero);
    EXPECT_TRUE(sq.offset(-5, JoinType::Round, 2, 96).is_empty());
    EXPECT_NEAR(sq.offset(1, JoinType::Round, 2, 96).area(), 100 + 40 + 3.14, 0.01);
    EXPECT_DOUBLE_EQ(sq.offset(0, JoinType::Round).area(), 100);
}

}  // namespace
}  // namespace tl::solid

namespace tl::solid {
namespace {

// Regions of thousands of rings, which are swept in runs and united: the result must be the
// region one sweep of all rings gives.
struct ManyRings {
    const char* name;
    Polygons (*rings)();
    FillRule fill;
    double area;
    std::size_t contours;
};

void PrintTo(const ManyRings& c, std::ostream* os) {
    *os << c.name;
}

// 5,000 equilateral triangles 50 across, turned about their common centre in steps of a
// 5,000th of 120 degrees: every edge crosses nearly every other, some 10^8 crossings for one
// sweep. Their union is a star of 15,000 evenly spaced tips at the circumradius R, each pair of
// neighbouring tips joined by the two edges leaving them, which meet half-way at the radius
// R sin 30° / sin(30° + d/2), d the angle between tips.
Polygons turned_triangles(bool clockwise) {
    const double r = 50 / std::sqrt(3.0), pi = std::numbers::pi;
    Polygons out;
    for (int i = 0; i < 5000; ++i) {
        const double a = i * (2 * pi / 3) / 5000;
        SimplePolygon t;
        for (int k = 0; k < 3; ++k) t.push_back({r * std::cos(a + k * 2 * pi / 3), r * std::sin(a + k * 2 * pi / 3)});
        out.push_back(clockwise ? reversed(t) : t);
    }
    return out;
}
double turned_triangles_area() {
    const double r = 50 / std::sqrt(3.0), pi = std::numbers::pi, d = 2 * pi / 15000;
    const double dip = 0.5 * r / std::sin(pi / 6 + d / 2);
    return 15000 * r * dip * std::sin(d / 2);
}

// An outer square, 100 small squares beside it, then its hole: the hole lands in a later run
// than the square it cuts.
Polygons hole_after_many() {
    Polygons out{rect(0, 0, 100, 100)};
    for (int i = 0; i < 100; ++i) out.push_back(rect(200 + 3 * i, 0, 201 + 3 * i, 1));
    out.push_back(reversed(rect(10, 10, 20, 20)));
    return out;
}

// 200 nested squares under the even-odd rule: every other band is filled.
Polygons nested_squares() {
    Polygons out;
    for (int i = 0; i < 200; ++i) out.push_back(rect(i, i, 1000 - i, 1000 - i));
    return out;
}
double nested_squares_area() {
    double a = 0;
    for (int i = 0; i < 200; i += 2) {
        const double outer = 1000 - 2 * i, inner = 1000 - 2 * (i + 1);
        a += outer * outer - inner * inner;
    }
    return a;
}

class CrossSectionOfManyRings : public ::testing::TestWithParam<ManyRings> {};

TEST_P(CrossSectionOfManyRings, IsTheRegionOfAllRings) {
    const ManyRings& c = GetParam();
    const CrossSection s(c.rings(), c.fill);
    EXPECT_EQ(s.status(), Status::NoError);
    EXPECT_NEAR(s.area(), c.area, 1e-6 * c.area);
    EXPECT_EQ(s.num_contour(), c.contours);
}

INSTANTIATE_TEST_SUITE_P(
    CrossSection, CrossSectionOfManyRings,
    ::testing::Values(
        ManyRings{"5,000 overlapping triangles", [] { return turned_triangles(false); }, FillRule::NonZero,
                  turned_triangles_area(), 1},
        ManyRings{"5,000 overlapping clockwise triangles", [] { return turned_triangles(true); },
                  FillRule::NonZero, turned_triangles_area(), 1},
        ManyRings{"a hole in a later run than its square", hole_after_many, FillRule::NonZero,
                  100 * 100 - 10 * 10 + 100, 102},
        ManyRings{"200 nested squares, even-odd", nested_squares, FillRule::EvenOdd,
                  nested_squares_area(), 200}));


// A fill under a context ends with `Cancelled` once the context is cancelled, and under a
// context left alone gives the very region a fill without one gives.
TEST(CrossSection, FillUnderAContextEndsWhenItIsCancelled) {
    struct Case {
        const char* name;
        Polygons (*rings)();
        FillRule fill;
    };
    const Case cases[] = {
        {"5,000 overlapping triangles", [] { return turned_triangles(false); }, FillRule::NonZero},
        {"200 nested squares, even-odd", nested_squares, FillRule::EvenOdd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Polygons rings = c.rings();
        const ExecutionContext cancelled;
        cancelled.cancel();
        const CrossSection stopped(rings, c.fill, cancelled);
        EXPECT_EQ(stopped.status(), Status::Cancelled);
        EXPECT_TRUE(stopped.is_empty());

        const CrossSection plain(rings, c.fill);
        const CrossSection kept(rings, c.fill, ExecutionContext{});
        EXPECT_EQ(kept.status(), Status::NoError);
        EXPECT_EQ(kept.area(), plain.area());
        EXPECT_EQ(kept.num_contour(), plain.num_contour());
        EXPECT_EQ(kept.num_vert(), plain.num_vert());
    }
}

// The sweeps of a large fill ask the stop check between them and refuse a region over the cap.
TEST(RingUnion, StopsWhenAskedAndRefusesRegionsOverTheCap) {
    ClipperLib::Paths rings;
    for (const SimplePolygon& t : turned_triangles(false)) {
        ClipperLib::Path path;
        for (const Vec2& p : t) path.emplace_back(std::llround(p.x * 1e6), std::llround(p.y * 1e6));
        rings.push_back(std::move(path));
    }
    int asked = 0;
    auto stopped = fill_rings(rings, ClipperLib::pftNonZero, {.stop = [&asked] { return ++asked > 5; }, .max_points = 0});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), RingUnionFault::Stopped);
    EXPECT_EQ(asked, 6);
    auto capped = fill_rings(rings, ClipperLib::pftNonZero, {.stop = {}, .max_points = 10'000});
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error(), RingUnionFault::TooLarge);
    auto whole = fill_rings(rings, ClipperLib::pftNonZero, {.stop = [] { return false; }, .max_points = 30'000});
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), 1u);
    EXPECT_EQ(whole->front().size(), 30'000u);
}

// Triangles winding both ways in turn may cancel anywhere, so they can only be swept together:
// 5,000 of them about one centre cross tens of millions of times, and are refused rather than
// swept for minutes. Below the bound the same mixture is still filled.
TEST(RingUnion, RefusesWindingsOfBothSignsThatCrossTooOftenForOneSweep) {
    const auto rings_of = [](std::size_t count) {
        ClipperLib::Paths rings;
        const Polygons triangles = turned_triangles(false);
        for (std::size_t i = 0; i < count; ++i) {
            ClipperLib::Path path;
            for (const Vec2& p : triangles[i * (triangles.size() / count)])
                path.emplace_back(std::llround(p.x * 1e6), std::llround(p.y * 1e6));
            if (i % 2 == 1) std::reverse(path.begin(), path.end());
            rings.push_back(std::move(path));
        }
        return rings;
    };
    auto crowded = fill_rings(rings_of(5000), ClipperLib::pftNonZero, {.stop = {}, .max_points = 0});
    ASSERT_FALSE(crowded.has_value());
    EXPECT_EQ(crowded.error(), RingUnionFault::TooLarge);
    auto few = fill_rings(rings_of(100), ClipperLib::pftNonZero, {.stop = {}, .max_points = 0});
    ASSERT_TRUE(few.has_value());
    EXPECT_FALSE(few->empty());
}

}  // namespace
}  // namespace tl::solid
