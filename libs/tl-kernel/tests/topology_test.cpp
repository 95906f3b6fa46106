// Welding, shell orientation, edge pairing and hole filling of raw meshes.
#include <gtest/gtest.h>

#include <numbers>
#include <tbb/global_control.h>

#include <algorithm>
#include <numeric>
#include <ostream>
#include <random>

#include "mesh_support.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

using Tri = std::array<std::uint32_t, 3>;
using Pos = std::array<double, 3>;

// Appends b behind a and shifts its indices by a's vertex count: for two cubes of 8 vertices, b's
// triangle {0, 1, 2} would become {8, 9, 10}. Nothing is merged, so cubes that touch keep double
// vertices until they are welded.
RawMesh joined(const RawMesh& a, const RawMesh& b) {
    RawMesh out = a;
    const auto offset = static_cast<std::uint32_t>(a.positions.size());
    out.positions.insert(out.positions.end(), b.positions.begin(), b.positions.end());
    for (Tri t : b.triangles)
        out.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
    return out;
}

// Swaps the last two corners and keeps the first in place, so reversing twice restores the very
// same triple. The shell tests compare triples exactly and rely on this.
Tri reversed(Tri t) {
    return {t[0], t[2], t[1]};
}

// ---- weld ----------------------------------------------------------------------------------

struct WeldRow {
    // Tells the row apart in test output and says which rule of the weld it pins.
    const char* name;
    std::vector<Pos> positions;
    std::vector<Tri> triangles;
    double tolerance;
    // Expected in exact order: vertices keep the order of their smallest input index, and the
    // triangles are renumbered to match.
    std::vector<Pos> welded_positions;
    std::vector<Tri> welded_triangles;
};
void PrintTo(const WeldRow& row, std::ostream* out) {
    *out << row.name;
}

class Weld : public ::testing::TestWithParam<WeldRow> {};
TEST_P(Weld, MergesWithinTolerance) {
    const WeldRow& row = GetParam();
    const RawMesh input{row.positions, row.triangles};
    // A merged vertex takes the position of its smallest index and not an average, so the results
    // can be compared without a tolerance.
    const RawMesh welded = weld_by_cell(input, row.tolerance);
    EXPECT_EQ(welded.positions, row.welded_positions);
    EXPECT_EQ(welded.triangles, row.welded_triangles);
}
// The tolerance counts as inside, so 0.5 apart merges and 0.5000001 does not. Merging carries
// along a chain: 0 and 0.8 are too far apart, but 0.4 lies within 0.5 of both and all become
// vertex 0. In the collapse row vertex 3 joins 0 and 4 joins 1, which turns {0, 3, 2} into {0, 0,
// 2} and drops it. In the last row two forward copies and one reversed copy of a face leave none
// of it, not one forward copy.
INSTANTIATE_TEST_SUITE_P(
    Topology, Weld,
    ::testing::Values(
        WeldRow{"exactly the tolerance apart",
                {{0, 0, 0}, {0.5, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}},
                {{0, 2, 3}, {1, 2, 4}},
                0.5,
                {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}},
                {{0, 1, 2}, {0, 1, 3}}},
        WeldRow{"a little beyond the tolerance",
                {{0, 0, 0}, {0.5000001, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}},
                {{1, 2, 4}, {0, 2, 3}},
                0.5,
                {{0, 0, 0}, {0.5000001, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}},
                {{0, 2, 3}, {1, 2, 4}}},
        WeldRow{"a chain becomes its smallest index",
                {{0, 0, 0}, {0.8, 0, 0}, {0.4, 0, 0}, {5, 0, 0}, {0, 5, 0}, {0, 0, 5}},
                {{0, 3, 4}, {1, 3, 5}, {2, 4, 5}},
                0.5,
                {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}, {0, 0, 5}},
                {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}}},
        // With tolerance 0.5 the cells are 32 wide: these pairs lie in different cells.
        WeldRow{"across a cell face",
                {{31.9, 5, 5}, {9, 9, 9}, {9, 0, 9}, {32.1, 5, 5}, {0, 9, 0}},
                {{0, 1, 2}, {3, 1, 4}},
                0.5,
                {{31.9, 5, 5}, {9, 9, 9}, {9, 0, 9}, {0, 9, 0}},
                {{0, 1, 2}, {0, 1, 3}}},
        WeldRow{"across an edge to a lower cell on a later axis",
                {{31.9, 0.1, 5}, {9, 9, 9}, {9, 20, 9}, {32.1, -0.1, 5}, {0, 9, 0}},
                {{0, 1, 2}, {3, 1, 4}},
                0.5,
                {{31.9, 0.1, 5}, {9, 9, 9}, {9, 20, 9}, {0, 9, 0}},
                {{0, 1, 2}, {0, 1, 3}}},
        WeldRow{"across a cell corner",
                {{-0.1, -0.1, -0.1}, {9, 9, 9}, {9, 0, 9}, {0.1, 0.1, 0.1}, {0, 9, 0}},
                {{3, 1, 4}, {0, 1, 2}},
                0.5,
                {{-0.1, -0.1, -0.1}, {9, 9, 9}, {9, 0, 9}, {0, 9, 0}},
                {{0, 1, 2}, {0, 1, 3}}},
        WeldRow{"an unused vertex disappears",
                {{0, 0, 0}, {7, 7, 7}, {1, 0, 0}, {0, 1, 0}},
                {{0, 2, 3}},
                0.001,
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                {{0, 1, 2}}},
        WeldRow{"collapsed triangles are dropped",
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.0001, 0, 0}, {1, 0.0001, 0}},
                {{0, 1, 2}, {0, 3, 2}, {1, 4, 3}},
                0.001,
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                {{0, 1, 2}}},
        WeldRow{"a repeated face keeps its first copy",
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                {{1, 2, 0}, {0, 1, 2}, {2, 0, 1}},
                0.001,
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                {{1, 2, 0}}},
        WeldRow{"a face and its reverse cancel",
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                {{0, 1, 2}, {0, 1, 3}, {0, 2, 1}, {1, 2, 0}},
                0.001,
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                {{0, 1, 3}}}));

