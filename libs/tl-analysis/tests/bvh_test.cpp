/*
 * Tests the triangle tree, its two ray queries, and the contact and thickness passes built on
 * them, using boxes, a sphere and random triangles. Most pass tests go through run(), which builds
 * the mesh and the tree, then finds contacts, then measures thickness, since each step needs the
 * results before it. The query tests compare closest_exit and closest_contact with tree_walk, a
 * plain traversal of the same nodes that must give the same triangle and the same bits of
 * distance. The build tests check leaf sizes, box bounds and depth.
 */
#include "tl-analysis/bvh.hpp"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>

#include <gtest/gtest.h>

#include "shapes.hpp"

namespace tl::analysis {
namespace {

using testing::box;
using testing::document;
using testing::Part;

constexpr float finf = std::numeric_limits<float>::infinity();

// The mesh, tree and contacts are kept beside the thickness because the query tests call the tree
// directly and must hand it the contacts.
struct Passes {
    AnalysisMesh mesh;
    TriangleBvh bvh;
    Contacts contacts;
    std::vector<float> thickness;
};

// Works on object 0 and dereferences each result unchecked, so it suits only documents that build
// and passes that aren't cancelled.
Passes run(const model::ModelDoc& doc) {
    Passes p{*AnalysisMesh::build(doc, 0), {}, {}, {}};
    p.bvh = TriangleBvh::build(p.mesh);
    p.contacts = *contact_pass(p.mesh, p.bvh, {});
    p.thickness = *thickness_pass(p.mesh, p.bvh, p.contacts, {});
    return p;
}

// The cube has 12 triangles, two for each face, and each one looks across to the opposite face 10
// mm away.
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
        // A triangle in contact isn't an outer wall, and its thickness is reported as infinity.
        EXPECT_EQ(p.thickness[t], finf) << t;
    }
    // Either triangle of the opposite face will do, since the ray may meet it near their shared
    // diagonal.
    EXPECT_TRUE(*p.contacts[2] == 12 || *p.contacts[2] == 13);
    EXPECT_TRUE(*p.contacts[12] == 2 || *p.contacts[12] == 3);
    // The far faces measure through both cubes.
    EXPECT_FLOAT_EQ(p.thickness[0], 20.0f);
    // Triangle 14 is number 2 of the second box, its top at z = 20. The ray down ignores the
    // touching faces at z = 10 and ends at z = 0.
    EXPECT_FLOAT_EQ(p.thickness[14], 20.0f);
    // Triangle 4 is on a side of the lower cube, so its ray crosses that cube alone.
    EXPECT_FLOAT_EQ(p.thickness[4], 10.0f);
    std::size_t with_contact = 0;
    for (const auto& c : p.contacts) with_contact += c.has_value();
    EXPECT_EQ(with_contact, 4u);
    // No corner is shared, so welding alone would leave two bodies; the contacts make them one.
    const auto bodies = body_lowest_points(p.mesh, weld_corners(p.mesh, doc), p.contacts);
    EXPECT_EQ(bodies.size(), 1u);
}

// The first 12 triangles are the outer box and the next 12 the cavity. Both sides measure the same
// wall, 20 - 19.5 or 0.5 - 0.
TEST(RayPasses, HollowBoxMeasuresItsWalls) {
    const auto p = run(document({Part{testing::join(box({0, 0, 0}, {20, 20, 20}),
                                                    box({0.5f, 0.5f, 0.5f}, {19.5f, 19.5f, 19.5f}, true))}}));
    for (std::size_t t = 0; t < 24; ++t) EXPECT_NEAR(p.thickness[t], 0.5f, 1e-5f) << t;
}

