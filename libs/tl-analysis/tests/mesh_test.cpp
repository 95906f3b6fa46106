/*
 * Tests the path from a document to solid bodies: a mesh is built for one number, its corners are
 * welded into shared ids, and triangles are grouped into bodies, each reported by its lowest z.
 * Small hand-made boxes keep the expected values easy to work out. Triangles join a body through
 * equal corner ids or through contacts, which come from a separate pass over a triangle tree, so
 * the table runs with and without that pass. Welding and grouping both need a mesh that was built
 * successfully.
 */
#include "tl-analysis/mesh.hpp"

#include <cmath>
#include <ostream>

#include <gtest/gtest.h>

#include "shapes.hpp"
#include "tl-analysis/bvh.hpp"

namespace tl::analysis {
namespace {

using testing::box;
using testing::document;
using testing::Part;

TEST(AnalysisMeshBuild, TrianglesNormalsAreasBoundsAndRegions) {
    // The middle part carries 1 and is left out when building for 0, so regions keeps the document
    // positions 0 and 2. The last box lies inside the first and leaves the bounds unchanged.
    auto doc = document({Part{box({0, 0, 0}, {10, 10, 10})}, Part{box({20, 0, 0}, {21, 1, 1}), 1},
                         Part{box({0, 0, 5}, {2, 3, 7}), 0, 0}});
    auto mesh = AnalysisMesh::build(doc, 0);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->regions, (std::vector<std::uint32_t>{0, 2}));
    // Each box gives 12 triangles. The extra entry 24 closes the last region, so region i covers
    // the triangles from starts[i] up to starts[i + 1].
    EXPECT_EQ(mesh->region_starts, (std::vector<std::uint32_t>{0, 12, 24}));
    ASSERT_EQ(mesh->triangles.size(), 24u);
    EXPECT_EQ(mesh->region_of(11), 0u);
    // The result is a position in regions, not in the document: triangle 12 gives 1, and
    // regions[1] is 2.
    EXPECT_EQ(mesh->region_of(12), 1u);
    const auto& t = mesh->triangles[0];
    EXPECT_EQ(t.normal, (Point3{0, 0, -1}));
    // Half of a 10 by 10 face.
    EXPECT_EQ(t.area, 50.0);
    EXPECT_EQ(t.corners[1], (Corner{0, 10, 0}));
    EXPECT_EQ(mesh->bounds.min, (Point3{0, 0, 0}));
    EXPECT_EQ(mesh->bounds.max, (Point3{10, 10, 10}));

    EXPECT_FALSE(AnalysisMesh::build(doc, 7));
    auto empty = document({Part{model::Mesh{}}});
    EXPECT_FALSE(AnalysisMesh::build(empty, 0));
}

TEST(AnalysisMeshBuild, DegenerateTriangleHasNoNormalButJoinsItsBody) {
    model::Mesh m = box({0, 0, 0}, {1, 1, 1});
    // A box has corners 0 to 7, so this one gets index 8.
    m.vertices.push_back({0, 0, -3});
    // Corners 0 and the new one, with corner 0 twice: zero area.
    m.triangles.push_back({0, 8, 0});
    auto doc = document({Part{m}});
    auto mesh = AnalysisMesh::build(doc, 0);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->triangles.back().area, 0.0);
    EXPECT_EQ(mesh->triangles.back().normal, (Point3{0, 0, 0}));
    const auto welded = weld_corners(*mesh, doc);
    const auto bodies = body_lowest_points(*mesh, welded, Contacts(welded.size()));
    // Sharing corner 0 is enough to join the box's body, so the flat triangle pulls the lowest
    // point from 0 down to -3.
    EXPECT_EQ(bodies, (std::vector<double>{-3.0}));
}

// ---- welding and bodies -------------------------------------------------------------------

struct BodyRow {
    std::string name;
    std::vector<Part> parts;
    bool use_contacts;
    // One lowest z for each body, in the order the bodies first appear in the mesh, not sorted by
    // height.
    std::vector<double> lowest;
};
// GoogleTest finds this by argument type and prints the row's name instead of its raw bytes.
void PrintTo(const BodyRow& row, std::ostream* os) {
    *os << row.name;
}

class Bodies : public ::testing::TestWithParam<BodyRow> {};

