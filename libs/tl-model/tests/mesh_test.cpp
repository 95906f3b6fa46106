/*
 * Tests a mesh on its own, with no document around it: the check for faults, the bounding box and
 * the signed volume. The check is driven by a table in which each case edits a fresh cube and
 * names the sentence expected. Bounds and volume are also called on meshes the check would refuse,
 * with NaN coordinates or a corner out of range, and must still give a defined result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fixtures.hpp"

namespace tl::model {
namespace {

using testing::cube;
using testing::fan;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

const std::string coordinate = "The mesh has an invalid coordinate.";
const std::string triangle = "The mesh has an invalid triangle.";
// One sentence covers both limits, so too many triangles and too many vertices expect the same
// text.
const std::string size = "The mesh has more than 500000 triangles or 1500000 vertices.";

// `change` edits a unit cube in place or replaces it, so a case states only what differs from a
// mesh that passes.
struct CheckCase {
    std::string name;
    std::function<void(Mesh&)> change;
    std::string expected;  // empty: passes
};

// The faults are judged in the order size, coordinates, triangles. The cases with two faults at
// once pin that order; reordering the check would change their sentence.
TEST(MeshCheck, RefusesWithTheFirstFault) {
    // Floats near 20000 are 1/512 apart, so this is 20000.001953125, the smallest value the check
    // must refuse.
    const float above = std::nextafter(20000.0f, inf);
    const CheckCase cases[] = {
        {"cube", [](Mesh&) {}, ""},
        {"empty mesh", [](Mesh& m) { m = Mesh{}; }, ""},
        {"vertices without triangles", [](Mesh& m) { m.triangles.clear(); }, ""},
        {"exactly 20000 and -20000",
         [](Mesh& m) {
             // The limit itself is allowed, on both sides of zero.
             m.vertices[1] = {20000.0f, -20000.0f, 20000.0f};
         },
         ""},
        {"next float above 20000", [=](Mesh& m) { m.vertices[7][2] = above; }, coordinate},
        {"next float below -20000", [=](Mesh& m) { m.vertices[0][0] = -above; }, coordinate},
        {"infinity", [](Mesh& m) { m.vertices[3][1] = inf; }, coordinate},
        {"minus infinity", [](Mesh& m) { m.vertices[3][0] = -inf; }, coordinate},
        {"NaN", [](Mesh& m) { m.vertices[2][2] = nan; }, coordinate},
        {"coordinates judged before triangles",
         [](Mesh& m) {
             // The bad triangle is the first one and the NaN is in the last vertex, so every
             // coordinate must be looked at before any triangle.
             m.triangles[0] = {0, 0, 1};
             m.vertices.back()[0] = nan;
         },
         coordinate},
        {"repeated corner a = b",
         [](Mesh& m) {
             m.triangles[0] = {0, 0, 1};
         },
         triangle},
        {"repeated corner b = c",
         [](Mesh& m) {
             m.triangles[5] = {0, 1, 1};
         },
         triangle},
        {"repeated corner a = c",
         [](Mesh& m) {
             m.triangles[11] = {2, 1, 2};
         },
         triangle},
        {"corner equal to the vertex count",
         [](Mesh& m) {
             // The cube has 8 vertices, so 7 is the last valid index and 8 the first invalid one.
             m.triangles[4] = {0, 1, 8};
         },
         triangle},
        {"corner far out of range", [](Mesh& m) { m.triangles[4][0] = 0xFFFFFFFF; }, triangle},
        {"500,000 triangles", [](Mesh& m) { m = fan(500'000); }, ""},
        {"500,001 triangles", [](Mesh& m) { m = fan(500'001); }, size},
        {"1,500,000 vertices", [](Mesh& m) { m.vertices.resize(1'500'000); }, ""},
        {"1,500,001 vertices", [](Mesh& m) { m.vertices.resize(1'500'001); }, size},
        {"size judged before coordinates",
         [](Mesh& m) {
             m.vertices.resize(1'500'001);
             m.vertices[0][0] = nan;
         },
         size},
    };
    for (const auto& c : cases) {
        Mesh m = cube();
        c.change(m);
        const auto result = m.check();
        EXPECT_TRUE(testing::outcome_is(result, c.expected)) << c.name;
    }
}

TEST(MeshBounds, NoneWithoutVertices) {
    EXPECT_EQ(Mesh{}.bounds(), std::nullopt);
}

TEST(MeshBounds, SpansEveryVertex) {
    const auto b = cube(2.0f, {-1.0f, 3.0f, -7.5f}).bounds();
    ASSERT_TRUE(b);
    // Every number here is exact in a float, for example -7.5 + 2 = -5.5, so plain equality works.
    EXPECT_EQ(*b, (Bounds{{-1.0f, 3.0f, -7.5f}, {1.0f, 5.0f, -5.5f}}));
}

TEST(MeshBounds, NaNNeverReplacesANumber) {
    Mesh m;
    // NaN first on x: the later numbers replace it. NaN later on y: it is passed over.
    m.vertices = {{nan, 1.0f, nan}, {2.0f, nan, nan}, {-3.0f, 4.0f, nan}};
    const auto b = m.bounds();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->min[0], -3.0f);
    EXPECT_EQ(b->max[0], 2.0f);
    EXPECT_EQ(b->min[1], 1.0f);
    EXPECT_EQ(b->max[1], 4.0f);
    // With no number at all on z the NaN stays. NaN is unequal to itself, so EXPECT_EQ could not
    // test this.
    EXPECT_TRUE(std::isnan(b->min[2]) && std::isnan(b->max[2]));
}

TEST(MeshVolume, SignFollowsWinding) {
    // Each term is divided by 6 before the sum, so the total is 1 to rounding.
    EXPECT_DOUBLE_EQ(cube().volume(), 1.0);
    EXPECT_DOUBLE_EQ(cube(3.0f, {10.0f, -20.0f, 5.0f}).volume(), 27.0);
    Mesh reversed = cube();
    // Swapping two corners turns each triangle round and flips the sign of its term.
    for (Triangle& t : reversed.triangles) std::swap(t[1], t[2]);
    EXPECT_DOUBLE_EQ(reversed.volume(), -1.0);
    EXPECT_EQ(Mesh{}.volume(), 0.0);
}

TEST(MeshVolume, UsesDoublesFromTheFloats) {
    // 0.1f is not 0.1: the result must be the product of the stored floats in doubles.
    Mesh m;
    m.vertices = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}};
    m.triangles = {{1, 2, 3}};
    const double t = 0.1f;
    // EXPECT_EQ allows no rounding difference, so this repeats the triple product's order of
    // operations: t * (t * t - 0 * 0), then the division by 6.
    EXPECT_EQ(m.volume(), t * (t * t - 0 * 0) / 6.0);
}

TEST(MeshVolume, CornerOutOfRangeCountsAsTheOrigin) {
    Mesh m;
    m.vertices = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Index 99 with three vertices: the volume must not depend on `check` having passed first. The
    // first triangle gives 1/6, the second adds 0.
    m.triangles = {{0, 1, 2}, {0, 1, 99}};
    // The second term has the origin as a corner: its triple product is 0.
    EXPECT_EQ(m.volume(), 1.0 / 6.0);
}

}  // namespace
}  // namespace tl::model