struct GapRow {
    std::string name;
    float gap;           // between the two faces
    float tilt;          // the upper box's bottom raised by this much at x = 10 (a sloped face)
    // Whether triangle 2, on the lower box's top, must find a contact.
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
        // z below 15 selects the bottom corners and x above 5 those at x = 10. A tilt of 10 lifts
        // that edge from z = 10 to 20 over 10 mm, which is 45 degrees.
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
        // GoogleTest allows only letters, digits and underscores here, so "gap of 0.01 mm" becomes
        // "gap_of_0_01_mm". The cast is needed because std::isalnum is undefined for negative
        // values.
        for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(RayPasses, OpenMeshLeavesThroughTheHole) {
    auto m = box({0, 0, 0}, {10, 10, 10});
    // Triangles 2 and 3 form the top; the ones after them move down by two.
    m.triangles.erase(m.triangles.begin() + 2, m.triangles.begin() + 4);  // no top
    const auto p = run(document({Part{m}}));
    EXPECT_EQ(p.thickness[0], finf);  // the bottom looks up through the missing top
    // After the erase, index 2 is the former triangle 4, a side whose opposite side is still
    // there.
    EXPECT_FLOAT_EQ(p.thickness[2], 10.0f);
}

// The check answers true the first time it is asked, so both passes must return the error and no
// partial result.
TEST(RayPasses, CancelStopsBeforeTheFirstChunk) {
    auto doc = document({Part{box({0, 0, 0}, {10, 10, 10})}});
    auto mesh = *AnalysisMesh::build(doc, 0);
    const auto bvh = TriangleBvh::build(mesh);
    const CancelCheck stop = [] { return true; };
    auto c = contact_pass(mesh, bvh, stop);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "Analysis cancelled.");
    // Twelve empty contacts, one for each triangle, stand in for the result the cancelled contact
    // pass didn't give.
    auto t = thickness_pass(mesh, bvh, Contacts(12), stop);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "Analysis cancelled.");
}

TEST(RayPasses, CancelIsAskedOncePerChunk) {
    // 3 * 12 * 1000 triangles = 36,000 > 32,768: more than one chunk.
    model::Mesh m;
    // Boxes 1 mm wide are placed every 2 mm, so neighbours stay 1 mm apart.
    for (int i = 0; i < 3000; ++i) m = testing::join(std::move(m), box({i * 2.0f, 0, 0}, {i * 2.0f + 1, 1, 1}));
    auto doc = document({Part{m}});
    auto mesh = *AnalysisMesh::build(doc, 0);
    const auto bvh = TriangleBvh::build(mesh);
    int asked = 0;
    // Lets the first chunk run and cancels at the second question. The count of 2 afterwards shows
    // that the pass asked between chunks and stopped asking once it was told to cancel.
    const CancelCheck second = [&] { return ++asked == 2; };
    EXPECT_FALSE(contact_pass(mesh, bvh, second));
    EXPECT_EQ(asked, 2);
}

// ---- queries ------------------------------------------------------------------------------

TEST(BvhQueries, ExitTakesTheNearestBackFaceAboveTMinAndBelowTMax) {
    const auto p = run(document({Part{box({0, 0, 0}, {10, 10, 10})}}));
    const Point3 origin{5, 5, 5};
    const Point3 up{0, 0, 1};
    // The mesh has 12 triangles, so query 99 excludes none of them.
    auto hit = p.bvh.closest_exit(origin, up, 0, 100, 99, p.contacts);
    ASSERT_TRUE(hit);
    // Compared exactly, because the next two checks use 5.0 itself as a limit and both limits are
    // exclusive.
    EXPECT_EQ(hit->t, 5.0);
    EXPECT_TRUE(hit->triangle == 2 || hit->triangle == 3);
    EXPECT_FALSE(p.bvh.closest_exit(origin, up, 0, 5.0, 99, p.contacts));  // at t_max: not taken
    EXPECT_FALSE(p.bvh.closest_exit(origin, up, 5.0, 100, 99, p.contacts));  // at t_min: not taken
    // The top face's normal does oppose the one passed in, so it is the direction of crossing that
    // rules the face out.
    EXPECT_FALSE(p.bvh.closest_contact(origin, up, 0, 100, 99, {0, 0, -1}));  // a back face
}

// ---- the queries against a walk of the tree itself ----------------------------------------

// The walk of `nodes` as the tree's algorithm states it, one binary node at a time: slab tests
// on 32-bit copies of the origin and of the inverse direction, the nearer child first (the
// left on a tie), the Möller–Trumbore test in 64-bit floats on every slot of a reached leaf.
// The queries walk their own records instead; both must answer the same hit, bit for bit.
using Take = std::function<bool(std::uint32_t slot, double det)>;