// Clusters of a brute-force closure of all pairs within the tolerance.
std::vector<std::uint32_t> brute_clusters(const std::vector<Pos>& p, double t) {
    // A union-find forest in which each vertex starts as its own root. A root is hung under a
    // smaller one only, so following the links always goes down and ends at the smallest index of
    // the cluster.
    std::vector<std::uint32_t> root(p.size());
    std::iota(root.begin(), root.end(), 0u);
    const auto find = [&](std::uint32_t v) {
        while (root[v] != v) v = root[v];
        return v;
    };
    for (std::uint32_t i = 0; i < p.size(); ++i)
        for (std::uint32_t j = i + 1; j < p.size(); ++j) {
            const double dx = p[i][0] - p[j][0], dy = p[i][1] - p[j][1], dz = p[i][2] - p[j][2];
            // Squares are compared, which spares a root, and a pair exactly at the tolerance is
            // kept, as in the weld.
            if (dx * dx + dy * dy + dz * dz > t * t) continue;
            const std::uint32_t a = find(i), b = find(j);
            // For points at 0, 0.8 and 0.4 with t = 0.5, pair 0-1 is skipped, pair 0-2 sets
            // root[2] = 0, and pair 1-2 finds roots 1 and 0 and sets root[1] = 0. All three end in
            // cluster 0.
            if (a != b) root[std::max(a, b)] = std::min(a, b);
        }
    // Roots are looked up again at the end, since a link made early may point to a vertex that has
    // lost its root status later.
    std::vector<std::uint32_t> out(p.size());
    for (std::uint32_t v = 0; v < p.size(); ++v) out[v] = find(v);
    return out;
}

// ---- vertex triangles ------------------------------------------------------------------------

