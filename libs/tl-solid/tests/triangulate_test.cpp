// Polygon triangulation: counts, coverage, every point used, and refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "boolean_faces.hpp"
#include "point_tree.hpp"
#include "polygon.hpp"
#include "tl-solid/triangulate.hpp"

namespace tl::solid {
namespace {

SimplePolygon ring(std::initializer_list<Vec2> p) {
    return p;
}
SimplePolygon circle(double r, int n, Vec2 c = {}, bool clockwise = false) {
    SimplePolygon out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n * (clockwise ? -1 : 1);
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}
SimplePolygon reversed(SimplePolygon p) {
    return {p.rbegin(), p.rend()};
}

double ring_area(const SimplePolygon& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) a += cross(p[i], p[(i + 1) % p.size()]);
    return a / 2;
}

struct Case {
    const char* name;
    Polygons polygons;
    std::size_t holes;  // triangles expected: n - 2 + 2 * holes per polygon, summed
    std::size_t polygons_out = 1;
};

// A "B"-like glyph: an outline with two counters and a few near-collinear points.
Polygons glyph() {
    SimplePolygon outer{{0, 0},   {6, 0},   {8, 1.5}, {8, 3.5}, {7, 4},
                        {8, 4.5}, {8, 6.5}, {6, 8},   {0, 8},   {0, 4.0000000000001}};
    SimplePolygon upper = reversed({{2, 4.8}, {5.5, 4.8}, {6, 5.5}, {6, 6}, {5.5, 6.6}, {2, 6.6}});
    SimplePolygon lower = reversed({{2, 1.4}, {5.5, 1.4}, {6, 2}, {6, 2.6}, {5.5, 3.2}, {2, 3.2}});
    return {outer, upper, lower};
}

// A band between an outline with a hole and its inset: four nested rings.
Polygons band() {
    return {circle(10, 48), reversed(circle(9, 48)), circle(4, 32), reversed(circle(3, 32))};
}

// Forty holes in rows and columns, each one's right-most corner on the ray through the left-most
// corners of the holes to its right, and one column shifted half a row: enough holes for the
// keyholes to search by rows, with rays running exactly through corners.
Polygons grid_of_holes() {
    Polygons p{ring({{0, 0}, {32, 0}, {32, 22}, {0, 22}})};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 5; ++j) {
            const Vec2 c{2.0 + 4 * i, 2.0 + 4 * j + (i == 5 ? 2 : 0)};
            p.push_back(reversed({c + Vec2{1.25, 0}, c + Vec2{0.75, 0.75}, c + Vec2{0, 1.25},
                                  c + Vec2{-0.75, 0.75}, c + Vec2{-1.25, 0},
                                  c + Vec2{-0.75, -0.75}, c + Vec2{0, -1.25},
                                  c + Vec2{0.75, -0.75}}));
        }
    return p;
}

class Triangulation : public ::testing::TestWithParam<Case> {};

