// Catmull-Clark subdivision: counts, boundary rules, the limit projection and independence of
// the edge map's seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tl-kernel/generators.hpp"

namespace tl::kernel::tests {
namespace {

// The cube [-1, 1]³ as six outward quads.
PolyMesh cube() {
    PolyMesh mesh;
    for (int i = 0; i < 8; ++i)
        mesh.positions.push_back({i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    mesh.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return mesh;
}

bool has_point(const std::vector<Vec3d>& points, const Vec3d& p) {
    return std::any_of(points.begin(), points.end(), [&](const Vec3d& q) {
        return std::fabs(q[0] - p[0]) < 1e-12 && std::fabs(q[1] - p[1]) < 1e-12 &&
               std::fabs(q[2] - p[2]) < 1e-12;
    });
}

TEST(Subdivide, LevelZeroReturnsTheMeshUnchanged) {
    const PolyMesh in = cube();
    const PolyMesh out = subdivide(in, 0);
    EXPECT_EQ(out.positions, in.positions);
    EXPECT_EQ(out.faces, in.faces);
}

TEST(Subdivide, CubeGivesTwentySixVerticesAndTwentyFourQuadsSymmetricAboutItsCentre) {
    const PolyMesh out = subdivide(cube(), 1);
    ASSERT_EQ(out.positions.size(), 26u);
    ASSERT_EQ(out.faces.size(), 24u);
    for (const auto& face : out.faces) EXPECT_EQ(face.size(), 4u);
    for (const Vec3d& p : out.positions) {
        EXPECT_TRUE(has_point(out.positions, {-p[0], -p[1], -p[2]}));
        EXPECT_TRUE(has_point(out.positions, {p[1], p[2], p[0]}));  // and about the diagonal
        // Every vertex was projected: the limit surface lies strictly inside the cage.
        EXPECT_LT(std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}), 1.0);
    }
    // The limit of a face centre of the once-smoothed cube, worked out by hand from the masks:
    // smoothing leaves it at (0, 0, 1) with its four edge neighbours at (±3/4, 0, 3/4) and
    // (0, ±3/4, 3/4) and its four diagonal neighbours at the moved corners (±5/9, ±5/9, 5/9);
    // the limit mask (16·P + 2·E + F)/36, E holding each edge neighbour twice, gives
    // z = (16 + 2·8·3/4 + 4·5/9)/36.
    EXPECT_TRUE(has_point(out.positions, {0, 0, (16 + 12 + 20.0 / 9) / 36}));
}

TEST(Subdivide, FlatQuadKeepsItsBoundaryAndProjectsOnlyItsCentre) {
    PolyMesh quad;
    quad.positions = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    quad.faces = {{0, 1, 2, 3}};
    const PolyMesh out = subdivide(quad, 1);
    ASSERT_EQ(out.positions.size(), 9u);
    ASSERT_EQ(out.faces.size(), 4u);
    const std::vector<Vec3d> expected = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 0, 0},
                                         {2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {1, 1, 0}};
    EXPECT_EQ(out.positions, expected);
}

TEST(Subdivide, NgonBecomesQuadsAroundItsCentre) {
    PolyMesh hexagon;
    for (int k = 0; k < 6; ++k)
        hexagon.positions.push_back({std::cos(k * M_PI / 3), std::sin(k * M_PI / 3), 0});
    hexagon.faces = {{0, 1, 2, 3, 4, 5}};
    const PolyMesh out = subdivide(hexagon, 1);
    ASSERT_EQ(out.faces.size(), 6u);
    const std::uint32_t centre = 6 + 6;  // after the 6 vertices and the 6 edge points
    for (const auto& face : out.faces) EXPECT_EQ(face[2], centre);
}

TEST(Subdivide, TwoLevelsOfACubeGrowFourfoldEachAndDoNotDependOnTheSeed) {
    const PolyMesh first = subdivide(cube(), 2);
    EXPECT_EQ(first.faces.size(), 96u);
    EXPECT_EQ(first.positions.size(), 98u);
    for (int run = 0; run < 5; ++run) {  // every call draws a fresh seed
        const PolyMesh again = subdivide(cube(), 2);
        EXPECT_EQ(again.positions, first.positions);
        EXPECT_EQ(again.faces, first.faces);
    }
}

}  // namespace
}  // namespace tl::kernel::tests