TEST(Topology, VertexTrianglesListEveryCornerInRisingOrderOnAnyThreadCount) {
    // A corner named twice lists its triangle twice; an unused vertex lists none. The large
    // mesh is big enough for the lists to be built side by side.
    const std::vector<Tri> small{{2, 0, 1}, {1, 1, 3}, {0, 3, 2}, {3, 1, 0}};
    VertexTriangles lists;
    vertex_triangles(small, 5, lists);
    // Vertex v owns the entries from offsets[v] up to offsets[v + 1], so there is one offset more
    // than vertices. Vertex 1 owns entries 3 to 6, which are 0, 1, 1, 3, with triangle 1 named
    // twice; vertex 4 runs from 12 to 12 and is empty.
    EXPECT_EQ(lists.offsets, (std::vector<std::size_t>{0, 3, 7, 9, 12, 12}));
    EXPECT_EQ(lists.triangles, (std::vector<std::uint32_t>{0, 2, 3, 0, 1, 1, 3, 0, 2, 1, 2, 3}));

    // The fixed seed makes a failure repeatable. 40,000 triangles have 120,000 corners, about 40
    // for each of the 3,000 vertices.
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::uint32_t> vertex(0, 2999);
    std::vector<Tri> large(40000);
    for (Tri& t : large) t = {vertex(random), vertex(random), vertex(random)};
    // The reference is filled by walking the triangles in order on one thread, which gives rising
    // lists without sorting.
    std::vector<std::vector<std::uint32_t>> expected(3000);
    for (std::uint32_t i = 0; i < large.size(); ++i)
        for (std::uint32_t c : large[i]) expected[c].push_back(i);
    // `lists` still holds the result of the call before, so this also checks that old content is
    // replaced and not added to.
    for (int threads : {1, 8}) {
        with_threads(threads, [&] {
            vertex_triangles(large, 3000, lists);
            return 0;
        });
        ASSERT_EQ(lists.offsets.size(), 3001u);
        for (std::uint32_t v = 0; v < 3000; ++v) {
            const auto got = lists.of(v);
            ASSERT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), expected[v])
                << "vertex " << v << " on " << threads << " threads";
        }
    }
}

TEST(Topology, WeldFindsEveryPairOnAnyThreadCount) {
    // Points packed around cell faces (cells are 64 × 0.002 wide), each its own triangle's
    // first corner with two far corners, so the welded triangles show the clusters.
    std::mt19937_64 random(7);
    // A cell is 0.128 wide, so a cell face at 5 × 0.128 = 0.64 runs through the middle of this
    // range on all three axes, and many close pairs lie on opposite sides of it.
    std::uniform_real_distribution<double> near_face(0.6, 0.68);
    RawMesh mesh;
    for (int i = 0; i < 3000; ++i)
        mesh.positions.push_back({near_face(random), near_face(random), near_face(random)});
    // Copied before the far corners are added: the brute-force closure looks at every pair and
    // needs the near points alone.
    const auto points = mesh.positions;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        // Far corners are at least 1 apart, so none of them merge. Every triangle keeps a pair of
        // its own, which prevents it from collapsing, repeating or cancelling when near corners
        // merge.
        mesh.positions.push_back({100.0 + i, 0, 0});
        mesh.positions.push_back({0, 100.0 + i, 0});
        mesh.triangles.push_back({i, 3000 + 2 * i, 3001 + 2 * i});
    }
    const auto clusters = brute_clusters(points, 0.002);
    const RawMesh many = weld_by_cell(mesh, 0.002);
    RawMesh one;
    {
        // The limit holds as long as this object lives, hence the inner block: it ends with the
        // brace, and later tests run on the usual number of threads again.
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        one = weld_by_cell(mesh, 0.002);
    }
    EXPECT_EQ(many.positions, one.positions);
    EXPECT_EQ(many.triangles, one.triangles);
    ASSERT_EQ(many.triangles.size(), 3000u);
    // A point that is its own cluster's root is counted, which gives the number of clusters.
    std::size_t distinct = 0;
    for (std::uint32_t v = 0; v < 3000; ++v) distinct += clusters[v] == v;
    // These two guard the data: with one cluster, or with no merge at all, the comparison below
    // would show little.
    ASSERT_GT(distinct, 1u);
    ASSERT_LT(distinct, 3000u);
    // Each triangle's first far corner names its input triangle; its near corner must be the
    // position of the cluster's smallest point.
    for (const Tri& t : many.triangles) {
        const Pos far =
            many.positions[t[1]][0] >= 100 ? many.positions[t[1]] : many.positions[t[2]];
        // Undoes the coordinate given above: a far corner at x = 103 belongs to input point 3.
        // Whole numbers of this size are exact in a double, so the cast loses nothing.
        const auto input = static_cast<std::uint32_t>(far[0] - 100);
        const std::uint32_t near = many.positions[t[0]][0] < 1   ? t[0]
                                   : many.positions[t[1]][0] < 1 ? t[1]
                                                                 : t[2];
        EXPECT_EQ(many.positions[near], points[clusters[input]]) << "triangle of point " << input;
    }
    // The near clusters plus the 2 × 3,000 far corners, which all survive.
    EXPECT_EQ(many.positions.size(), distinct + 6000);
}