TEST_P(Triangulation, UsesEveryPointAndCoversTheRegion) {
    const Case& c = GetParam();
    const auto result = triangulate_polygons(c.polygons);
    ASSERT_TRUE(result.has_value()) << result.error();
    std::size_t n = 0;
    double area = 0;
    for (const auto& p : c.polygons) {
        n += p.size();
        area += ring_area(p);
    }
    EXPECT_EQ(result->size(), n - 2 * c.polygons_out + 2 * c.holes);
    std::vector<Vec2> points;
    for (const auto& p : c.polygons) points.insert(points.end(), p.begin(), p.end());
    std::vector<int> used(n, 0);
    double covered = 0, absolute = 0;
    for (const Triangle& t : *result) {
        for (std::uint32_t i : t) {
            ASSERT_LT(i, n);
            used[i] = 1;
        }
        const double a = cross(points[t[1]] - points[t[0]], points[t[2]] - points[t[0]]) / 2;
        covered += a;
        absolute += std::abs(a);
    }
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(used[i]) << "point " << i << " unused";
    EXPECT_NEAR(covered, area, 1e-9 * std::max(1.0, std::abs(area)));
    // No triangle is inverted: the cover is simple.
    EXPECT_NEAR(absolute, std::abs(area), 1e-9 * std::max(1.0, std::abs(area)));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Triangulation,
    ::testing::Values(
        Case{"square", {ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}})}, 0},
        Case{"collinear_pentagon", {ring({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}})}, 0},
        Case{"clockwise", {ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}})}, 0},
        Case{"comb",
             {ring({{0, 0},
                    {5, 0},
                    {5, 3},
                    {4, 3},
                    {4, 1},
                    {3, 1},
                    {3, 3},
                    {2, 3},
                    {2, 1},
                    {1, 1},
                    {1, 3},
                    {0, 3}})},
             0},
        Case{"annulus", {circle(5, 24), circle(3, 24, {}, true)}, 1},
        Case{"offset_hole", {circle(5, 40), circle(1, 12, {2.5, 0.5}, true)}, 1},
        Case{"glyph_two_counters", glyph(), 2}, Case{"band_two_nested_holes", band(), 2, 2},
        Case{"three_holes_in_a_row",
             {ring({{0, 0}, {10, 0}, {10, 2}, {0, 2}}),
              reversed({{1, 0.5}, {2, 0.5}, {2, 1.5}, {1, 1.5}}),
              reversed({{4, 0.5}, {5, 0.5}, {5, 1.5}, {4, 1.5}}),
              reversed({{7, 0.5}, {8, 0.5}, {8, 1.5}, {7, 1.5}})},
             3},
        Case{"grid_of_holes", grid_of_holes(), 40},
        Case{"hole_touching_the_outline",
             {ring({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), ring({{0, 0}, {1, 2}, {2, 1}})},
             1},
        // A box standing on a face in its corner, where the diagonal runs through the
        // box's far corner: every corner of the hole lies on the outline.
        Case{"hole_touching_the_outline_with_every_corner",
             {ring({{2, 5}, {4, 5}, {4, 6}}), ring({{3, 5}, {3, 5.5}, {4, 5.5}, {4, 5}})},
             1},
        Case{"near_collinear_dent", {ring({{0, 0}, {1, -1e-15}, {2, 0}, {2, 2}, {0, 2}})}, 0},
        Case{"repeated_point", {ring({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}})}, 0},
        Case{"two_islands",
             {ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), ring({{3, 0}, {4, 0}, {4, 1}, {3, 1}})},
             0,
             2},
        Case{"many_points", {circle(50, 4096)}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Triangulate, DegenerateRingsStillGiveTheirCount) {
    // A bow-tie and a flat sliver: not refused, n - 2 triangles each.
    const auto bowtie = triangulate_polygons({ring({{0, 0}, {1, 1}, {1, 0}, {0, 1}})});
    ASSERT_TRUE(bowtie.has_value());
    EXPECT_EQ(bowtie->size(), 2u);
    const auto sliver = triangulate_polygons({ring({{0, 0}, {1, 0}, {1, 1e-14}, {0.5, 1e-13}})});
    ASSERT_TRUE(sliver.has_value());
    EXPECT_EQ(sliver->size(), 2u);
    const auto line = triangulate_polygons({ring({{0, 0}, {1, 0}, {2, 0}, {1, 0}})});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->size(), 2u);
    EXPECT_TRUE(triangulate_polygons({}).value().empty());
}

TEST(Triangulate, ClockwiseInputKeepsItsWinding) {
    const SimplePolygon cw = ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    const auto t = triangulate_polygons({cw});
    ASSERT_TRUE(t.has_value());
    for (const Triangle& tri : *t)
        EXPECT_LT(cross(cw[tri[1]] - cw[tri[0]], cw[tri[2]] - cw[tri[0]]), 0);
}

// A plate's face with 190 holes, as a Boolean retriangulates it, and a ring of 100,000
// corners, as a cut around an apex leaves: under a context that has fired, the bridging and
// the clipping stop; under one that has not, every triangle comes out.
TEST(Triangulate, LongWorkLooksAtTheContext) {
    Polygons plate{ring({{-50, -50}, {50, -50}, {50, 50}})};
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < i; ++j)
            plate.push_back(circle(1.5, 48, {-47.5 + 5 * i, -47.5 + 5 * j}, true));
    const Polygons shapes[] = {plate, {circle(10, 100000)}};
    for (const Polygons& polygons : shapes) {
        std::size_t n = 0;
        for (const SimplePolygon& p : polygons) n += p.size();
        SCOPED_TRACE(n);
        std::atomic<bool> fired{true};
        EXPECT_FALSE(detail::triangulate_rings(polygons, -1, detail::Cancel(&fired)).has_value());
        fired = false;
        const auto all = detail::triangulate_rings(polygons, -1, detail::Cancel(&fired));
        ASSERT_TRUE(all.has_value());
        EXPECT_EQ(all->size(), n - 2 + 2 * (polygons.size() - 1));
    }
}