TEST_P(Bodies, CountAndLowestPoints) {
    const auto& row = GetParam();
    auto doc = document(row.parts);
    auto mesh = AnalysisMesh::build(doc, 0);
    ASSERT_TRUE(mesh);
    const auto welded = weld_corners(*mesh, doc);
    // Sized by triangle count, with no contacts in it; the rows without contacts group by welded
    // corners alone.
    Contacts contacts(mesh->triangles.size());
    if (row.use_contacts) {
        const auto bvh = TriangleBvh::build(*mesh);
        contacts = *contact_pass(*mesh, bvh, {});
    }
    EXPECT_EQ(body_lowest_points(*mesh, welded, contacts), row.lowest);
}

// Stacked boxes of equal outline share four corners at z = 5 and weld into one body. The narrower
// box, from 2 to 8, shares none, so it stays apart at 5.0 until contacts join it. A cavity wall
// touches nothing and remains a body at 2.0 even with contacts. Welding needs equal coordinates:
// one float step above zero already keeps two boxes apart.
INSTANTIATE_TEST_SUITE_P(
    Rows, Bodies,
    ::testing::Values(
        BodyRow{"two separate solids", {Part{box({0, 0, 0}, {1, 1, 1})}, Part{box({5, 0, 2}, {6, 1, 3})}},
                false, {0.0, 2.0}},
        BodyRow{"later region first in mesh order",
                {Part{box({5, 0, 2}, {6, 1, 3})}, Part{box({0, 0, 0}, {1, 1, 1})}}, false, {2.0, 0.0}},
        BodyRow{"two regions sharing corners",
                {Part{box({0, 0, 0}, {1, 1, 1}), 0, 0}, Part{box({1, 0, 0}, {2, 1, 3}), 0, 1}}, false, {0.0}},
        BodyRow{"two regions face to face without contacts",
                {Part{box({0, 0, 0}, {10, 10, 5}), 0, 0}, Part{box({0, 0, 5}, {10, 10, 10}), 0, 1}}, false,
                {0.0}},
        BodyRow{"two regions touching, no shared corners, no contacts",
                {Part{box({0, 0, 0}, {10, 10, 5}), 0, 0}, Part{box({2, 2, 5}, {8, 8, 9}), 0, 1}}, false,
                {0.0, 5.0}},
        BodyRow{"two regions touching, joined by contacts",
                {Part{box({0, 0, 0}, {10, 10, 5}), 0, 0}, Part{box({2, 2, 5}, {8, 8, 9}), 0, 1}}, true,
                {0.0}},
        BodyRow{"shell with an inner cavity",
                {Part{testing::join(box({0, 0, 0}, {10, 10, 10}), box({2, 2, 2}, {8, 8, 8}, true))}}, true,
                {0.0, 2.0}},
        BodyRow{"negative zero welds with zero",
                {Part{box({-0.0f, 0, 0}, {1, 1, 1})}, Part{box({0, 0, -1}, {1, 1, 0})}}, false, {-1.0}},
        BodyRow{"last bit apart does not weld",
                {Part{box({0, 0, 0}, {1, 1, 1})}, Part{box({0, 0, -1}, {1, 1, std::nextafter(0.0f, 1.0f)})}},
                false, {0.0, -1.0}}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Test names may hold only letters, digits and underscores, and must be unique after this
        // replacement. The cast matters because isalnum is undefined for negative char values.
        for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(WeldCorners, NumbersFollowSortedCoordinatesAndAreDense) {
    // Two regions: the second's corners all repeat corners of the first.
    auto a = box({0, 0, 0}, {1, 1, 1});
    auto b = box({0, 0, 0}, {1, 1, 1}, true);
    auto doc = document({Part{a, 0, 0}, Part{b, 0, 1}});
    auto mesh = AnalysisMesh::build(doc, 0);
    const auto welded = weld_corners(*mesh, doc);
    ASSERT_EQ(welded.size(), 24u);
    std::uint32_t top = 0;
    for (std::size_t t = 0; t < 12; ++t) {
        // The flipped copy names the same corners with the last two swapped.
        EXPECT_EQ(welded[t][0], welded[12 + t][0]);
        EXPECT_EQ(welded[t][1], welded[12 + t][2]);
        for (auto id : welded[t]) top = std::max(top, id);
    }
    // Both regions together use eight distinct points, so the ids run from 0 to 7 without gaps.
    EXPECT_EQ(top, 7u);
    // Corner (0,0,0) sorts first, (1,1,1) last.
    EXPECT_EQ(welded[0][0], 0u);
    EXPECT_EQ(welded[3][1], 7u);
}

}  // namespace
}  // namespace tl::analysis