// ---- shells --------------------------------------------------------------------------------

struct ShellRow {
    const char* name;
    RawMesh mesh;
    // The triangles in their input order, each as the exact triple expected after the split has
    // turned it.
    std::vector<Tri> oriented;
    // One shell number per triangle, in triangle order.
    std::vector<std::uint32_t> shell;
    std::uint32_t shells;
    // Edges with a triangle on one side only; a lone triangle has 3.
    std::size_t open;
    std::size_t non_manifold;
};
void PrintTo(const ShellRow& row, std::ostream* out) {
    *out << row.name;
}

// Takes the mesh by value, so the caller's copy keeps its winding. `which` holds triangle indices,
// not vertices.
RawMesh with_flipped(RawMesh mesh, std::initializer_list<std::size_t> which) {
    for (std::size_t i : which) mesh.triangles[i] = reversed(mesh.triangles[i]);
    return mesh;
}
// With every face reversed, neighbours still agree with each other, so nothing but the sign of the
// volume can show that the shell is wrong.
RawMesh inside_out(RawMesh mesh) {
    for (Tri& t : mesh.triangles) t = reversed(t);
    return mesh;
}

// Expands runs of {id, count}: {{0, 12}, {1, 12}} gives twelve zeros and then twelve ones. Note
// that insert takes the count before the value.
std::vector<std::uint32_t> shell_ids(
    std::initializer_list<std::pair<std::uint32_t, std::size_t>> runs) {
    std::vector<std::uint32_t> out;
    for (auto [id, count] : runs) out.insert(out.end(), count, id);
    return out;
}

class Shells : public ::testing::TestWithParam<ShellRow> {};
TEST_P(Shells, OrientOutward) {
    const ShellRow& row = GetParam();
    // split_shells turns triangles in place, so it gets a copy and the row remains the reference
    // for the positions.
    RawMesh mesh = row.mesh;
    const ShellSplit split = split_shells(mesh);
    EXPECT_EQ(mesh.triangles, row.oriented);
    EXPECT_EQ(mesh.positions, row.mesh.positions);
    EXPECT_EQ(split.shell, row.shell);
    EXPECT_EQ(split.shell_count, row.shells);
    EXPECT_EQ(split.open_edges, row.open);
    EXPECT_EQ(split.non_manifold_edges, row.non_manifold);
}
// Of the two cubes one has a single wrong face and the other is wholly inward, so each shell must
// be settled by itself. A flat shell has no outside: in the last row the first triangle keeps its
// winding and the second, an equal copy, is turned to agree with it. Each edge is then used once
// each way, which leaves no edge open.
INSTANTIATE_TEST_SUITE_P(
    Topology, Shells,
    ::testing::Values(
        ShellRow{"a cube with faces wound wrong", with_flipped(unit_cube(), {2, 3, 7, 11}),
                 unit_cube().triangles, shell_ids({{0, 12}}), 1, 0, 0},
        ShellRow{"a cube wound inward", inside_out(unit_cube()), unit_cube().triangles,
                 shell_ids({{0, 12}}), 1, 0, 0},
        ShellRow{"two disjoint cubes, the second inward",
                 joined(with_flipped(unit_cube(), {0}), inside_out(unit_cube({3, 0, 0}))),
                 joined(unit_cube(), unit_cube({3, 0, 0})).triangles, shell_ids({{0, 12}, {1, 12}}),
                 2, 0, 0},
        ShellRow{"a single triangle",
                 RawMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}}},
                 {{0, 2, 1}},
                 {0},
                 1,
                 3,
                 0},
        ShellRow{"a shell of zero volume keeps its orientation",
                 RawMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}, {0, 2, 1}}},
                 {{0, 2, 1}, {0, 1, 2}},
                 {0, 0},
                 1,
                 0,
                 0}));

