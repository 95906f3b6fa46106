// The triangle hierarchy: its shape, the ray count behind inside tests, and the exact
// intersection tests behind the pair query.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "mesh_support.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

using Pos = std::array<double, 3>;

// Checks the triangle hierarchy on meshes small enough to verify by hand. Strips of separate
// triangles pin down the node layout, table rows feed the crossing count of a ray along +x and the
// exact triangle test, and one mixed mesh drives the label pair query. The query takes one
// triangle index at a time and works through a context that joins the hierarchy, skip flags,
// labels and a cancel token. The octahedron built first supplies corners where four triangles meet
// on the ray.
RawMesh octahedron() {
    RawMesh mesh{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, {}};
    for (std::uint32_t x : {0u, 1u})
        for (std::uint32_t y : {2u, 3u})
            for (std::uint32_t z : {4u, 5u}) {
                // Corners 0, 2 and 4 lie on the positive axes. With all three the sum is 3, odd,
                // and the order x, y, z already faces outward; mirroring one axis gives 2, so two
                // corners are swapped to keep the winding outward.
                const bool outward = ((x == 0) + (y == 2) + (z == 4)) % 2 == 1;
                mesh.triangles.push_back(outward ? std::array{x, y, z} : std::array{x, z, y});
            }
    return mesh;
}

// n separate small triangles along x.
RawMesh strip(std::uint32_t n) {
    RawMesh mesh;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Triangle i spans x from 2i to 2i + 1, which leaves a gap of one unit before the next, so
        // the bounds of any run of triangles are easy to predict.
        mesh.positions.push_back({2.0 * i, 0, 0});
        mesh.positions.push_back({2.0 * i + 1, 0, 0});
        mesh.positions.push_back({2.0 * i, 1, 0});
        mesh.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    return mesh;
}

TEST(Bvh, LeavesHoldAtMostEightTriangles) {
    const RawMesh eight = strip(8);
    const TriangleBvh one(eight);
    ASSERT_EQ(one.nodes().size(), 1u);
    EXPECT_EQ(one.nodes()[0].count, 8u);
    // The last of eight triangles has i = 7 and ends at 2 * 7 + 1 = 15.
    EXPECT_EQ(one.nodes()[0].max_x, 15);

    const RawMesh nine = strip(9);
    const TriangleBvh three(nine);
    ASSERT_EQ(three.nodes().size(), 3u);
    const auto& n = three.nodes();
    // A count of 0 marks the root as an inner node, and its first is then the index of its right
    // child, node 2. In a leaf, first is an offset into items() instead: 9 triangles split into 4
    // from offset 0 and 5 from offset 4.
    EXPECT_EQ(n[0].count, 0u);
    EXPECT_EQ(n[0].first, 2u);
    EXPECT_EQ(n[1].first, 0u);
    EXPECT_EQ(n[1].count, 4u);
    EXPECT_EQ(n[2].first, 4u);
    EXPECT_EQ(n[2].count, 5u);
    // Split along x at the median: the left leaf holds the four leftmost triangles.
    std::vector<std::uint32_t> left(three.items().begin(), three.items().begin() + 4);
    // The order of items inside a leaf is not part of the expectation, so a sorted copy is
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(n[1].max_x, 7);
    EXPECT_EQ(n[2].min_x, 8);
}

TEST(Bvh, EmptyMeshFindsNothing) {
    const RawMesh empty;
    const TriangleBvh bvh(empty);
    ASSERT_EQ(bvh.nodes().size(), 1u);
    EXPECT_EQ(bvh.nodes()[0].count, 0u);
    // The bounds of nothing are inverted, minimum above maximum. The count is 0 here too, so a
    // count of 0 alone does not prove that a node has children.
    EXPECT_EQ(bvh.nodes()[0].min_x, std::numeric_limits<double>::infinity());
    EXPECT_EQ(bvh.nodes()[0].max_z, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(bvh.ray_crossings({0, 0, 0}, {}, 0), 0u);
}

// One ray case. Since all labels are 0, an ignored label of 1 leaves every triangle in the count
// and 0 leaves none.
struct RayRow {
    const char* name;
    RawMesh mesh;
    Pos point;
    std::uint32_t ignored;  // every triangle is labelled 0
    std::size_t crossings;
};
// GoogleTest finds this overload by argument lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const RayRow& row, std::ostream* out) {
    *out << row.name;
}