// The same ring as a Boolean's face pass assembles it from the directed edges of a cut
// triangle, before its ear clipping: the netting and the ring walk stop under a context that
// has fired, and close the whole ring under one that has not.
TEST(Triangulate, RingAssemblyLooksAtTheContext) {
    constexpr int n = 100000;
    std::vector<Vec3> pos;
    std::vector<std::pair<std::array<std::int32_t, 2>, int>> counted;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        pos.push_back({10 * std::cos(a), 10 * std::sin(a), 0});
        const std::int32_t j = (i + 1) % n;
        counted.push_back(i < j ? std::pair{std::array{i, j}, 1} : std::pair{std::array{j, i}, -1});
    }
    const detail::Frame frame({0, 0, 1}, false);
    std::atomic<bool> fired{true};
    auto copy = counted;
    EXPECT_TRUE(detail::net_edges(copy, detail::Cancel(&fired)).empty());
    copy = counted;
    auto edges = detail::net_edges(copy);
    ASSERT_EQ(edges.size(), std::size_t{n});
    Polygons rings;
    std::vector<std::int32_t> ring_vert;
    auto stopped = edges;
    EXPECT_FALSE(
        detail::close_rings(stopped, pos, frame, rings, ring_vert, detail::Cancel(&fired)));
    fired = false;
    rings.clear();
    ring_vert.clear();
    ASSERT_TRUE(detail::close_rings(edges, pos, frame, rings, ring_vert, detail::Cancel(&fired)));
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].size(), std::size_t{n});
}

struct Refusal {
    const char* name;
    Polygons polygons;
    const char* sentence;
};

TEST(Triangulate, FoldedRingsAreRefused) {
    const Refusal table[] = {
        {"traced_twice",
         {ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}})},
         "the rings fold onto themselves"},
        {"loop_inside_itself",
         {ring({{0, 0},
                {2, 0},
                {2, 2},
                {0, 2},
                {0, 0.5},
                {1, 0.5},
                {1, 1.5},
                {0.5, 1.5},
                {0.5, 0.5},
                {0, 0.5}})},
         "the rings fold onto themselves"},
        {"overlapping_figure",
         {ring({{0, 0}, {4, 0}, {4, 4}, {1, 4}, {1, 1}, {3, 1}, {3, 3}, {0, 3}})},
         "the rings fold onto themselves"},
        {"outer_rings_overlap",
         {ring({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), ring({{2, 2}, {6, 2}, {6, 6}, {2, 6}})},
         "the rings fold onto themselves"},
        {"two_points", {ring({{0, 0}, {1, 0}})}, "a ring needs at least 3 points"},
        {"nan",
         {ring({{0, 0}, {1, 0}, {std::nan(""), 1}})},
         "a polygon point is not a finite number"},
    };
    for (const Refusal& r : table) {
        SCOPED_TRACE(r.name);
        const auto t = triangulate_polygons(r.polygons);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error(), r.sentence);
    }
}

SimplePolygon square(double x0, double y0, double side, bool clockwise = false) {
    SimplePolygon p{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
    return clockwise ? reversed(p) : p;
}

struct FoldCase {
    const char* name;
    Polygons polygons;
    bool folds;
};

// Rings apart from one another are decided by a sweep, rings whose edges meet by two unions:
// both ways give the same answer on every row, whichever way the row is decided.
TEST(Triangulate, FoldCheckBySweepAgreesWithTheUnions) {
    const FoldCase table[] = {
        {"band", {circle(10, 96), circle(9, 96, {}, true)}, false},
        {"band_with_a_hole", band(), false},
        {"island_in_an_island", {square(0, 0, 10), square(2, 2, 3)}, true},
        {"hole_in_a_hole", {square(0, 0, 10), square(1, 1, 8, true), square(2, 2, 3, true)},
         false},
        {"clockwise_ring_in_a_clockwise_ring",
         {square(0, 0, 10, true), square(2, 2, 3, true)},
         true},
        {"island_in_a_hole", {square(0, 0, 10), square(1, 1, 8, true), square(2, 2, 3)}, false},
        {"lone_clockwise_ring", {square(0, 0, 1, true)}, false},
        // Within the grid's rounding of the outer ring's edges.
        {"speck_of_an_island", {square(0, 0, 100), square(50, 50, 1e-7)}, false},
        {"islands_side_by_side", {square(0, 0, 1), square(2, 0, 1), square(4, 0, 1)}, false},
        {"hole_touching_the_outline",
         {ring({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), ring({{0, 0}, {1, 2}, {2, 1}})},
         false},
        {"islands_sharing_an_edge", {square(0, 0, 1), square(1, 0, 1)}, false},
        {"islands_overlapping", {square(0, 0, 2), square(1, 1, 2)}, true},
        {"traced_twice",
         {ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}})},
         true},
        {"crossing_itself",
         {ring({{0, 0}, {4, 0}, {4, 4}, {1, 4}, {1, 1}, {3, 1}, {3, 3}, {0, 3}})},
         true},
        {"running_back", {ring({{0, 0}, {2, 0}, {1, 0}, {1, 1}})}, false},
    };
    for (const FoldCase& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::rings_fold(c.polygons), c.folds);
        EXPECT_EQ(detail::rings_fold_by_union(c.polygons), c.folds);
    }
}

