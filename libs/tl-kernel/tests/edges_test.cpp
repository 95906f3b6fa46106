// Rims and corners on extruded outlines: the layers each finish makes, where they lie, how the
// ends meet, holes, and the same mesh on any number of threads.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cmath>
#include <numbers>

#include "support.hpp"
#include "tl-kernel/edges.hpp"

namespace tl::kernel::tests {
namespace {

constexpr double pi = std::numbers::pi;

solid::CrossSection square(double side) {
    return outline_cross_section(rectangle_points(side, side));
}

// The volume of a square prism whose end is inset along a profile of (inset, rise) points: a
// straight part, then frustums of squares between consecutive layers (a square inset inward
// keeps sharp corners).
double profiled_volume(double side, double height, const Points& profile) {
    double volume = side * side * (height - profile.front().second);
    for (std::size_t j = 0; j + 1 < profile.size(); ++j) {
        const double a = side - 2 * profile[j].first, b = side - 2 * profile[j + 1].first;
        const double t = profile[j].second - profile[j + 1].second;
        volume += t * (a * a + a * b + b * b) / 3;
    }
    return volume;
}

Points fillet_profile(double s) {
    Points profile;
    for (int i = 0; i <= 6; ++i) {
        const double theta = i * (pi / 2) / 6;
        profile.emplace_back(s * (1 - std::cos(theta)), s * (1 - std::sin(theta)));
    }
    return profile;
}

EdgeSettings top_only(EdgeFinish::Kind kind, double size) {
    EdgeSettings settings;
    settings.top = EdgeFinish{kind, size};
    return settings;
}

TEST(Edges, PlainExtrusionIsCentred) {
    auto solid = extrude_with_edges(square(10), 4, EdgeSettings{});
    ASSERT_TRUE(solid) << solid.error();
    EXPECT_EQ(solid->num_tri(), 12u);
    EXPECT_EQ(solid->bounding_box()->min.z, -2);
    EXPECT_EQ(solid->bounding_box()->max.z, 2);
}

TEST(Edges, HeightJustAboveTheLimitIsAccepted) {
    EXPECT_TRUE(
        extrude_with_edges(square(10), 0.00011, top_only(EdgeFinish::Kind::Chamfer, 0.0001001)));
}

TEST(Edges, TopFilletFollowsItsSevenLayers) {
    auto solid = extrude_with_edges(square(20), 10, top_only(EdgeFinish::Kind::Fillet, 2));
    ASSERT_TRUE(solid) << solid.error();
    // 1e-6: the layers' outlines are held on a 1 nm grid.
    EXPECT_NEAR(solid->volume(), profiled_volume(20, 10, fillet_profile(2)), 1e-4);
    EXPECT_NEAR(solid->bounding_box()->max.z, 5, 1e-12);
    EXPECT_NEAR(solid->bounding_box()->min.z, -5, 1e-12);
    // Top face inset by the size: one cap of the 16 mm square at z = 5, nothing wider there.
    const solid::Mesh64 mesh = solid->to_mesh();
    double widest_at_top = 0;
    for (std::size_t v = 0; v < mesh.num_vert(); ++v) {
        const double* p = &mesh.vert_properties[v * mesh.num_prop];
        if (p[2] == 5) widest_at_top = std::max(widest_at_top, std::fabs(p[0]));
    }
    EXPECT_NEAR(widest_at_top, 8, 1e-6);
}

TEST(Edges, ChamferOnlyAtTheBottom) {
    EdgeSettings settings;
    settings.bottom = EdgeFinish{EdgeFinish::Kind::Chamfer, 1};
    auto solid = extrude_with_edges(square(10), 3, settings);
    ASSERT_TRUE(solid) << solid.error();
    const Points chamfer{{0, 1}, {0.5, 0.5}, {1, 0}};
    EXPECT_NEAR(solid->volume(), profiled_volume(10, 3, chamfer), 1e-5);
}

TEST(Edges, EndsThatMeetShareTheirFirstLayer) {
    EdgeSettings settings;
    settings.top = EdgeFinish{EdgeFinish::Kind::Fillet, 2};
    settings.bottom = EdgeFinish{EdgeFinish::Kind::Chamfer, 3};
    auto solid = extrude_with_edges(square(20), 5, settings);
    ASSERT_TRUE(solid) << solid.error();
    // No straight side: the top's profile from z = 0.5 up, the chamfer's from 0.5 down.
    const double top = profiled_volume(20, 2, fillet_profile(2));
    const double bottom = profiled_volume(20, 3, {{0, 3}, {1.5, 1.5}, {3, 0}});
    EXPECT_NEAR(solid->volume(), top + bottom, 1e-4);
}

TEST(Edges, HoleWidensAlongTheSameProfile) {
    const solid::CrossSection ring = square(20) - square(10);
    auto plain = extrude_with_edges(ring, 5, EdgeSettings{});
    auto chamfered = extrude_with_edges(ring, 5, top_only(EdgeFinish::Kind::Chamfer, 1));
    ASSERT_TRUE(plain && chamfered) << (plain ? chamfered.error() : plain.error());
    // The outer boundary shrinks and the hole grows by the chamfer: less material than with
    // the hole plain, more than with a hole grown with sharp corners (its grown corners are
    // rounded).
    const Points chamfer{{0, 1}, {0.5, 0.5}, {1, 0}};
    Points grow;
    for (const auto& [inset, rise] : chamfer) grow.emplace_back(-inset, rise);
    const double outer = profiled_volume(20, 5, chamfer);
    EXPECT_LT(chamfered->volume(), outer - 10 * 10 * 5);
    EXPECT_GT(chamfered->volume(), outer - profiled_volume(10, 5, grow));
    // On the top face the hole's sides stand at ±6, the outer ones at ±9.
    const solid::Mesh64 mesh = chamfered->to_mesh();
    int hole_side = 0, outer_side = 0;
    for (std::size_t v = 0; v < mesh.num_vert(); ++v) {
        const double* p = &mesh.vert_properties[v * mesh.num_prop];
        if (p[2] != 2.5) continue;
        hole_side += std::fabs(std::fabs(p[0]) - 6) < 1e-6 && std::fabs(p[1]) <= 5;
        outer_side += std::fabs(std::fabs(p[0]) - 9) < 1e-6;
    }
    EXPECT_GT(hole_side, 0);
    EXPECT_GT(outer_side, 0);
}

TEST(Edges, SameMeshOnAnyNumberOfThreads) {
    const json::Value shape = parse(
        R"({"kind":"star","points":40,"outer":20,"inner":12,"height":6,"corners":0.5,)"
        R"("edges":{"top":{"kind":"fillet","size":1.5},"bottom":{"kind":"chamfer","size":1}}})");
    std::vector<solid::Mesh64> meshes;
    for (int threads : {1, 2, 8}) {
        tbb::task_arena arena(threads);
        arena.execute([&] {
            auto solid = parse_shape(shape);
            ASSERT_TRUE(solid) << solid.error();
            meshes.push_back(solid->to_mesh());
        });
    }
    ASSERT_EQ(meshes.size(), 3u);
    for (std::size_t i = 1; i < meshes.size(); ++i) {
        EXPECT_EQ(meshes[i].vert_properties, meshes[0].vert_properties);
        EXPECT_EQ(meshes[i].tri_verts, meshes[0].tri_verts);
    }
}

TEST(Edges, SettingsReadWithDefaults) {
    auto none = read_edge_settings(parse(R"({"edges":{"top":null},"corners":null})"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_treatment());
    auto both = read_edge_settings(parse(
        R"({"corners":2,"edges":{"top":{"kind":"fillet","size":1,"x":0},"bottom":{"kind":"chamfer","size":0.5}}})"));
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->corners, 2);
    EXPECT_EQ(both->top->kind, EdgeFinish::Kind::Fillet);
    EXPECT_EQ(both->bottom->size, 0.5);
}

TEST(Edges, SegmentRule) {
    EXPECT_EQ(offset_segments(0), 8);
    EXPECT_EQ(offset_segments(0.01), 8);
    EXPECT_EQ(offset_segments(2), 45);
    EXPECT_EQ(offset_segments(1000), 96);
}

TEST(Edges, CleaningDropsRepeatsAndSlivers) {
    const solid::Polygons polygons{
        {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1e-10}},  // a repeat and a closing near-repeat
        {{0, 0}, {1, 0}, {2, 1e-13}},                  // no area
        {{0, 0}, {1, 0}}};
    const auto rings = clean_rings(polygons);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0], (Points{{0, 0}, {1, 0}, {1, 1}}));
}

}  // namespace
}  // namespace tl::kernel::tests
