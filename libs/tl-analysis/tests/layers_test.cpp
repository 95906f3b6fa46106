#include "tl-analysis/layers.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>

#include <gtest/gtest.h>

#include "shapes.hpp"
#include "tl-analysis/bvh.hpp"

namespace tl::analysis {
namespace {

using testing::box;
using testing::document;
using testing::Part;

constexpr double inf = std::numeric_limits<double>::infinity();


struct Sliced {
    AnalysisMesh mesh;
    std::vector<WeldedTriangle> welded;
    Contacts contacts;
    std::uint64_t n;
    LayerAreas areas;
};

// Bed contact as the driver classifies it: the highest corner within the tolerance above the
// lowest point.
std::vector<std::uint8_t> bed_flags(const AnalysisMesh& mesh, double tolerance) {
    std::vector<std::uint8_t> flags;
    for (const auto& t : mesh.triangles) {
        const double high = std::max({t.corners[0][2], t.corners[1][2], t.corners[2][2]});
        flags.push_back(high <= mesh.bounds.min[2] + tolerance);
    }
    return flags;
}

Sliced slice(const model::ModelDoc& doc, LayerPlan plan = {},
             const PrintSettings& settings = PrintSettings::defaults()) {
    Sliced s{*AnalysisMesh::build(doc, 0), {}, {}, 0, {}};
    s.welded = weld_corners(s.mesh, doc);
    const auto bvh = TriangleBvh::build(s.mesh);
    s.contacts = *contact_pass(s.mesh, bvh, {});
    s.n = layer_count(s.mesh, plan);
    s.areas = layer_areas(s.mesh, s.welded, s.contacts, bed_flags(s.mesh, settings.bedTolerance), plan,
                          s.n, settings);
    return s;
}

// The cross-section area of every layer by a second route, sharing nothing with the slicer:
// each triangle's cut is oriented by its normal and the cuts' cross products are summed as they
// come, never joined.
double oracle_area(const AnalysisMesh& mesh, double z) {
    double doubled = 0;
    for (const auto& t : mesh.triangles) {
        if (!(t.area > 0)) continue;
        std::vector<std::array<double, 2>> cut;
        for (int e = 0; e < 3; ++e) {
            const auto& p = t.corners[e];
            const auto& q = t.corners[(e + 1) % 3];
            const bool p_up = p[2] >= z;
            const bool q_up = q[2] >= z;
            if (p_up == q_up) continue;
            const double s = (z - p[2]) / (static_cast<double>(q[2]) - p[2]);
            cut.push_back({p[0] + s * (static_cast<double>(q[0]) - p[0]),
                           p[1] + s * (static_cast<double>(q[1]) - p[1])});
        }
        if (cut.size() != 2) continue;
        auto a = cut[0];
        auto b = cut[1];
        // The outside (the normal) lies to the right of a -> b.
        const double right = t.normal[0] * (b[1] - a[1]) - t.normal[1] * (b[0] - a[0]);
        if (right < 0) std::swap(a, b);
        doubled += a[0] * b[1] - a[1] * b[0];
    }
    return doubled / 2;
}

void expect_oracle_agrees(const Sliced& s, const LayerPlan& plan) {
    for (std::uint64_t i = 0; i < s.n; ++i) {
        const double z = layer_centre(i, plan) + s.mesh.bounds.min[2];
        const double oracle = oracle_area(s.mesh, z);
        EXPECT_NEAR(s.areas.area[i], std::max(oracle, 0.0), 1e-9 * std::max(1.0, std::fabs(oracle)))
            << "layer " << i;
    }
}

// ---- known shapes -------------------------------------------------------------------------

TEST(LayerAreas, TenMillimetreCube) {
    const LayerPlan plan;
    const auto s = slice(document({Part{box({0, 0, 0}, {10, 10, 10})}}), plan);
    ASSERT_EQ(s.n, 50u);
    double top = 0, solid = 0, bridge = 0;
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_NEAR(s.areas.area[i], 100.0, 1e-9) << i;
        EXPECT_NEAR(s.areas.perimeter[i], 40.0, 1e-9) << i;
        EXPECT_EQ(s.areas.islands[i], 1u) << i;
        EXPECT_GT(s.areas.outer_wall_time[i], 0.0);
        top += s.areas.top_area[i];
        solid += s.areas.solid_area[i];
        bridge += s.areas.bridge_area[i];
    }
    // The top face's 100 mm² finish the last layer; 5 top and 3 bottom shells of 100 mm².
    EXPECT_NEAR(s.areas.top_area[49], 100.0, 1e-9);
    EXPECT_NEAR(top, 100.0, 1e-9);
    EXPECT_NEAR(solid, 800.0, 1e-9);
    for (std::size_t i : {0u, 1u, 2u, 45u, 46u, 47u, 48u, 49u}) EXPECT_NEAR(s.areas.solid_area[i], 100.0, 1e-9) << i;
    EXPECT_EQ(s.areas.solid_area[3], 0.0);
    // The bottom rests on the bed: the only bridge is the first skin over the infill below the
    // top, a band without a layer centre, given whole to the layer holding its middle.
    EXPECT_NEAR(bridge, 100.0, 1e-9);
    EXPECT_NEAR(s.areas.bridge_area[45], 100.0, 1e-9);
    expect_oracle_agrees(s, plan);
}

TEST(LayerAreas, UvSphereFollowsTheCircleAreas) {
    const LayerPlan plan;
    const double r = 10;
    const auto s = slice(document({Part{testing::sphere({0, 0, r}, r, 128, 64)}}), plan);
    ASSERT_EQ(s.n, 100u);
    for (std::uint64_t i = 0; i < s.n; ++i) {
        const double z = layer_centre(i, plan);
        const double exact = std::numbers::pi * (r * r - (z - r) * (z - r));
        // Inscribed polygons and flattened stacks lose at most this much.
        EXPECT_NEAR(s.areas.area[i], exact, 0.01 * exact + 2 * std::numbers::pi * r * 0.05) << i;
        EXPECT_EQ(s.areas.islands[i], 1u) << i;
    }
    expect_oracle_agrees(s, plan);
}

TEST(LayerAreas, HollowSphereSubtractsItsCavity) {
    const LayerPlan plan;
    const auto s = slice(document({Part{testing::join(testing::sphere({0, 0, 10}, 10, 64, 32),
                                                      testing::sphere({0, 0, 10}, 8, 64, 32, true))}}),
                         plan);
    EXPECT_EQ(body_lowest_points(s.mesh, s.welded, s.contacts), (std::vector<double>{0.0, 2.0}));
    // Through the middle: one island around one hole.
    EXPECT_EQ(s.areas.islands[50], 1u);
    const double z = layer_centre(50, plan) - 10;
    const double exact = std::numbers::pi * ((100 - z * z) - (64 - z * z));
    EXPECT_NEAR(s.areas.area[50], exact, 0.01 * exact + 2);
    expect_oracle_agrees(s, plan);
}

TEST(LayerAreas, RegionsSideBySideWalkTheirOwnContours) {
    const LayerPlan plan;
    const auto s = slice(document({Part{box({0, 0, 0}, {10, 10, 10}), 0, 0},
                                   Part{box({10, 0, 0}, {20, 10, 10}), 0, 1}}),
                         plan);
    for (std::size_t i = 0; i < s.n; ++i) {
        EXPECT_EQ(s.areas.islands[i], 2u) << i;
        EXPECT_NEAR(s.areas.area[i], 200.0, 1e-9) << i;
        EXPECT_NEAR(s.areas.perimeter[i], 80.0, 1e-9) << i;
    }
}

TEST(LayerAreas, EmptyLayersBetweenTwoSolidsMeasureNothing) {
    const LayerPlan plan;
    const auto s = slice(document({Part{box({0, 0, 0}, {10, 10, 1})}, Part{box({0, 0, 3}, {10, 10, 4})}}), plan);
    // Layer 10 (centre 2.1) lies in the gap.
    EXPECT_EQ(s.areas.area[10], 0.0);
    EXPECT_EQ(s.areas.perimeter[10], 0.0);
    EXPECT_EQ(s.areas.islands[10], 0u);
    EXPECT_EQ(s.areas.outer_wall_time[10], 0.0);
    EXPECT_EQ(s.areas.inner_wall_time[10], 0.0);
}

TEST(LayerAreas, DownwardFacesOffTheBedBridge) {
    const LayerPlan plan;
    // A bridge: a slab lifted 1 mm above a post.
    auto doc = document({Part{box({4, 4, 0}, {6, 6, 1})}, Part{box({0, 0, 1}, {10, 10, 2})}});
    const auto s = slice(doc, plan);
    double bridge = 0;
    for (double b : s.areas.bridge_area) bridge += b;
    // The slab's underside (100 mm²) bridges, and its top's first skin over infill lies 1 mm
    // below the top; both bands hold no layer centre and go to the layer holding z = 1. The
    // post's top lies against the slab (a contact) and its bottom rests on the bed: neither
    // bridges.
    EXPECT_NEAR(s.areas.bridge_area[5], 200.0, 1e-9);
    EXPECT_NEAR(bridge, 200.0, 1e-9);
}

// ---- layer numbering ----------------------------------------------------------------------

struct RangeRow {
    std::string name;
    double low, high;
    std::uint64_t n;
    std::uint64_t first, last;
};
void PrintTo(const RangeRow& row, std::ostream* os) {
    *os << row.name;
}

class LayerRange : public ::testing::TestWithParam<RangeRow> {};

TEST_P(LayerRange, CentresInTheBandOrTheMiddlesLayer) {
    const auto& row = GetParam();
    const LayerPlan plan{0.3, 0.2, 1};
    EXPECT_EQ(layer_range(row.low, row.high, plan, row.n), (std::pair{row.first, row.last}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LayerRange,
    ::testing::Values(RangeRow{"below the first centre", 0.0, 0.1, 10, 0, 0},
                      RangeRow{"first layer only", 0.0, 0.2, 10, 0, 0},
                      RangeRow{"first two layers", 0.0, 0.4, 10, 0, 1},
                      RangeRow{"between two centres", 0.41, 0.59, 10, 2, 2},
                      RangeRow{"exactly on a centre", 0.6, 0.6, 10, 2, 2},
                      RangeRow{"above the top", 50.0, 60.0, 10, 9, 9},
                      RangeRow{"whole object", -1.0, 1.9, 10, 0, 8},
                      RangeRow{"below the object", -5.0, -4.0, 10, 0, 0},
                      RangeRow{"huge band", -1e300, 1e300, 10, 0, 9}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ---- contours and wall times --------------------------------------------------------------

std::vector<SliceSegment> square(double size, std::uint64_t keys_from = 1) {
    std::vector<SliceSegment> segs;
    const std::array<std::array<double, 2>, 4> p{{{0, 0}, {size, 0}, {size, size}, {0, size}}};
    for (std::uint64_t i = 0; i < 4; ++i) {
        segs.push_back({p[i], p[(i + 1) % 4], keys_from + i, keys_from + (i + 1) % 4, 0});
    }
    return segs;
}

TEST(LayerLoops, NoSegmentsMeasureNothing) {
    const auto t = layer_loops({}, PrintSettings::defaults(), LayerPlan{}, 3);
    EXPECT_EQ(t.area, 0.0);
    EXPECT_EQ(t.islands, 0u);
    EXPECT_EQ(t.outer_wall_time, 0.0);
}

TEST(LayerLoops, FirstLayerSquareTakesTheHandWorkedTime) {
    const auto settings = PrintSettings::defaults();
    const auto t = layer_loops(square(10), settings, LayerPlan{}, 0);
    EXPECT_NEAR(t.area, 100.0, 1e-12);
    EXPECT_EQ(t.islands, 1u);
    // Every corner turns 90°: junction speed 9 / (2 sin 45°); cruise at 50 mm/s, 500 mm/s².
    const double v = 9 / (2 * std::sqrt(0.5));
    const double per_move = (2 * 50 - 2 * v) / 500 + (10 - (2 * 2500 - 2 * v * v) / 1000) / 50;
    EXPECT_NEAR(t.outer_wall_time, 4 * per_move, 1e-12);
    EXPECT_NEAR(t.inner_wall_time, 4 * per_move, 1e-12);
    // Coarsened plans treat layer 0 like any other.
    const auto later = layer_loops(square(10), settings, LayerPlan{0.2, 0.2, 2}, 0);
    EXPECT_LT(later.outer_wall_time, t.outer_wall_time);
    EXPECT_LT(later.inner_wall_time, later.outer_wall_time);
}

TEST(LayerLoops, ClosedWithinAThousandthEvenWithoutASuccessor) {
    const auto settings = PrintSettings::defaults();
    const auto closed = layer_loops(square(10), settings, LayerPlan{}, 5);
    auto broken = square(10);
    broken[3].end_key = 99;  // leads nowhere
    broken[3].end[1] += 0.0005;
    const auto near = layer_loops(broken, settings, LayerPlan{}, 5);
    EXPECT_NEAR(near.outer_wall_time, closed.outer_wall_time, 1e-5);
    auto open = square(10);
    open[3].end_key = 99;
    open[3].end[1] += 0.002;
    const auto far = layer_loops(open, settings, LayerPlan{}, 5);
    EXPECT_GT(far.outer_wall_time, closed.outer_wall_time + 1e-3);
    // Holes subtract, and count no island.
    auto hole = square(4, 10);
    for (auto& s : hole) {
        std::swap(s.start, s.end);
        std::swap(s.start_key, s.end_key);
        s.start[0] += 3, s.end[0] += 3, s.start[1] += 3, s.end[1] += 3;
    }
    auto both = square(10);
    both.insert(both.end(), hole.begin(), hole.end());
    const auto ring = layer_loops(both, settings, LayerPlan{}, 5);
    EXPECT_NEAR(ring.area, 84.0, 1e-12);
    EXPECT_EQ(ring.islands, 1u);
    EXPECT_NEAR(ring.perimeter, 56.0, 1e-12);
}

TEST(LayerLoops, OverhangsSlowTheOuterWallOnly) {
    const auto settings = PrintSettings::defaults();
    auto steep = square(10);
    for (auto& s : steep) s.down = 0.9;  // r = 0.2 * 0.9 / 0.436 / 0.42: the steepest band
    const auto flat = layer_loops(square(10), settings, LayerPlan{}, 5);
    const auto slow = layer_loops(steep, settings, LayerPlan{}, 5);
    EXPECT_GT(slow.outer_wall_time, 10 * flat.outer_wall_time / 2);
    EXPECT_EQ(slow.inner_wall_time, flat.inner_wall_time);
    // The first layer has no overhang caps, unless the plan was coarsened.
    EXPECT_EQ(layer_loops(steep, settings, LayerPlan{}, 0).outer_wall_time,
              layer_loops(square(10), settings, LayerPlan{}, 0).outer_wall_time);
    const LayerPlan coarse{0.2, 0.2, 2};
    EXPECT_GT(layer_loops(steep, settings, coarse, 0).outer_wall_time,
              layer_loops(square(10), settings, coarse, 0).outer_wall_time);
}

TEST(PathTime, OpenChainStartsAndEndsAtRest) {
    const Move straight{{1, 0}, 100, inf};
    const Move moves[] = {straight};
    // Accelerate to 100 mm/s over 5 mm, cruise 90 mm, brake over 5 mm.
    EXPECT_NEAR(path_time(moves, false, 100, 1000, 9, false), 0.1 + 0.9 + 0.1, 1e-12);
    const auto v = junction_speeds(moves, false, 100, 9, false);
    EXPECT_EQ(v, (std::vector<double>{0.0}));
    EXPECT_EQ(path_time({}, true, 100, 1000, 9, false), 0.0);
}

// ---- filaments ----------------------------------------------------------------------------

TEST(LayerFilaments, RegionsAndPaintOverTheirLayers) {
    auto doc = document({Part{box({0, 0, 0}, {10, 10, 1}), 0, 0}, Part{box({0, 0, 1}, {10, 10, 2}), 0, 2}});
    doc.palette.push_back({"f3", "Filament 3", "#000000", {}});
    // Paint the upper box's top with filament 3, and one with its own filament (no change).
    doc.regions[1].paint = std::vector<std::uint16_t>(12, 0xFFFF);
    (*doc.regions[1].paint)[2] = 3;
    (*doc.regions[1].paint)[3] = 2;
    const auto mesh = *AnalysisMesh::build(doc, 0);
    const LayerPlan plan;
    const auto sets = layer_filaments(mesh, doc, plan, 10);
    ASSERT_EQ(sets.size(), 10u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(sets[i], 0b001u) << i;
    // Layer 4 (centre 0.9) to 9 (centre 1.9): the upper box from 1.1 on, and the flat top at
    // z = 2 lies between centres: it paints nothing.
    for (std::size_t i = 5; i < 10; ++i) EXPECT_EQ(sets[i], 0b100u) << i;
}

}  // namespace
}  // namespace tl::analysis
