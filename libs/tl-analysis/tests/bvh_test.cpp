#include "tl-analysis/bvh.hpp"

#include <cmath>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include "shapes.hpp"

namespace tl::analysis {
namespace {

using testing::box;
using testing::document;
using testing::Part;

constexpr float finf = std::numeric_limits<float>::infinity();

struct Passes {
    AnalysisMesh mesh;
    TriangleBvh bvh;
    Contacts contacts;
    std::vector<float> thickness;
};

Passes run(const model::ModelDoc& doc) {
    Passes p{*AnalysisMesh::build(doc, 0), {}, {}, {}};
    p.bvh = TriangleBvh::build(p.mesh);
    p.contacts = *contact_pass(p.mesh, p.bvh, {});
    p.thickness = *thickness_pass(p.mesh, p.bvh, p.contacts, {});
    return p;
}

TEST(RayPasses, CubeHasNoContactsAndIsTenThickEverywhere) {
    const auto p = run(document({Part{box({0, 0, 0}, {10, 10, 10})}}));
    for (std::size_t t = 0; t < 12; ++t) {
        EXPECT_FALSE(p.contacts[t]) << t;
        EXPECT_FLOAT_EQ(p.thickness[t], 10.0f) << t;
    }
}

TEST(RayPasses, CubesPressedFaceToFaceNameEachOther) {
    // Two regions: the cube above is offset by 2 mm in x and y so that no corner is shared; the
    // square where they overlap touches.
    const auto doc = document({Part{box({0, 0, 0}, {10, 10, 10}), 0, 0},
                               Part{box({2, 2, 10}, {12, 12, 20}), 0, 1}});
    const auto p = run(doc);
    // Top of the lower cube: triangles 2, 3; bottom of the upper: 12, 13.
    for (std::size_t t : {2u, 3u, 12u, 13u}) {
        ASSERT_TRUE(p.contacts[t]) << t;
        EXPECT_EQ(p.thickness[t], finf) << t;
    }
    EXPECT_TRUE(*p.contacts[2] == 12 || *p.contacts[2] == 13);
    EXPECT_TRUE(*p.contacts[12] == 2 || *p.contacts[12] == 3);
    // The far faces measure through both cubes.
    EXPECT_FLOAT_EQ(p.thickness[0], 20.0f);
    EXPECT_FLOAT_EQ(p.thickness[14], 20.0f);
    EXPECT_FLOAT_EQ(p.thickness[4], 10.0f);
    std::size_t with_contact = 0;
    for (const auto& c : p.contacts) with_contact += c.has_value();
    EXPECT_EQ(with_contact, 4u);
    const auto bodies = body_lowest_points(p.mesh, weld_corners(p.mesh, doc), p.contacts);
    EXPECT_EQ(bodies.size(), 1u);
}

TEST(RayPasses, HollowBoxMeasuresItsWalls) {
    const auto p = run(document({Part{testing::join(box({0, 0, 0}, {20, 20, 20}),
                                                    box({0.5f, 0.5f, 0.5f}, {19.5f, 19.5f, 19.5f}, true))}}));
    for (std::size_t t = 0; t < 24; ++t) EXPECT_NEAR(p.thickness[t], 0.5f, 1e-5f) << t;
}

struct GapRow {
    std::string name;
    float gap;           // between the two faces
    float tilt;          // the upper box's bottom raised by this much at x = 10 (a sloped face)
    bool contact;
};
void PrintTo(const GapRow& row, std::ostream* os) {
    *os << row.name;
}

class ContactBand : public ::testing::TestWithParam<GapRow> {};

TEST_P(ContactBand, FacesWithinTheBandFacingEachOther) {
    const auto& row = GetParam();
    auto upper = box({0, 0, 10 + row.gap}, {10, 10, 20});
    // Tilt the bottom face about the x = 0 edge.
    for (auto& v : upper.vertices) {
        if (v[2] < 15 && v[0] > 5) v[2] += row.tilt;
    }
    const auto p = run(document({Part{box({0, 0, 0}, {10, 10, 10}), 0, 0}, Part{upper, 0, 1}}));
    EXPECT_EQ(p.contacts[2].has_value(), row.contact);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ContactBand,
    ::testing::Values(GapRow{"touching", 0, 0, true}, GapRow{"gap of 0.0005 mm", 0.0005f, 0, true},
                      GapRow{"gap of 0.01 mm", 0.01f, 0, false},
                      GapRow{"tilted by 45 degrees", 0, 10, false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(RayPasses, OpenMeshLeavesThroughTheHole) {
    auto m = box({0, 0, 0}, {10, 10, 10});
    m.triangles.erase(m.triangles.begin() + 2, m.triangles.begin() + 4);  // no top
    const auto p = run(document({Part{m}}));
    EXPECT_EQ(p.thickness[0], finf);  // the bottom looks up through the missing top
    EXPECT_FLOAT_EQ(p.thickness[2], 10.0f);
}

TEST(RayPasses, CancelStopsBeforeTheFirstChunk) {
    auto doc = document({Part{box({0, 0, 0}, {10, 10, 10})}});
    auto mesh = *AnalysisMesh::build(doc, 0);
    const auto bvh = TriangleBvh::build(mesh);
    const CancelCheck stop = [] { return true; };
    auto c = contact_pass(mesh, bvh, stop);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "Analysis cancelled.");
    auto t = thickness_pass(mesh, bvh, Contacts(12), stop);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "Analysis cancelled.");
}

TEST(RayPasses, CancelIsAskedOncePerChunk) {
    // 3 * 12 * 1000 triangles = 36,000 > 32,768: two chunks.
    model::Mesh m;
    for (int i = 0; i < 3000; ++i) m = testing::join(std::move(m), box({i * 2.0f, 0, 0}, {i * 2.0f + 1, 1, 1}));
    auto doc = document({Part{m}});
    auto mesh = *AnalysisMesh::build(doc, 0);
    const auto bvh = TriangleBvh::build(mesh);
    int asked = 0;
    const CancelCheck second = [&] { return ++asked == 2; };
    EXPECT_FALSE(contact_pass(mesh, bvh, second));
    EXPECT_EQ(asked, 2);
}

// ---- queries ------------------------------------------------------------------------------

TEST(BvhQueries, ExitTakesTheNearestBackFaceAboveTMinAndBelowTMax) {
    const auto p = run(document({Part{box({0, 0, 0}, {10, 10, 10})}}));
    const Point3 origin{5, 5, 5};
    const Point3 up{0, 0, 1};
    auto hit = p.bvh.closest_exit(origin, up, 0, 100, 99, p.contacts);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->t, 5.0);
    EXPECT_TRUE(hit->triangle == 2 || hit->triangle == 3);
    EXPECT_FALSE(p.bvh.closest_exit(origin, up, 0, 5.0, 99, p.contacts));  // at t_max: not taken
    EXPECT_FALSE(p.bvh.closest_exit(origin, up, 5.0, 100, 99, p.contacts));  // at t_min: not taken
    EXPECT_FALSE(p.bvh.closest_contact(origin, up, 0, 100, 99, {0, 0, -1}));  // a back face
}

TEST(BvhBuild, SmallTreesAndIdenticalTriangles) {
    model::Mesh two;
    two.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    two.triangles = {{0, 1, 2}, {3, 4, 5}};
    auto doc = document({Part{two}});
    auto bvh = TriangleBvh::build(*AnalysisMesh::build(doc, 0));
    ASSERT_EQ(bvh.nodes.size(), 1u);
    EXPECT_EQ(bvh.nodes[0].count, 2u);

    model::Mesh nine;
    nine.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 9; ++i) nine.triangles.push_back({0, 1, 2});
    auto doc9 = document({Part{nine}});
    bvh = TriangleBvh::build(*AnalysisMesh::build(doc9, 0));
    ASSERT_EQ(bvh.nodes.size(), 3u);
    EXPECT_EQ(bvh.nodes[0].count, 0u);
    EXPECT_EQ(bvh.nodes[0].first, 2u);
    EXPECT_EQ(bvh.nodes[1].count, 4u);
    EXPECT_EQ(bvh.nodes[2].count, 5u);
    EXPECT_EQ(bvh.nodes[2].first, 4u);
    EXPECT_EQ(bvh.slot_triangles, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(BvhBuild, WidenedBoxesHoldEveryTriangleAndLeavesAreSmall) {
    auto doc = document({Part{testing::sphere({0, 0, 10}, 10, 64, 32)}});
    const auto mesh = *AnalysisMesh::build(doc, 0);
    const auto bvh = TriangleBvh::build(mesh);
    std::vector<int> seen(mesh.triangles.size(), 0);
    for (const auto& node : bvh.nodes) {
        if (node.count == 0) continue;
        EXPECT_LE(node.count, 8u);
        for (auto s = node.first; s < node.first + node.count; ++s) {
            ++seen[bvh.slot_triangles[s]];
            for (const auto& c : bvh.slot_corners[s]) {
                for (int a = 0; a < 3; ++a) {
                    EXPECT_GT(c[a], node.box[a]);
                    EXPECT_LT(c[a], node.box[3 + a]);
                }
            }
        }
    }
    for (int s : seen) EXPECT_EQ(s, 1);
}

// The deepest trees the build allows: every centre on one line spaced so that each split cuts
// off little, and every centre equal. The traversal's fixed stack must hold their depth.
model::Mesh slivers(std::size_t n, bool equal) {
    model::Mesh m;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = equal ? 0.0f : std::ldexp(1.0f, -static_cast<int>(i % 120)) * 1000.0f;
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        m.vertices.push_back({x, 0, 0});
        m.vertices.push_back({x, 1, 0});
        m.vertices.push_back({x, 0, 1});
        m.triangles.push_back({base, base + 1, base + 2});
    }
    return m;
}

TEST(BvhBuild, DeepestTreesStayWithinTheTraversalStack) {
    for (bool equal : {false, true}) {
        auto doc = document({Part{slivers(500000, equal)}});
        const auto mesh = *AnalysisMesh::build(doc, 0);
        const auto bvh = TriangleBvh::build(mesh);
        EXPECT_LT(bvh.depth(), TriangleBvh::stack_size) << equal;
        // A query over the whole line visits it without overflowing.
        auto hit = bvh.closest_exit({-1, 0.25, 0.25}, {1, 0, 0}, 0, 1e9, 0xFFFFFFFF, Contacts(mesh.triangles.size()));
        EXPECT_TRUE(hit.has_value());
    }
}

}  // namespace
}  // namespace tl::analysis