// Random sets of polygons on a small grid of places and sizes, so that they fall apart,
// nested, touching and overlapping in about equal shares, in either winding.
TEST(Triangulate, FoldCheckBySweepAgreesWithTheUnionsOnRandomRings) {
    std::mt19937 rng(72);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int folds = 0;
    for (int round = 0; round < 3000; ++round) {
        Polygons polygons;
        for (int k = 1 + pick(4); k > 0; --k)
            polygons.push_back(circle(1 + pick(6), 3 + pick(6),
                                      {static_cast<double>(pick(8)), static_cast<double>(pick(8))},
                                      pick(2) == 1));
        const bool folds_by_union = detail::rings_fold_by_union(polygons);
        folds += folds_by_union;
        ASSERT_EQ(detail::rings_fold(polygons), folds_by_union) << "round " << round;
    }
    // Both answers come up often enough to mean something.
    EXPECT_GT(folds, 300);
    EXPECT_LT(folds, 2700);
}

// The sheet cut nets a plane's edges with the corners near them: a corner the segment query
// leaves out would leave an edge unsplit, one handed out twice a doubled split.
TEST(PointTree, SegmentQueryHandsOutEveryPointNearTheSegmentOnce) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    // Scattered points, a crowd round one place, and a row on one line (ties in a coordinate).
    std::vector<Vec2> at;
    for (int i = 0; i < 300; ++i) at.push_back({unit(rng), unit(rng)});
    for (int i = 0; i < 300; ++i) at.push_back({0.3 + 1e-3 * unit(rng), -0.2 + 1e-3 * unit(rng)});
    for (int i = 0; i < 100; ++i) at.push_back({0.5, -1 + 0.02 * i});
    std::vector<int> ids(at.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i) + 40;
    detail::PointTree tree;
    tree.build(ids, [&](int id) { return at[static_cast<std::size_t>(id - 40)]; }, true);
    auto near = [](Vec2 p, Vec2 q, Vec2 x, double reach) {
        const Vec2 d = q - p;
        const double dd = d.x * d.x + d.y * d.y;
        double s = dd > 0 ? ((x.x - p.x) * d.x + (x.y - p.y) * d.y) / dd : 0;
        s = std::clamp(s, 0.0, 1.0);
        const double dx = x.x - (p.x + d.x * s), dy = x.y - (p.y + d.y * s);
        return dx * dx + dy * dy <= reach * reach;
    };
    struct Segment {
        const char* name;
        Vec2 p, q;
        double reach;
    };
    const Segment segments[] = {
        {"across", {-1, -1}, {1, 0.7}, 0.01},
        {"through_the_crowd", {0.3, -0.5}, {0.3, 0.5}, 1e-4},
        {"along_the_row", {0.5, -2}, {0.5, 2}, 0},
        {"beside_the_row", {0.5 + 1e-9, -2}, {0.5 + 1e-9, 2}, 1e-9},
        {"a_point", {0.3, -0.2}, {0.3, -0.2}, 5e-4},
        {"outside", {2, 2}, {3, 2}, 0.5},
    };
    for (const Segment& s : segments) {
        SCOPED_TRACE(s.name);
        std::vector<int> seen(at.size(), 0);
        tree.query_segment(s.p, s.q, s.reach,
                           [&](int id) { ++seen[static_cast<std::size_t>(id - 40)]; });
        for (std::size_t i = 0; i < at.size(); ++i) {
            EXPECT_LE(seen[i], 1) << "point " << i;
            if (near(s.p, s.q, at[i], s.reach)) {
                EXPECT_EQ(seen[i], 1) << "point " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tl::solid