// ---- edge pairing --------------------------------------------------------------------------

struct PairRow {
    const char* name;
    RawMesh mesh;  // welded already
    // The vertex count after pairing, copies included; the fields after it are what split_shells
    // then reports.
    std::size_t positions;
    std::uint32_t shells;
    std::size_t open;
    std::size_t non_manifold;
};
void PrintTo(const PairRow& row, std::ostream* out) {
    *out << row.name;
}

// The cubes have edges of length 1, so a tolerance this small joins nothing but corners that
// coincide.
RawMesh welded(const RawMesh& mesh) {
    return weld_by_cell(mesh, 1e-7);
}

// The new point becomes vertex 8, and edge 4-5 then carries three triangles, the cube's two and
// the fin.
RawMesh cube_with_fin() {
    RawMesh mesh = unit_cube();
    mesh.positions.push_back({0.5, -1, 1.5});
    mesh.triangles.push_back({4, 5, 8});  // hangs from the cube's edge 4-5
    return mesh;
}

class PairEdges : public ::testing::TestWithParam<PairRow> {};
TEST_P(PairEdges, LeavesManifoldEdges) {
    const PairRow& row = GetParam();
    RawMesh mesh = row.mesh;
    const auto triangles = mesh.triangles.size();
    // Pairing parts surfaces by giving corners new vertex indices. The checks below hold it to
    // that: no triangle is added or lost, and no corner moves.
    pair_edges(mesh);
    EXPECT_EQ(mesh.triangles.size(), triangles);
    EXPECT_EQ(mesh.positions.size(), row.positions);
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            // Stops before a bad index would be used to read a position in the next check.
            ASSERT_LT(mesh.triangles[i][k], mesh.positions.size());
            // A copy sits where its vertex was.
            EXPECT_EQ(mesh.positions[mesh.triangles[i][k]],
                      row.mesh.positions[row.mesh.triangles[i][k]]);
        }
    const ShellSplit split = split_shells(mesh);
    EXPECT_EQ(split.shell_count, row.shells);
    EXPECT_EQ(split.open_edges, row.open);
    EXPECT_EQ(split.non_manifold_edges, row.non_manifold);
}
// Two cubes touching at a corner weld to 15 vertices, and one copy makes 16. Three triangles that
// all run 0 to 1 give no opposite pair, so they come apart into 3 × 3 = 9 vertices and 9 open
// edges. The fin finds no partner either: it takes copies of vertices 4 and 5, so 9 becomes 11,
// and its three edges stay open.
INSTANTIATE_TEST_SUITE_P(
    Topology, PairEdges,
    ::testing::Values(PairRow{"a closed cube", welded(unit_cube()), 8, 1, 0, 0},
                      // 14 shared vertices; both ends of the common edge split.
                      PairRow{"two cubes sharing an edge",
                              welded(joined(unit_cube(), unit_cube({1, 1, 0}))), 16, 2, 0, 0},
                      PairRow{"two cubes touching at a corner",
                              welded(joined(unit_cube(), unit_cube({1, 1, 1}))), 16, 2, 0, 0},
                      PairRow{"three triangles on one edge",
                              RawMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}},
                                      {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}}},
                              9, 3, 9, 0},
                      PairRow{"a cube with a fin on one edge", cube_with_fin(), 11, 2, 3, 0}));

// A Möbius strip of six quads: no orientation agrees across every edge.
RawMesh moebius_strip() {
    RawMesh mesh;
    constexpr std::uint32_t n = 6;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The cross-section turns by half the angle travelled along the strip. At u = 0 the sides
        // lie at radius 2 and 4; after a full turn cos(half) is -1 and they have changed places.
        const double u = 2 * std::numbers::pi * i / n, half = u / 2;
        for (double side : {-1.0, 1.0}) {
            const double r = 3 + side * std::cos(half);
            mesh.positions.push_back({r * std::cos(u), r * std::sin(u), side * std::sin(half)});
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t a = 2 * i, b = 2 * i + 1;
        // The strip closes with a half turn: the last quad meets the first one's sides swapped.
        const std::uint32_t c = i + 1 < n ? 2 * i + 2 : 1, d = i + 1 < n ? 2 * i + 3 : 0;
        // The two halves of a quad run their shared edge as b→c and c→b, so they agree within the
        // quad, and the conflict comes from the way the strip closes.
        mesh.triangles.push_back({a, b, c});
        mesh.triangles.push_back({b, d, c});
    }
    return mesh;
}

