// Decimation: collapse positions, the refusals that keep a closed mesh manifold, the target and
// the pass rules, and the same result at any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mesh_support.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

using P3 = std::array<double, 3>;

// Tests edge collapse on three levels: where a collapsed vertex is placed, whether whole meshes
// stay closed at the requested size, and how runs behave across thread counts and on cancellation.
// The placement tests build quadrics by hand. A quadric holds the ten distinct entries of the
// symmetric 4 x 4 product of a plane (n, d) with itself, scaled by w, row by row from the
// diagonal; for a unit normal it measures the squared distance to the plane. The mesh tests feed
// spheres, a cube and a tetrahedron to the decimation and inspect the result.
Quadric plane_quadric(P3 n, double d, double w = 1) {
    const double p[4] = {n[0], n[1], n[2], d};
    return {w * p[0] * p[0], w * p[0] * p[1], w * p[0] * p[2], w * p[0] * p[3], w * p[1] * p[1],
            w * p[1] * p[2], w * p[1] * p[3], w * p[2] * p[2], w * p[2] * p[3], w * p[3] * p[3]};
}
// Adding entry by entry makes the error at any point the sum of both errors, so one quadric can
// stand for several planes.
Quadric operator+(const Quadric& a, const Quadric& b) {
    Quadric s;
    for (int i = 0; i < 10; ++i) s[i] = a[i] + b[i];
    return s;
}

TEST(CollapsePosition, TheOptimumWithinReachElseTheBestOfEndsAndMidpoint) {
    // Three planes through (1, 2, 3): the optimum, within one edge length of the midpoint.
    const Quadric corner = plane_quadric({1, 0, 0}, -1) + plane_quadric({0, 1, 0}, -2) +
                           plane_quadric({0, 0, 1}, -3);
    // The midpoint is (1.15, 2.05, 3) and the edge is about 1.30 long. The optimum lies about 0.16
    // away, within reach, and is taken with an error of 0.
    auto [at, error] = collapse_position(corner, {0.5, 2, 3}, {1.8, 2.1, 3});
    EXPECT_NEAR(at[0], 1, 1e-12);
    EXPECT_NEAR(at[1], 2, 1e-12);
    EXPECT_NEAR(at[2], 3, 1e-12);
    EXPECT_NEAR(error, 0, 1e-12);
    // The same optimum far from a short edge is not taken: the nearer endpoint wins.
    auto [far, far_error] = collapse_position(corner, {5, 2, 3}, {5.1, 2, 3});
    EXPECT_EQ(far, (P3{5, 2, 3}));
    EXPECT_DOUBLE_EQ(far_error, 16);
    // One plane leaves the system singular: of equal errors the first endpoint is kept.
    auto [flat, flat_error] = collapse_position(plane_quadric({0, 0, 1}, 0), {0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(flat, (P3{0, 0, 0}));
    EXPECT_EQ(flat_error, 0);
}

// A closed sphere mesh of the solid engine.
RawMesh sphere(int segments) {
    return raw_mesh_of(solid::Solid::sphere(10, segments));
}

// Counts the directed edges that break the rule, so 0 means closed and consistently oriented. An
// edge used twice in one direction adds one for the repeat, and an edge without its reverse adds
// one for each use.
std::size_t edge_use_mismatches(const RawMesh& mesh) {
    // Every directed edge must meet its reverse exactly once in a closed oriented manifold.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> directed;
    for (const auto& t : mesh.triangles)
        for (int e = 0; e < 3; ++e) directed.emplace_back(t[e], t[(e + 1) % 3]);
    // Sorting puts repeats next to each other and is also what the binary search below relies on.
    std::sort(directed.begin(), directed.end());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < directed.size(); ++i) {
        if (i > 0 && directed[i] == directed[i - 1]) ++bad;
        const std::pair reverse{directed[i].second, directed[i].first};
        if (!std::binary_search(directed.begin(), directed.end(), reverse)) ++bad;
    }
    return bad;
}

TEST(Decimate, ASphereReachesItsTargetClosedManifoldAndKeepsItsVolume) {
    const RawMesh input = sphere(128);
    const double volume = signed_volume(input);
    const CancelToken token = running_token();
    for (std::size_t target : {input.triangles.size() / 4, std::size_t(800)}) {
        auto reduced = decimate_mesh(input, target, token);
        ASSERT_TRUE(reduced);
        EXPECT_LE(reduced->triangles.size(), target);
        // A collapse on a closed mesh removes two triangles, so a run can end one below the target
        // when the parity differs, but no lower.
        EXPECT_GE(reduced->triangles.size() + 1, target);
        EXPECT_EQ(edge_use_mismatches(*reduced), 0u);
        EXPECT_EQ(solid_of(*reduced).status(), solid::Status::NoError);
        EXPECT_NEAR(signed_volume(*reduced), volume, volume * 0.02);
        // On a closed triangle mesh E = 3F / 2, and Euler's formula V - E + F = 2 gives V = F / 2
        // + 2. For example, 800 triangles need 402 vertices.
        EXPECT_EQ(reduced->positions.size(), reduced->triangles.size() / 2 + 2);  // genus 0
    }
}

TEST(Decimate, AtOrBelowTheTargetOnlyCompacts) {
    RawMesh cube = unit_cube();
    // An unused vertex first: dropped, the others renumbered in order of first use.
    cube.positions.insert(cube.positions.begin(), {9, 9, 9});
    // The vertex inserted in front moves every other one up by one, so the indices must follow.
    for (auto& t : cube.triangles)
        for (auto& c : t) ++c;
    const CancelToken token = running_token();
    auto same = decimate_mesh(cube, 12, token);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->positions.size(), 8u);
    EXPECT_EQ(same->triangles.front(), (std::array<std::uint32_t, 3>{0, 1, 2}));
    EXPECT_EQ(same->positions[0], cube.positions[1]);
    // The first triangle starts with old corners 1 and 3, which become 0 and 1.
    EXPECT_EQ(same->positions[1], cube.positions[3]);
    EXPECT_NEAR(signed_volume(*same), 1, 1e-12);
}