class Rays : public ::testing::TestWithParam<RayRow> {};
TEST_P(Rays, CountCrossingsAhead) {
    const RayRow& row = GetParam();
    const TriangleBvh bvh(row.mesh);
    const std::vector<std::uint32_t> labels(row.mesh.triangles.size(), 0);
    EXPECT_EQ(bvh.ray_crossings(row.point, labels, row.ignored), row.crossings);
}
// The wall lies in the plane x = 1, square to the ray, so a start at x = 1 lies in its plane and
// counts 0, while a start at x = 0 counts 1. The flat triangle below contains the ray's direction.
const RawMesh wall{{{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, {{0, 1, 2}}};
const RawMesh flat{{{0, 0, 0.5}, {1, 0, 0.5}, {0, 1, 0.5}}, {{0, 1, 2}}};
INSTANTIATE_TEST_SUITE_P(
    Bvh, Rays,
    ::testing::Values(
        // The ray meets the diagonal edge that the cube's +x face shares between two triangles.
        RayRow{"inside a cube, through a shared edge", unit_cube(), {0.5, 0.3, 0.3}, 1, 1},
        RayRow{"inside a cube, off the edges", unit_cube(), {0.5, 0.2, 0.7}, 1, 1},
        RayRow{"before a cube", unit_cube(), {-1, 0.5, 0.5}, 1, 2},
        RayRow{"beyond a cube", unit_cube(), {2, 0.5, 0.5}, 1, 0},
        RayRow{"beside a cube", unit_cube(), {0.5, 1.5, 0.5}, 1, 0},
        RayRow{"inside, the own label ignored", unit_cube(), {0.5, 0.5, 0.5}, 0, 0},
        RayRow{"through a corner surrounded by a fan", octahedron(), {0, 0, 0}, 1, 1},
        RayRow{"through two fan corners", octahedron(), {-2, 0, 0}, 1, 2},
        RayRow{"in the triangle's plane", wall, {1, 0.2, 0.2}, 1, 0},
        RayRow{"ahead of a wall", wall, {0, 0.2, 0.2}, 1, 1},
        RayRow{"a plane parallel to the ray", flat, {-1, 0.2, 0.5}, 1, 0}));

// One triangle pair with the expected answer. Contact that is no more than a shared corner or
// shared edge does not count as meeting, but any contact beyond that does, even a single point on
// the other's face.
struct MeetRow {
    const char* name;
    Corners a, b;
    bool meet;
};
void PrintTo(const MeetRow& row, std::ostream* out) {
    *out << row.name;
}

class Meet : public ::testing::TestWithParam<MeetRow> {};
TEST_P(Meet, ExactTriangleTest) {
    const MeetRow& row = GetParam();
    EXPECT_EQ(triangles_intersect(row.a, row.b), row.meet);
    // The answer must not depend on which triangle comes first.
    EXPECT_EQ(triangles_intersect(row.b, row.a), row.meet) << "swapped";
}
constexpr Corners base{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
constexpr Corners big{{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};
// In the case of one shared corner with a crossing, the second triangle cuts z = 0 from (0, 0) to
// (1, 1), so the contact runs on past the shared corner. In the crossing planes case, the cut at x
// = 0.2 covers y from -1 to 1 on one triangle and 0 to 1.8 on the other, so they overlap from 0 to
// 1.
INSTANTIATE_TEST_SUITE_P(
    Bvh, Meet,
    ::testing::Values(
        MeetRow{"a shared edge, not coplanar", base, {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, false},
        MeetRow{"a shared edge, folded onto each other",
                base,
                {{{1, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0}}},
                true},
        MeetRow{"a shared edge, coplanar on opposite sides",
                base,
                {{{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}},
                false},
        MeetRow{"the same triangle twice", base, base, true},
        MeetRow{"one shared corner, apart otherwise",
                base,
                {{{0, 0, 0}, {-1, 0, 0}, {0, 0, 1}}},
                false},
        MeetRow{"one shared corner, the other crossing",
                big,
                {{{0, 0, 0}, {1, 1, -1}, {1, 1, 1}}},
                true},
        MeetRow{"a corner on the other's face",
                big,
                {{{0.5, 0.5, 0}, {0.5, 0.5, 1}, {1.5, 0.5, 1}}},
                true},
        MeetRow{"parallel planes", base, {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}, false},
        MeetRow{
            "crossing planes, crossing", big, {{{0.2, -1, -1}, {0.2, -1, 1}, {0.2, 1, 0}}}, true},
        MeetRow{"crossing planes, apart", big, {{{3, -1, -1}, {3, -1, 1}, {3, 1, 0}}}, false},
        MeetRow{"coplanar, overlapping", big, {{{0.5, 0.5, 0}, {3, 0.5, 0}, {0.5, 3, 0}}}, true},
        MeetRow{"coplanar, one inside the other",
                big,
                {{{0.2, 0.2, 0}, {0.4, 0.2, 0}, {0.2, 0.4, 0}}},
                true},
        MeetRow{"coplanar, apart", big, {{{3, 3, 0}, {4, 3, 0}, {3, 4, 0}}}, false}));

TEST(Bvh, PairQueryReportsLabelPairs) {
    // Triangle 0 (label 0) is crossed by three triangles of label 1 in a row and by one of
    // label 2; triangles 5 and 6 (both label 3) cross each other away from the rest.
    RawMesh mesh;
    const auto add = [&](Corners c) {
        const auto base_index = static_cast<std::uint32_t>(mesh.positions.size());
        for (const Pos& p : c) mesh.positions.push_back(p);
        mesh.triangles.push_back({base_index, base_index + 1, base_index + 2});
    };
    add(big);
    for (double x : {0.2, 0.4, 0.6}) add({{{x, -1, -1}, {x, -1, 1}, {x, 1, 0}}});
    // At z = 0 this triangle covers x from -0.25 to 0.75, so it crosses triangle 0 and also the
    // three at x = 0.2, 0.4 and 0.6.
    add({{{-1, 0.3, -1}, {1, 0.3, -1}, {0.5, 0.3, 1}}});
    add({{{10, 0, 0}, {12, 0, 0}, {10, 2, 0}}});
    add({{{10.2, -1, -1}, {10.2, -1, 1}, {10.2, 1, 0}}});
    add({{{20, 0, 0}, {20, 0, 0}, {21, 0, 0}}});  // collinear, so flagged
    const std::vector<std::uint32_t> labels{0, 1, 1, 1, 2, 3, 3, 4};
    std::vector<std::uint8_t> skip(mesh.triangles.size(), 0);
    skip[7] = 1;
    const TriangleBvh bvh(mesh);
    const CancelToken token(solid::ExecutionContext{}, std::this_thread::get_id(),
                            [] { return false; });
    const PairQueryContext context{bvh, skip, labels, token};
    using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // Three hits with label 1 give one pair, not three.
    EXPECT_EQ(TriangleBvh::intersecting_label_pairs(context, 0), (Pairs{{0, 1}, {0, 2}}));
    // Triangle 1 also crosses triangle 0, but that pair belongs to the query for 0: a query
    // reports only partners of higher index. Triangle 4 therefore reports nothing, although it
    // crosses triangles 0 to 3.
    EXPECT_EQ(TriangleBvh::intersecting_label_pairs(context, 1), (Pairs{{1, 2}}));
    EXPECT_EQ(TriangleBvh::intersecting_label_pairs(context, 4), Pairs{});
    // Two triangles with the same label still form a pair, which is how a self-crossing shows up.
    EXPECT_EQ(TriangleBvh::intersecting_label_pairs(context, 5), (Pairs{{3, 3}}));
    EXPECT_EQ(TriangleBvh::intersecting_label_pairs(context, 7), Pairs{});

    const CancelToken cancelled(solid::ExecutionContext{}, std::this_thread::get_id(),
                                [] { return true; });
    const PairQueryContext stopped{bvh, skip, labels, cancelled};
    // The same query found two pairs above. A stopped query returns an empty list, so a caller has
    // to ask the token before reading an empty result as no crossings.
    EXPECT_EQ(TriangleBvh::intersecting_label_pairs(stopped, 0), Pairs{});
}

}  // namespace
}  // namespace tl::kernel::tests