// Returns the nearest hit that `take` accepts. Each accepted hit lowers `best`, which shrinks the
// later slab tests. Of two hits at the same distance the first one reached wins, so the order of
// the visits decides which triangle is returned.
std::optional<RayHit> tree_walk(const TriangleBvh& bvh, const Point3& o, const Point3& d,
                                double t_min, double t_max, std::uint32_t query, const Take& take) {
    if (bvh.nodes.empty()) return std::nullopt;
    std::array<float, 3> o32, inv;
    for (int a = 0; a < 3; ++a) {
        o32[a] = static_cast<float>(o[a]);
        // Keeps the sign but raises tiny components to 1e-30, so the inverse is at most 1e30 and
        // fits a 32-bit float. An infinite inverse times a zero distance would give NaN in the
        // slab test.
        const double c = std::fabs(d[a]) < 1e-30 ? std::copysign(1e-30, d[a]) : d[a];
        inv[a] = static_cast<float>(1.0 / c);
    }
    double best = t_max;
    auto slab = [&](const BvhNode& n, float& near) {
        // Uses the current `best`, not t_max, so boxes behind a hit already found are dropped.
        float lo = static_cast<float>(t_min), hi = static_cast<float>(best);
        for (int a = 0; a < 3; ++a) {
            const float t1 = (n.box[a] - o32[a]) * inv[a], t2 = (n.box[3 + a] - o32[a]) * inv[a];
            lo = std::max(lo, std::min(t1, t2));
            hi = std::min(hi, std::max(t1, t2));
        }
        near = lo;
        // Equality counts as a hit, which keeps rays that only graze a box or run in the plane of
        // its side.
        return lo <= hi;
    };
    std::optional<RayHit> out;
    float near = 0;
    // Children are tested before they are entered, so the root needs a test of its own.
    if (!slab(bvh.nodes[0], near)) return std::nullopt;
    std::vector<std::uint32_t> stack;
    std::uint32_t at = 0;
    for (;;) {
        const BvhNode& n = bvh.nodes[at];
        if (n.count > 0) {
            // In a leaf `first` is the index of its first slot, and its slots are consecutive.
            for (auto s = n.first; s < n.first + n.count; ++s) {
                const auto& c = bvh.slot_corners[s];
                Point3 e1, e2, sv;
                for (int k = 0; k < 3; ++k) {
                    e1[k] = static_cast<double>(c[1][k]) - static_cast<double>(c[0][k]);
                    e2[k] = static_cast<double>(c[2][k]) - static_cast<double>(c[0][k]);
                    sv[k] = o[k] - static_cast<double>(c[0][k]);
                }
                const Point3 p{d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                               d[0] * e2[1] - d[1] * e2[0]};
                const Point3 q{sv[1] * e1[2] - sv[2] * e1[1], sv[2] * e1[0] - sv[0] * e1[2],
                               sv[0] * e1[1] - sv[1] * e1[0]};
                // The sign tells the side: negative when the ray runs along the triangle's normal
                // and leaves through it, positive when it runs against the normal and enters.
                const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
                // The ray is almost parallel to the triangle, and dividing by det would give
                // meaningless numbers.
                if (std::fabs(det) < 1e-24) continue;
                const double u = (sv[0] * p[0] + sv[1] * p[1] + sv[2] * p[2]) * (1.0 / det);
                // The margin of 1e-6 lets a ray along a shared edge hit rather than slip between
                // both triangles. The negated form also rejects NaN.
                if (!(u >= -1e-6 && u <= 1.000001)) continue;
                const double w = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * (1.0 / det);
                if (w < -1e-6 || u + w > 1.000001) continue;
                const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * (1.0 / det);
                // Both limits are exclusive. `take` is asked last, so it sees only hits that are
                // nearer than the best one and not on the query triangle.
                if (!(t > t_min && t < best) || bvh.slot_triangles[s] == query || !take(s, det))
                    continue;
                best = t;
                out = RayHit{t, bvh.slot_triangles[s]};
            }
        } else {
            // In an inner node `first` is the distance to the right child, while the left child
            // follows its parent directly: a root with `first` 2 has children 1 and 2.
            const std::uint32_t l = at + 1, r = at + n.first;
            float nl = 0, nr = 0;
            const bool in_l = slab(bvh.nodes[l], nl), in_r = slab(bvh.nodes[r], nr);
            if (in_l && in_r) {
                // The farther child waits on the stack. It isn't tested again when popped; if a
                // nearer hit was found meanwhile, its triangles fail the test against `best`.
                stack.push_back(nl <= nr ? r : l);
                at = nl <= nr ? l : r;
                continue;
            }
            if (in_l || in_r) {
                at = in_l ? l : r;
                continue;
            }
        }
        if (stack.empty()) return out;
        at = stack.back();
        stack.pop_back();
    }
}

