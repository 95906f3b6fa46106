// The transfer grid against a plain transcription of its ring search, and against brute force
// for points inside the grid where both must agree; and the paint carried across a rebuild.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "fixtures.hpp"
#include "paint_transfer.hpp"

namespace quillmere::imports {
namespace {

using Point = std::array<double, 3>;

// Widens the float coordinates to double, so distances are computed in the precision of the query
// point.
Point corner(const tl::model::Mesh& mesh, std::uint32_t t, int k) {
    const auto& v = mesh.vertices[mesh.triangles[t][k]];
    return {v[0], v[1], v[2]};
}

// Both sides of the distance comparisons below go through this one function, which is why they can
// ask for exact equality without a tolerance.
double distance2(const tl::model::Mesh& mesh, std::uint32_t t, const Point& p) {
    return squared_distance_to_triangle(p, corner(mesh, t, 0), corner(mesh, t, 1), corner(mesh, t, 2));
}

// The ring search written out plainly over the grid's own cells: every cell of ring r, z then
// y then x ascending, triangles in list order, strictly smaller wins.
std::optional<std::uint32_t> ring_search(const TransferGrid& grid, const tl::model::Mesh& mesh,
                                         const Point& p) {
    const auto n = grid.cells();
    const auto home = grid.cell_of(p);
    // The home cell lies inside the grid, so no cell is more than n - 1 rings away. Ring `reach`
    // is already empty, which ends the loop even for a mesh without triangles.
    const long reach = std::max({n[0], n[1], n[2]});
    std::optional<std::uint32_t> best;
    double best_d = 0;
    for (long r = 0;; ++r) {
        for (long z = 0; z < n[2]; ++z)
            for (long y = 0; y < n[1]; ++y)
                for (long x = 0; x < n[0]; ++x) {
                    // The ring number is the largest of the three axis offsets, so ring r is the
                    // shell of a cube around the home cell. An offset of (1, -2, 0) belongs to
                    // ring 2.
                    long d = std::max({std::labs(x - long(home[0])), std::labs(y - long(home[1])),
                                       std::labs(z - long(home[2]))});
                    if (d != r) continue;
                    for (std::uint32_t t : grid.triangles_in(x, y, z)) {
                        double dt = distance2(mesh, t, p);
                        // A triangle listed in several cells is simply measured again. On equal
                        // distances the one met first stays, so the visiting order decides which
                        // index is returned.
                        if (!best || dt < best_d) {
                            best = t;
                            best_d = dt;
                        }
                    }
                }
        const double ring = double(r) * grid.cell_size();
        // After ring r, a point in its home cell is at least r whole cells from anything
        // unvisited. With cells of 2 and a best squared distance of 3, ring 0 gives 0 and the
        // search goes on, while ring 1 gives 4 and it can stop. A point outside the grid has no
        // such guarantee, as its home cell doesn't contain it.
        if ((best && ring * ring >= best_d) || r >= reach) return best;
    }
}

// The same seed repeats the same mesh within a build. Triangles share no vertices, and each has
// its other two corners within 2 of the first on every axis. Scaling z by 0.2 makes the soup a
// flat slab, about 50 × 50 × 10.
tl::model::Mesh random_soup(std::uint32_t seed, std::size_t triangles) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> at(0, 50), step(-2, 2);
    tl::model::Mesh mesh;
    for (std::size_t t = 0; t < triangles; ++t) {
        const float x = at(random), y = at(random), z = at(random) * 0.2f;
        // Index of the first of the three vertices pushed next, so it has to be read before they
        // are added.
        const auto v = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back({x, y, z});
        mesh.vertices.push_back({x + step(random), y + step(random), z + step(random)});
        mesh.vertices.push_back({x + step(random), y + step(random), z + step(random)});
        mesh.triangles.push_back({v, v + 1, v + 2});
    }
    return mesh;
}

TEST(TransferGrid, SizesItsCellsForAboutTwoTrianglesEach) {
    auto mesh = random_soup(1, 2000);
    TransferGrid grid(mesh);
    const auto n = grid.cells();
    EXPECT_GE(grid.cell_size(), 0.0);
    // No axis may be split into more than 256 cells.
    for (auto count : n) EXPECT_LE(count, 256u);
    // Every triangle is listed in the cell of each of its corners.
    for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) {
            auto c = grid.cell_of(corner(mesh, t, k));
            auto list = grid.triangles_in(c[0], c[1], c[2]);
            // binary_search needs ascending input, so this check also leans on each cell's list
            // being sorted by triangle index.
            EXPECT_TRUE(std::binary_search(list.begin(), list.end(), t));
        }
}