TEST(Decimate, ATetrahedronCannotCollapseAndComesBackWhole) {
    const RawMesh tetrahedron{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                              {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
    const CancelToken token = running_token();
    // A tetrahedron is the smallest closed mesh: a collapse would leave two triangles back to back
    // on the same three corners. An unreachable target is not an error, and the mesh comes back
    // with all four triangles.
    auto result = decimate_mesh(tetrahedron, 1, token);
    ASSERT_TRUE(result);
    // Only renumbered in order of first use: corners 0, 2, 1, 3.
    EXPECT_EQ(result->triangles, (std::vector<std::array<std::uint32_t, 3>>{
                                     {0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {2, 1, 3}}));
    EXPECT_EQ(result->positions, (std::vector<P3>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}}));
}

// A closed triangle mesh has an even number of triangles, so a target of N - 1 cannot be met
// exactly. One collapse gives N - 2 triangles and one vertex fewer.
TEST(Decimate, OneTriangleOverTheTargetEndsOneBelowIt) {
    const RawMesh input = sphere(32);
    const CancelToken token = running_token();
    auto result = decimate_mesh(input, input.triangles.size() - 1, token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->triangles.size(), input.triangles.size() - 2);
    EXPECT_EQ(result->positions.size(), input.positions.size() - 1);
}

TEST(Decimate, TheSameMeshAtAnyThreadCount) {
    const RawMesh input = sphere(160);
    std::vector<RawMesh> results;
    for (int threads : {1, 2, 8}) {
        const CancelToken token = running_token();
        results.push_back(*with_threads(threads, [&] {
            return decimate_mesh(input, input.triangles.size() / 10, token);
        }));
    }
    // Positions are compared exactly, without a tolerance, so even a different order of
    // floating-point additions that changed the last bit would fail here.
    EXPECT_EQ(results[0].triangles, results[1].triangles);
    EXPECT_EQ(results[0].positions, results[1].positions);
    EXPECT_EQ(results[0].triangles, results[2].triangles);
    EXPECT_EQ(results[0].positions, results[2].positions);
}

TEST(Decimate, CancellationAtAPassGivesTheSentenceButAFinishedRunDoesNotAsk) {
    const RawMesh input = sphere(32);
    int asked = 0;
    // The token belongs to this thread, so checks made here reach the callback, which asks to stop
    // at once. The target of 10 is far below the input, so there is work to interrupt.
    const CancelToken stop(solid::ExecutionContext{}, std::this_thread::get_id(), [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(decimate_mesh(input, 10, stop).error(), "Edit cancelled.");
    asked = 0;
    const CancelToken never_asked(solid::ExecutionContext{}, std::this_thread::get_id(), [&] {
        ++asked;
        return true;
    });
    // The target equals the current count, so the run finishes without polling and succeeds even
    // though the callback would have said stop.
    EXPECT_TRUE(decimate_mesh(input, input.triangles.size(), never_asked));
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace tl::kernel::tests