// The combined split answers and leaves what its three steps one after another do, also where
// the pairing changes nothing and the second split is left out.
TEST(Topology, SplitPairSplitIsTheThreeStepsInTurn) {
    const std::vector<std::pair<const char*, RawMesh>> meshes{
        {"a cube with faces wound wrong", with_flipped(unit_cube(), {2, 3, 7, 11})},
        {"two disjoint cubes, the second inward",
         joined(with_flipped(unit_cube(), {0}), inside_out(unit_cube({3, 0, 0})))},
        {"a shell of zero volume", RawMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}, {0, 2, 1}}}},
        {"a Möbius strip", moebius_strip()},
        {"a Möbius strip wound the other way", inside_out(moebius_strip())},
        {"two cubes sharing an edge", welded(joined(unit_cube(), unit_cube({1, 1, 0})))},
        {"a cube with a fin on one edge", cube_with_fin()},
    };
    for (const auto& [name, input] : meshes) {
        SCOPED_TRACE(name);
        // Both ways start from copies of their own, because each of these functions changes the
        // mesh it is given.
        RawMesh steps = input;
        split_shells(steps);
        pair_edges(steps);
        // The result of the first split is dropped: pairing may change the shells and the edge
        // counts, so the last one is what counts.
        const ShellSplit expected = split_shells(steps);
        RawMesh combined = input;
        const ShellSplit split = split_pair_split(combined);
        EXPECT_EQ(combined.triangles, steps.triangles);
        // Exact equality also fixes the order in which copied vertices are appended, not just how
        // many there are.
        EXPECT_EQ(combined.positions, steps.positions);
        EXPECT_EQ(split.shell, expected.shell);
        EXPECT_EQ(split.shell_count, expected.shell_count);
        EXPECT_EQ(split.open_edges, expected.open_edges);
        EXPECT_EQ(split.non_manifold_edges, expected.non_manifold_edges);
    }
}

TEST(Topology, PairEdgesPairsFacesOfEachCube) {
    RawMesh mesh = welded(joined(unit_cube(), unit_cube({1, 1, 0})));
    pair_edges(mesh);
    const ShellSplit split = split_shells(mesh);
    // The faces of each cube form a shell of their own: the triangles come out of the weld
    // sorted by corner, so find each cube's triangles by their positions.
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
        const auto [a, b, c] = triangle_corners(mesh, i);
        // The cubes meet along the line x = 1, y = 1, so three corners sum to 3 on an axis when
        // they lie in the plane at 1. A triangle of the second cube on its x = 1 face has an x sum
        // of 3, but at least one corner at y = 2 brings its y sum above 3.
        const bool second = a[0] + b[0] + c[0] > 3 || a[1] + b[1] + c[1] > 3;
        const bool first = a[0] + b[0] + c[0] < 3 || a[1] + b[1] + c[1] < 3;
        // Makes sure that the two tests put the triangle in exactly one cube.
        ASSERT_NE(first, second) << "triangle " << i;
        for (std::size_t j = 0; j < i; ++j) {
            const auto [d, e, f] = triangle_corners(mesh, j);
            const bool second_j = d[0] + e[0] + f[0] > 3 || d[1] + e[1] + f[1] > 3;
            // Checked for every pair of triangles: they share a shell exactly when they belong to
            // the same cube.
            EXPECT_EQ(split.shell[i] == split.shell[j], second == second_j);
        }
    }
    // Two outward cubes of volume 1 give 2; one turned inward would cancel the other and give
    // about 0.
    EXPECT_GT(signed_volume(mesh), 1.999);
}