TEST(TransferGrid, MatchesTheRingSearchEverywhereAndBruteForceInside) {
    for (std::uint32_t seed : {2u, 3u, 4u}) {
        auto mesh = random_soup(seed, 600);
        TransferGrid grid(mesh);
        // A seed other than the mesh's own, so that the points don't replay the numbers that
        // placed the triangles.
        std::mt19937 random(seed * 7);
        // Points inside the grid, and some beyond its borders where clamping changes the rings.
        std::uniform_real_distribution<double> inside(2, 48), outside(-30, 80);
        for (int i = 0; i < 400; ++i) {
            // Every fourth point, 100 of the 400, is drawn from the wide range; the others stay
            // within the slab, with z between 0.4 and 9.6.
            const bool in = i % 4 != 0;
            Point p = in ? Point{inside(random), inside(random), inside(random) * 0.2}
                         : Point{outside(random), outside(random), outside(random)};
            auto found = grid.nearest(p);
            // Compares the index and not just the distance, so the choice between equally near
            // triangles must match as well.
            ASSERT_EQ(found, ring_search(grid, mesh, p)) << seed << " " << i;
            // Points from the wide range may lie outside the grid, where the ring search can stop
            // before the true nearest triangle. They are held to the ring search alone.
            if (!in) continue;
            double best = std::numeric_limits<double>::infinity();
            for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) best = std::min(best, distance2(mesh, t, p));
            ASSERT_TRUE(found.has_value());
            // Brute force checks the distance only: two triangles at the same distance are equally
            // right here.
            EXPECT_EQ(distance2(mesh, *found, p), best) << seed << " " << i;
        }
    }
}

// Sources that would list each triangle in very many cells: the grid stays within its budget
// and still finds the nearest triangle (the first of identical ones).
struct CrowdRow {
    const char* name;
    tl::model::Mesh mesh;
};
// GoogleTest finds this by argument type and prints the row's name in messages in place of the raw
// bytes of the struct.
void PrintTo(const CrowdRow& row, std::ostream* os) { *os << row.name; }