// Accepts faces the ray leaves through, except those in contact, so touching bodies measure as
// one. The tree and the contacts are held by reference and must outlive the returned function.
Take exit_take(const TriangleBvh& bvh, const Contacts& contacts) {
    return [&](std::uint32_t s, double det) { return det < 0 && !contacts[bvh.slot_triangles[s]]; };
}
// Accepts faces the ray enters whose normal nearly opposes `qn`. For unit normals the limit of
// -0.9 allows about 26 degrees; a face tilted by 45 degrees gives -0.71 and is refused. `qn` is
// copied, the tree is held by reference.
Take contact_take(const TriangleBvh& bvh, const Point3& qn) {
    return [&bvh, qn](std::uint32_t s, double det) {
        const Point3& n = bvh.slot_normals[s];
        return det > 0 && n[0] * qn[0] + n[1] * qn[1] + n[2] * qn[2] < -0.9;
    };
}

// std::to_string prints six decimals, which would hide a difference in the last bits; the bit
// pattern shows it and makes the comparison of the texts exact.
std::string show(const std::optional<RayHit>& h) {
    if (!h) return "none";
    return std::to_string(h->triangle) + " at " + std::to_string(h->t) + " (bits " +
           std::to_string(std::bit_cast<std::uint64_t>(h->t)) + ")";
}

// Whether the queries' exit and contact answers equal the tree walk's; a failure names the ray.
void expect_same(const Passes& p, const Point3& o, const Point3& d, double t_min, double t_max,
                 std::uint32_t query, const std::string& what) {
    // Both sides get the same ray, limits and query triangle, so a difference can only come from
    // the traversal or the triangle test.
    const auto exit = p.bvh.closest_exit(o, d, t_min, t_max, query, p.contacts);
    const auto exit_walk =
        tree_walk(p.bvh, o, d, t_min, t_max, query, exit_take(p.bvh, p.contacts));
    EXPECT_EQ(show(exit), show(exit_walk)) << "exit, " << what;
    const Point3 qn{-d[0], -d[1], -d[2]};
    const auto contact = p.bvh.closest_contact(o, d, t_min, t_max, query, qn);
    const auto contact_walk = tree_walk(p.bvh, o, d, t_min, t_max, query, contact_take(p.bvh, qn));
    EXPECT_EQ(show(contact), show(contact_walk)) << "contact, " << what;
}

// Returns a unit vector, so t along the ray is a distance in mm. The two points must differ, or
// the length is 0.
Point3 toward(const Point3& from, const Point3& to) {
    const Point3 d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] / l, d[1] / l, d[2] / l};
}

// Rays that graze on purpose, with the distance of the face they must leave through: along the
// edges two triangles share, through the corners several share, in the plane of a face, on box
// faces whose coordinate sits where the float spacing changes, and with a direction component
// below 1e-30. The 32-bit boxes must not lose any of them.
struct GrazeRow {
    std::string name;
    std::array<float, 3> lo, hi;  // the closed box
    Point3 origin, through;       // the ray from origin towards through
    double t;                     // where it leaves the box
};
void PrintTo(const GrazeRow& row, std::ostream* os) {
    *os << row.name;
}

class GrazingRays : public ::testing::TestWithParam<GrazeRow> {};

TEST_P(GrazingRays, LeaveThroughTheFaceTheyGraze) {
    const auto& row = GetParam();
    const auto p = run(document({Part{box(row.lo, row.hi)}}));
    const Point3 d = toward(row.origin, row.through);
    // No triangle has the number 0xFFFFFFFF, so none is excluded as the query.
    const auto hit = p.bvh.closest_exit(row.origin, d, 0, std::numeric_limits<double>::infinity(),
                                        0xFFFFFFFF, p.contacts);
    ASSERT_TRUE(hit.has_value());
    // The tolerance is 1e-9 mm up to a distance of 1 and grows in proportion beyond it, as
    // rounding does.
    EXPECT_NEAR(hit->t, row.t, 1e-9 * std::max(1.0, row.t));
    // A hit near the right distance isn't enough; the walk must also agree on the triangle and the
    // bits.
    expect_same(p, row.origin, d, 0, std::numeric_limits<double>::infinity(), 0xFFFFFFFF, row.name);
}

// An offset of 5 along two axes has length 5 * root2, and along three axes 5 * root3, as from the
// box's centre to a corner.
const double root2 = std::sqrt(2.0), root3 = std::sqrt(3.0);