// Four fins around the edge 0-1 at 0, 90, 180 and 270 degrees; `up` says which run 0 to 1.
RawMesh fins(std::array<bool, 4> up) {
    RawMesh mesh{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0.5}, {0, 1, 0.5}, {-1, 0, 0.5}, {0, -1, 0.5}}, {}};
    // Fin i has its tip at vertex 2 + i. Two fins can share the edge as one surface only if one
    // runs 0 to 1 and the other 1 to 0.
    for (std::uint32_t i = 0; i < 4; ++i)
        mesh.triangles.push_back(up[i] ? Tri{0, 1, 2 + i} : Tri{1, 0, 2 + i});
    return mesh;
}

TEST(Topology, PairEdgesPairsAlternatingNeighboursByAngle) {
    // Reversed and forward fins alternate: each reversed fin pairs with the next one by angle.
    RawMesh alternating = fins({true, false, true, false});
    pair_edges(alternating);
    // One pair keeps vertices 0 and 1 and the other gets copies, so 6 becomes 8.
    EXPECT_EQ(alternating.positions.size(), 8u);
    const ShellSplit split = split_shells(alternating);
    // Fin 1 pairs with fin 2, and fin 3 at 270 degrees goes on round to fin 0. Each pair has 6
    // edge sides, 2 of them on the shared edge, which leaves 4 open edges per pair and 8 in all.
    EXPECT_EQ(split.shell, (std::vector<std::uint32_t>{0, 1, 1, 0}));
    EXPECT_EQ(split.open_edges, 8u);
    EXPECT_EQ(split.non_manifold_edges, 0u);

    // Two forward fins in a row: the edge gives no pair and every fin stands alone.
    RawMesh unpaired = fins({true, true, false, false});
    pair_edges(unpaired);
    // Four separate triangles with 3 vertices each.
    EXPECT_EQ(unpaired.positions.size(), 12u);
    const ShellSplit apart = split_shells(unpaired);
    EXPECT_EQ(apart.shell_count, 4u);
    EXPECT_EQ(apart.open_edges, 12u);
    EXPECT_EQ(apart.non_manifold_edges, 0u);
}

// ---- hole filling --------------------------------------------------------------------------

struct HoleRow {
    const char* name;
    RawMesh mesh;
    // No value means that the filling was refused; 0 means that there was nothing to fill.
    std::optional<std::size_t> holes;
    std::size_t added;             // new triangles
    std::optional<double> volume;  // after filling, when closed
};
void PrintTo(const HoleRow& row, std::ostream* out) {
    *out << row.name;
}

// The indices refer to the list as passed in and do not shift as triangles are left out. Positions
// are kept, so the remaining triangles need no renumbering.
RawMesh without(RawMesh mesh, std::initializer_list<std::size_t> which) {
    std::vector<Tri> kept;
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
        if (std::find(which.begin(), which.end(), i) == which.end())
            kept.push_back(mesh.triangles[i]);
    mesh.triangles = kept;
    return mesh;
}