CrowdRow stack_of_identical_triangles() {
    CrowdRow row{"20,000 copies of one triangle, as an OBJ of 20,000 usemtl groups gives", {}};
    row.mesh.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    // All copies use the same three vertices, so each query is a 20,000-way tie that only the
    // order of the search can settle.
    row.mesh.triangles.assign(20'000, {0, 1, 2});
    return row;
}
CrowdRow overlapping_large_triangles() {
    CrowdRow row{"5,000 triangles across the whole bounds", {}};
    row.mesh.vertices = {{0, 0, 0}, {100, 0, 0}};
    // A fan around the shared edge from (0, 0, 0) to (100, 0, 0), with apexes climbing in steps of
    // 0.02 to z = 99.98. Each triangle spans the full width in x and y, so small cells would list
    // it many times over.
    for (std::uint32_t i = 0; i < 5'000; ++i) {
        row.mesh.vertices.push_back({50, 100, static_cast<float>(i) * 0.02f});
        row.mesh.triangles.push_back({0, 1, i + 2});
    }
    return row;
}

struct CrowdedSources : ::testing::TestWithParam<CrowdRow> {};

TEST_P(CrowdedSources, KeepTheGridLinearAndTheLookupExact) {
    const tl::model::Mesh& mesh = GetParam().mesh;
    TransferGrid grid(mesh);
    // A fixed allowance plus 16 entries per triangle: 4,320,000 for the 20,000 copies and
    // 4,080,000 for the fan of 5,000.
    EXPECT_LE(grid.entry_count(), 16 * mesh.triangles.size() + 4'000'000);
    std::mt19937 random(5);
    // Reaches 5 beyond the fan's bounds on each side, so clamped home cells are covered too. The
    // stacked triangles lie flat in z = 0 and span only 10 × 10, so nearly all points are outside
    // those.
    std::uniform_real_distribution<double> at(-5, 105);
    for (int i = 0; i < 50; ++i) {
        const Point p{at(random), at(random), at(random)};
        auto found = grid.nearest(p);
        ASSERT_TRUE(found.has_value());
        // Starts from triangle 0 and moves on only for a strictly smaller distance, so `best` is
        // the lowest index among equals.
        std::uint32_t best = 0;
        for (std::uint32_t t = 1; t < mesh.triangles.size(); ++t)
            if (distance2(mesh, t, p) < distance2(mesh, best, p)) best = t;
        EXPECT_EQ(distance2(mesh, *found, p), distance2(mesh, best, p)) << i;
        // The count of 20,000 singles out the stack of copies, where the first triangle has to
        // win.
        if (mesh.triangles.size() == 20'000) EXPECT_EQ(*found, 0u);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, CrowdedSources,
                         ::testing::Values(stack_of_identical_triangles(), overlapping_large_triangles()));

TEST(TransferPaint, StopsLookingOnceCancelled) {
    auto source = testing::box(0, 0, 0, 10);
    std::vector<std::uint16_t> paint(12, 1);
    tl::model::Mesh rebuilt = testing::box(0, 0, 0, 10);
    rebuilt.vertices.push_back({5, 5, 10});
    // Index 8 is the vertex just added. The change matters: an unchanged mesh keeps its paint
    // without any lookup being needed, which would leave the cancel callback untested.
    rebuilt.triangles[2] = {4, 5, 8};
    // Cancelling isn't reported as an error. The result still has one entry per rebuilt triangle,
    // with 0xFFFF, no paint, for those not looked up.
    EXPECT_EQ(transfer_paint(source, paint, rebuilt, [] { return true; }),
              std::vector<std::uint16_t>(rebuilt.triangles.size(), 0xFFFF));
}

TEST(TransferPaint, KeepsPaintOfAnUnchangedMeshAndLooksUpARebuiltOne) {
    auto source = testing::box(0, 0, 0, 10);
    std::vector<std::uint16_t> paint(12, 0xFFFF);
    paint[2] = 1;  // the z = 10 side's two triangles are 2 and 3
    paint[3] = 1;
    EXPECT_EQ(transfer_paint(source, paint, source), paint);

    // The same box rebuilt finer: the top side's triangles take its paint.
    tl::model::Mesh rebuilt = testing::box(0, 0, 0, 10);
    // The new vertex is the middle of the top side, on the diagonal from vertex 5 to 6 that its
    // two triangles share. So {4, 5, 8} lies wholly within source triangle 2 and {5, 7, 8} within
    // source triangle 3, both painted 1.
    rebuilt.vertices.push_back({5, 5, 10});
    rebuilt.triangles[2] = {4, 5, 8};
    rebuilt.triangles.push_back({5, 7, 8});
    auto moved = transfer_paint(source, paint, rebuilt);
    ASSERT_EQ(moved.size(), rebuilt.triangles.size());
    EXPECT_EQ(moved[2], 1);
    EXPECT_EQ(moved[12], 1);
    // Triangle 0 is on the z = 0 side, where the source has no paint to hand over.
    EXPECT_EQ(moved[0], 0xFFFF);

    tl::model::Mesh empty;
    // Without source triangles there is nothing to find, so all 13 (the box's 12 and the one
    // added) stay unpainted.
    EXPECT_EQ(transfer_paint(empty, {}, rebuilt), std::vector<std::uint16_t>(13, 0xFFFF));
}

}  // namespace
}  // namespace quillmere::imports