// Several rows rely on float spacing. It is 1/512 just above 16384 and 1/1024 just below, so the
// origin 16383.99999999 becomes 16384 in 32 bits. In the last row 1.00000005 likewise rounds to 1,
// onto the near face of a box whose far face is the next float.
INSTANTIATE_TEST_SUITE_P(
    Rows, GrazingRays,
    ::testing::Values(
        GrazeRow{"face centre on the edge both triangles share",
                 {0, 0, 0},
                 {10, 10, 10},
                 {5, 5, 5},
                 {5, 5, 10},
                 5},
        GrazeRow{"corner where three faces meet",
                 {0, 0, 0},
                 {10, 10, 10},
                 {5, 5, 5},
                 {10, 10, 10},
                 5 * root3},
        GrazeRow{
            "middle of a box edge", {0, 0, 0}, {10, 10, 10}, {5, 5, 5}, {10, 5, 10}, 5 * root2},
        GrazeRow{"in the plane of a face, out through its edge",
                 {0, 0, 0},
                 {10, 10, 10},
                 {0, 5, 5},
                 {0, 5, 10},
                 5},
        GrazeRow{"along a face's diagonal to the far corner",
                 {0, 0, 0},
                 {10, 10, 10},
                 {0, 0, 0.5},
                 {0, 9.5, 10},
                 9.5 * root2},
        GrazeRow{"far corner at 20000, spacing 1/512",
                 {19990, 19990, 19990},
                 {20000, 20000, 20000},
                 {19995, 19995, 19995},
                 {20000, 20000, 20000},
                 5 * root3},
        GrazeRow{"far edge at 20000 in the plane of a face",
                 {19990, 19990, 19990},
                 {20000, 20000, 20000},
                 {20000, 19995, 19995},
                 {20000, 19995, 20000},
                 5},
        GrazeRow{"face at 16384, where the spacing doubles, origin rounding onto it",
                 {16374, 16374, 16374},
                 {16384, 16384, 16384},
                 {16383.99999999, 16379, 16379},
                 {16384, 16379, 16379},
                 16384 - 16383.99999999},
        GrazeRow{"face at -0 from just below",
                 {-10, -10, -10},
                 {-0.0f, -0.0f, -0.0f},
                 {-1e-9, -5, -5},
                 {0, -5, -5},
                 1e-9},
        GrazeRow{"direction component below 1e-30",
                 {0, 0, 0},
                 {10, 10, 10},
                 {5, 5, 5},
                 {5 + 5e-31, 5, 10},
                 5},
        GrazeRow{"corner of a box one float wide",
                 {1, 1, 1},
                 {std::nextafter(1.0f, 2.0f), 2, 2},
                 {1.00000005, 1.5, 1.5},
                 {std::nextafter(1.0f, 2.0f), 2, 2},
                 std::sqrt(std::pow(std::nextafter(1.0f, 2.0f) - 1.00000005, 2) + 0.5)}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Row names must still differ after this replacement, since GoogleTest refuses duplicate
        // test names.
        for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Soups whose corners sit on a coarse grid (shared corners and edges, coincident and crossing
// faces), a sphere, and a box far out, each with rays from and through grid points and corners.
TEST(BvhQueries, AnswerAsTheTreeWalkDoes) {
    // The fixed seed gives the same shapes and rays on every run with the same standard library,
    // so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, model::Mesh>> shapes;
    for (int k = 0; k < 6; ++k) {
        model::Mesh m;
        // Seven values on each axis make 343 points. The larger soups have up to 960 corners, so
        // points must repeat, and multiples of 0.5 are exact in floats.
        std::uniform_int_distribution<int> grid(0, 6);
        // The soups grow from 20 to 320 triangles.
        const int n = 20 + 60 * k;
        for (int i = 0; i < 3 * n; ++i)
            m.vertices.push_back({grid(rng) * 0.5f, grid(rng) * 0.5f, grid(rng) * 0.5f});
        // No two triangles share a vertex index; they share positions only.
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i)
            m.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
        shapes.emplace_back("soup " + std::to_string(k), m);
    }
    shapes.emplace_back("sphere", testing::sphere({0, 0, 10}, 10, 48, 24));
    shapes.emplace_back("box far out",
                        testing::join(box({19990, 19990, 19990}, {20000, 20000, 20000}),
                                      box({19991, 19991, 19991}, {19999, 19999, 19999}, true)));
    for (const auto& [name, mesh] : shapes) {
        const auto p = run(document({Part{mesh}}));
        const auto& b = p.mesh.bounds;
        // Steps of a sixth of the bounds, from one step before the minimum to one past the
        // maximum, so rays start outside, on and inside the shape.
        std::uniform_int_distribution<int> grid(-1, 7);
        auto point = [&] {
            Point3 x;
            for (int a = 0; a < 3; ++a) x[a] = b.min[a] + (b.max[a] - b.min[a]) * grid(rng) / 6.0;
            return x;
        };
        std::uniform_int_distribution<std::size_t> pick(0, p.mesh.triangles.size() - 1);
        for (int r = 0; r < 400; ++r) {
            const Point3 o = point();
            // Through a corner of some triangle half the time, through a grid point otherwise.
            Point3 to = point();
            if (r % 2) {
                // On odd rays r % 3 runs through 1, 0 and 2, so all three corners get their turn.
                const auto& c = p.mesh.triangles[pick(rng)].corners[r % 3];
                to = {c[0], c[1], c[2]};
            }
            // Equal points give no direction, and `toward` would divide by zero.
            if (to == o) continue;
            const Point3 d = toward(o, to);
            // Here the query is a real triangle, so leaving it out is tested too.
            const auto query = static_cast<std::uint32_t>(pick(rng));
            const std::string what = name + ", ray " + std::to_string(r);
            expect_same(p, o, d, 0, std::numeric_limits<double>::infinity(), query, what);
            // The same ray again with narrow limits, where hits can be too near as well as too
            // far.
            expect_same(p, o, d, 1e-3, 2.0, query, what + " (short)");
        }
    }
}

TEST(BvhBuild, SmallTreesAndIdenticalTriangles) {
    model::Mesh two;
    two.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    two.triangles = {{0, 1, 2}, {3, 4, 5}};
    auto doc = document({Part{two}});
    auto bvh = TriangleBvh::build(*AnalysisMesh::build(doc, 0));
    // Two triangles fit into one leaf, however far apart they are, so the root is that leaf.
    ASSERT_EQ(bvh.nodes.size(), 1u);
    EXPECT_EQ(bvh.nodes[0].count, 2u);

    model::Mesh nine;
    nine.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // With equal centres no position can separate the triangles, yet nine are too many for a leaf;
    // the build must still split them.
    for (int i = 0; i < 9; ++i) nine.triangles.push_back({0, 1, 2});
    auto doc9 = document({Part{nine}});
    bvh = TriangleBvh::build(*AnalysisMesh::build(doc9, 0));
    ASSERT_EQ(bvh.nodes.size(), 3u);
    EXPECT_EQ(bvh.nodes[0].count, 0u);
    // The right child is two nodes after the root, just behind the left leaf.
    EXPECT_EQ(bvh.nodes[0].first, 2u);
    EXPECT_EQ(bvh.nodes[1].count, 4u);
    EXPECT_EQ(bvh.nodes[2].count, 5u);
    // The left leaf holds slots 0 to 3, so the right one starts at slot 4.
    EXPECT_EQ(bvh.nodes[2].first, 4u);
    // Triangles with equal centres keep their original order.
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
            // Counts how often each triangle has a slot; the check at the end wants exactly one,
            // so none is lost or stored twice.
            ++seen[bvh.slot_triangles[s]];
            for (const auto& c : bvh.slot_corners[s]) {
                for (int a = 0; a < 3; ++a) {
                    // Strict on purpose: the boxes are widened, so a corner must not lie on the
                    // box itself, where 32-bit rounding could lose a grazing ray.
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
        // Positions halve from 1000 to 500 to 250 and so on, crowding towards 0. After 120 steps
        // they repeat, and the smallest, about 1.5e-33, is still a normal float.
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
        // Strictly below the stack's size, so the fixed stack has room for a path to the deepest
        // leaf.
        EXPECT_LT(bvh.depth(), TriangleBvh::stack_size) << equal;
        // A query over the whole line visits it without overflowing.
        auto hit = bvh.closest_exit({-1, 0.25, 0.25}, {1, 0, 0}, 0, 1e9, 0xFFFFFFFF, Contacts(mesh.triangles.size()));
        // At y = z = 0.25 the ray passes inside each triangle, and all their normals point along
        // +x, so each one is a possible exit.
        EXPECT_TRUE(hit.has_value());
    }
}

}  // namespace
}  // namespace tl::analysis