RawMesh tetrahedron() {
    // The last face, opposite the origin, is the slanted one that a row removes. The volume is
    // 1/6.
    return RawMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                   {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
}

// A fan around an apex whose rim runs through the loop 0, 1, ... of `rim` points.
RawMesh fan(std::vector<Pos> rim) {
    RawMesh mesh{rim, {}};
    // Taken before the apex is appended, so it is both the apex's index and the number of rim
    // points. Three rim points give {0, 1, 3}, {1, 2, 3} and {2, 0, 3}, and the rim edges are left
    // open as the hole.
    const auto apex = static_cast<std::uint32_t>(rim.size());
    mesh.positions.push_back({0.5, 0.5, 1});
    for (std::uint32_t i = 0; i < apex; ++i) mesh.triangles.push_back({i, (i + 1) % apex, apex});
    return mesh;
}

// The rim of a star of `corners` corners, radius 0.5 and 0.2 about (0.5, 0.5).
std::vector<Pos> star_rim(int corners) {
    std::vector<Pos> rim;
    for (int k = 0; k < corners; ++k) {
        // Even points lie on the outer radius and odd ones on the inner. `corners` should be even,
        // or the last and first points would both be outer ones.
        const double a = 2 * std::numbers::pi * k / corners, r = k % 2 ? 0.2 : 0.5;
        rim.push_back({0.5 + r * std::cos(a), 0.5 + r * std::sin(a), 0});
    }
    return rim;
}

class FillHoles : public ::testing::TestWithParam<HoleRow> {};
TEST_P(FillHoles, ClosesOrLeavesUnchanged) {
    const HoleRow& row = GetParam();
    RawMesh mesh = row.mesh;
    const auto holes = fill_holes(mesh);
    EXPECT_EQ(holes, row.holes);
    // Holes are closed with existing vertices alone, so a rim of n corners takes n - 2 triangles:
    // 4 corners take 2, and 1,000 take 998.
    EXPECT_EQ(mesh.positions, row.mesh.positions);
    // Ends the test on a wrong count, which also keeps the comparison below from reading past the
    // end of a shorter list.
    ASSERT_EQ(mesh.triangles.size(), row.mesh.triangles.size() + row.added);
    // The old triangles must stay in front, unchanged and in order, with the new ones behind them.
    EXPECT_TRUE(
        std::equal(row.mesh.triangles.begin(), row.mesh.triangles.end(), mesh.triangles.begin()));
    if (!row.volume) return;
    // Orientation is checked on a copy, so that any triangle the split turns shows up as a
    // difference from the filled mesh.
    RawMesh oriented = mesh;
    const ShellSplit split = split_shells(oriented);
    EXPECT_EQ(split.open_edges, 0u);
    EXPECT_EQ(split.non_manifold_edges, 0u);
    // The new triangles already agree with their neighbours.
    EXPECT_EQ(oriented.triangles, mesh.triangles);
    EXPECT_NEAR(signed_volume(mesh), *row.volume, 1e-12);
}
// The two triangles that meet in vertex 0 alone have a boundary passing through it twice, which is
// refused. Three collinear points still take one triangle, though it has no area, while four are
// refused. A refusal must leave the triangles as they were, hence 0 added.
INSTANTIATE_TEST_SUITE_P(
    Topology, FillHoles,
    ::testing::Values(
        HoleRow{"a cube without its top", without(unit_cube(), {2, 3}), 1, 2, 1.0},
        HoleRow{"a cube without its top and bottom", without(unit_cube(), {0, 1, 2, 3}), 2, 4, 1.0},
        HoleRow{"a tetrahedron without a face", without(tetrahedron(), {3}), 1, 1, 1.0 / 6},
        HoleRow{"a closed cube", unit_cube(), 0, 0, 1.0},
        HoleRow{"a boundary through one vertex twice",
                RawMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                        {{0, 1, 2}, {0, 3, 4}}},
                std::nullopt, 0, std::nullopt},
        HoleRow{"four collinear boundary vertices",
                fan({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), std::nullopt, 0, std::nullopt},
        HoleRow{"three collinear boundary vertices", fan({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 1, 1,
                std::nullopt},
        HoleRow{"a star-shaped hole of 1,000 corners", fan(star_rim(1'000)), 1, 998, std::nullopt},
        // Clipping its ears would take seconds, and a ring many edges cross folds slowly too.
        HoleRow{"a star-shaped hole of 30,000 corners", fan(star_rim(30'000)), std::nullopt, 0, std::nullopt}));

TEST(Topology, ConcatSolidPositionsKeepsListOrder) {
    const std::vector<solid::Solid> solids{solid::Solid::cube({1, 1, 1}), solid::Solid::empty(),
                                           solid::Solid::cube({1, 1, 1}).translate({5, 0, 0})};
    const auto positions = concat_solid_positions(solids);
    // Two cubes with 8 vertices each; the empty solid between them adds nothing.
    ASSERT_EQ(positions.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        // The first eight must lie in x from 0 to 1 and the rest from 5 to 6, which shows that the
        // solids were neither swapped nor interleaved.
        const bool second = i >= 8;
        EXPECT_GE(positions[i][0], second ? 5 : 0) << i;
        EXPECT_LE(positions[i][0], second ? 6 : 1) << i;
    }
}

}  // namespace
}  // namespace tl::kernel::tests
