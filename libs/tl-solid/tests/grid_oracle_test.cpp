// The exact oracle: scenes of axis-aligned boxes on a grid, nested Boolean trees 3 to 6 deep
// with quarter turns and mirrors about the grid's centre, so that every coordinate the engine
// sees is exact. The same scene is evaluated on a voxel grid at the grid's resolution, where
// volume, area, pieces and genus are exact integers, and the engine's result must match them
// exactly (up to the rounding of its own sums).
//
// The conventions are those of the engine: solids sharing a face are one body, solids
// sharing only an edge or a vertex are apart. On voxels that is 6-connectivity for the solid
// and 26-connectivity for the space around it; the pieces of the result are the connected
// boundary surfaces, one for each solid component and each region of space it bounds, and
// the genus is that of the boundary surface built as the engine builds it (edges where two
// solid voxels meet diagonally paired across the solid, a corner once per fan): 1 - χ/2 over
// all its pieces. Where space passes between solid voxels only through a corner (six voxels
// around a point, the two opposite ones empty), that surface is a sphere, though the solid
// voxels joined through faces go round the point: a manifold mesh cannot keep such a hole.
//
// QM_GRID_CASES (default 2000) sets how many scenes are tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boolean_checks.hpp"
#include "box_scenes.hpp"

namespace tl::solid {
namespace {

using namespace test;

using Voxels = std::vector<char>;  // kN³, x fastest

int at(int i, int j, int k) {
    return i + kN * (j + kN * k);
}

Voxels voxels(const Scene& s) {
    Voxels v(kN * kN * kN, 0);
    if (s.kind == Scene::Box) {
        for (int k = s.box[4]; k < s.box[5]; ++k)
            for (int j = s.box[2]; j < s.box[3]; ++j)
                for (int i = s.box[0]; i < s.box[1]; ++i) v[at(i, j, k)] = 1;
        return v;
    }
    const Voxels a = voxels(s.kids[0]);
    const Voxels b = s.kids.size() > 1 ? voxels(s.kids[1]) : Voxels{};
    const int m = kN - 1;
    for (int k = 0; k < kN; ++k)
        for (int j = 0; j < kN; ++j)
            for (int i = 0; i < kN; ++i) {
                const int x = at(i, j, k);
                switch (s.kind) {
                    case Scene::Add:
                        v[x] = a[x] || b[x];
                        break;
                    case Scene::Subtract:
                        v[x] = a[x] && !b[x];
                        break;
                    case Scene::Intersect:
                        v[x] = a[x] && b[x];
                        break;
                    // Where each voxel goes: (x, y, z) -> (x, -z, y), (z, y, -x), (-y, x, z),
                    // (-x, y, z) about the centre.
                    case Scene::TurnX:
                        v[at(i, m - k, j)] = a[x];
                        break;
                    case Scene::TurnY:
                        v[at(k, j, m - i)] = a[x];
                        break;
                    case Scene::TurnZ:
                        v[at(m - j, i, k)] = a[x];
                        break;
                    case Scene::MirrorX:
                        v[at(m - i, j, k)] = a[x];
                        break;
                    case Scene::Box:
                        break;
                }
            }
    return v;
}

struct Exact {
    long cells = 0, faces = 0, pieces = 0, genus = 0;
};

// The genus of the boundary surface as the engine's conventions build it from the voxels: its
// squares, each edge where four squares meet paired across the solid, and each corner counted
// once per fan of squares joined through paired edges: the number of corners so counted.
template <class Filled>
long surface_corners(const Filled& filled) {
    long corners = 0;
    for (int k = 0; k <= kN; ++k)
        for (int j = 0; j <= kN; ++j)
            for (int i = 0; i <= kN; ++i) {
                // The eight voxels around the lattice point, by bits (x, y, z) of their offset.
                bool in[8];
                for (int o = 0; o < 8; ++o)
                    in[o] = filled(i - 1 + (o & 1), j - 1 + ((o >> 1) & 1), k - 1 + ((o >> 2) & 1));
                // Square (o, d): between voxel o (bit d clear) and o with bit d set.
                int parent[24];
                for (int q = 0; q < 24; ++q) parent[q] = q;
                auto find = [&](int q) {
                    while (parent[q] != q) q = parent[q] = parent[parent[q]];
                    return q;
                };
                auto square = [&](int o, int d) { return 3 * (o & ~(1 << d)) + d; };
                auto present = [&](int o, int d) { return in[o] != in[o ^ (1 << d)]; };
                // Each half-axis: axis a, side s; the four voxels around it in cyclic order.
                for (int a = 0; a < 3; ++a)
                    for (int s = 0; s < 2; ++s) {
                        const int b = (a + 1) % 3, c = (a + 2) % 3;
                        int ring[4];
                        const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                        for (int r = 0; r < 4; ++r)
                            ring[r] = (s << a) | (corner[r][0] << b) | (corner[r][1] << c);
                        // The square between ring[r] and ring[r + 1] is perpendicular to the
                        // axis in which they differ.
                        int here[4], count = 0;
                        for (int r = 0; r < 4; ++r) {
                            const int x = ring[r], y = ring[(r + 1) % 4];
                            const int d = (x ^ y) == (1 << b) ? b : c;
                            here[r] = present(x, d) ? square(x, d) : -1;
                            count += here[r] >= 0;
                        }
                        auto join = [&](int p, int q) { parent[find(p)] = find(q); };
                        if (count == 2) {
                            int first = -1;
                            for (int r = 0; r < 4; ++r)
                                if (here[r] >= 0) {
                                    if (first < 0)
                                        first = here[r];
                                    else
                                        join(first, here[r]);
                                }
                        } else if (count == 4) {
                            // Two solid voxels diagonally: each one's two squares pair.
                            for (int r = 0; r < 4; ++r)
                                if (in[ring[r]]) join(here[(r + 3) % 4], here[r]);
                        }
                    }
                for (int o = 0; o < 8; ++o)
                    for (int d = 0; d < 3; ++d)
                        if (!(o & (1 << d)) && present(o, d) && find(square(o, d)) == square(o, d))
                            ++corners;
            }
    return corners;
}

Exact measure(const Voxels& v) {
    // On a grid padded by one empty layer, so that the space around is one region.
    constexpr int P = kN + 2;
    auto pad = [](int i, int j, int k) { return (i + 1) + P * ((j + 1) + P * (k + 1)); };
    std::vector<char> solid(P * P * P, 0);
    for (int k = 0; k < kN; ++k)
        for (int j = 0; j < kN; ++j)
            for (int i = 0; i < kN; ++i) solid[pad(i, j, k)] = v[at(i, j, k)];
    auto filled = [&](int i, int j, int k) {
        return i >= -1 && j >= -1 && k >= -1 && i <= kN && j <= kN && k <= kN &&
               solid[pad(i, j, k)];
    };
    Exact e;
    for (int k = -1; k <= kN; ++k)
        for (int j = -1; j <= kN; ++j)
            for (int i = -1; i <= kN; ++i) {
                if (!filled(i, j, k)) continue;
                ++e.cells;
                for (int d = 0; d < 6; ++d) {
                    const int s = d % 2 ? 1 : -1;
                    e.faces +=
                        !filled(i + (d / 2 == 0) * s, j + (d / 2 == 1) * s, k + (d / 2 == 2) * s);
                }
            }
    // χ = corners - edges + squares with two edges per square.
    e.genus = 1 - (surface_corners(filled) - e.faces) / 2;
    // Components: the solid through faces, the space around through faces, edges and corners.
    std::vector<int> label(P * P * P, -1);
    int solid_parts = 0, space_parts = 0;
    auto flood = [&](int start, bool of_solid, int id) {
        std::vector<int> stack{start};
        label[start] = id;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            const int ci = c % P, cj = (c / P) % P, ck = c / (P * P);
            for (int dk = -1; dk <= 1; ++dk)
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di) {
                        const int steps = std::abs(di) + std::abs(dj) + std::abs(dk);
                        if (steps == 0 || (of_solid && steps > 1)) continue;
                        const int ni = ci + di, nj = cj + dj, nk = ck + dk;
                        if (ni < 0 || nj < 0 || nk < 0 || ni >= P || nj >= P || nk >= P) continue;
                        const int n = ni + P * (nj + P * nk);
                        if (label[n] >= 0 || bool(solid[n]) != of_solid) continue;
                        label[n] = id;
                        stack.push_back(n);
                    }
        }
    };
    for (int c = 0; c < P * P * P; ++c)
        if (label[c] < 0) {
            if (solid[c])
                flood(c, true, solid_parts++);
            else
                flood(c, false, 100000 + space_parts++);
        }
    std::set<std::pair<int, int>> surfaces;
    for (int c = 0; c < P * P * P; ++c) {
        if (!solid[c]) continue;
        for (const int step : {1, -1, P, -P, P * P, -P * P}) {
            const int n = c + step;
            if (!solid[n]) surfaces.insert({label[c], label[n]});
        }
    }
    e.pieces = static_cast<long>(surfaces.size());
    return e;
}

std::size_t env_count(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

// The engine's result against the voxels' figures, the solid made by `engine` unless given;
// its pieces and genus too unless `shape_only`.
void expect_exact(const Scene& scene, const Solid* made = nullptr, double unit = kUnit,
                  bool shape_only = false) {
    const Exact want = measure(voxels(scene));
    const Solid got = made ? *made : engine(scene);
    ASSERT_EQ(got.status(), Status::NoError);
    const double cell = unit * unit * unit, face = unit * unit;
    ASSERT_NEAR(got.volume(), want.cells * cell, 1e-9 * (1 + want.cells * cell));
    ASSERT_NEAR(got.surface_area(), want.faces * face, 1e-9 * (1 + want.faces * face));
    ASSERT_EQ(test::clean_fault(got), "");
    if (shape_only) return;
    ASSERT_EQ(static_cast<long>(got.decompose().size()), want.pieces);
    ASSERT_EQ(test::genus(got), want.genus);
}

TEST(GridOracle, ExactFiguresOnBoxScenes) {
    const std::vector<Scene> table = scenes(env_count("QM_GRID_CASES", 2000));
    for (std::size_t c = 0; c < table.size(); ++c) {
        SCOPED_TRACE(::testing::Message() << "scene " << c << ": " << describe(table[c]));
        expect_exact(table[c]);
    }
}

// The same box scenes under one general rigid map, every other one a mirror: turned, moved
// and at any unit, the result has the exact figures of the scene square to the axes.
void expect_exact_when_turned(bool shape_only) {
    const std::vector<TurnedScene> table = turned_scenes(env_count("QM_TURNED_GRID_CASES", 2000));
    for (std::size_t c = 0; c < table.size(); ++c) {
        const TurnedScene& t = table[c];
        SCOPED_TRACE(::testing::Message()
                     << "turned scene " << c << " at unit " << t.unit << ": " << describe(t.scene));
        const Solid made = engine_mapped(t.scene, t.map, t.unit);
        expect_exact(t.scene, &made, t.unit, shape_only);
    }
}

// Volume, area and no membrane (also on 8,000 with QM_TURNED_GRID_CASES).
TEST(GridOracle, ExactVolumeAndAreaOnTurnedBoxScenes) {
    expect_exact_when_turned(true);
}

// Pieces and genus as well, where bodies touching only along an edge are left a hair apart or
// a hair into each other by the turn.
TEST(GridOracle, ExactFiguresOnTurnedBoxScenes) {
    expect_exact_when_turned(false);
}

// Scenes that once went wrong, by what they hold.
struct Regression {
    const char* what;
    std::size_t scene;              // in the default sweep,
    const char* written = nullptr;  // or the scene as `describe` writes it
};

void PrintTo(const Regression& r, std::ostream* os) {
    *os << r.what;
}

class GridRegression : public ::testing::TestWithParam<Regression> {};

TEST_P(GridRegression, IsExact) {
    const Regression& row = GetParam();
    const Scene scene = row.written ? parse_scene(row.written) : scenes(row.scene + 1)[row.scene];
    SCOPED_TRACE(describe(scene));
    expect_exact(scene);
}

// Turned by the map of the 9,688th scene of the turned sweep: a box B touching two boxes apart
// (A ∪ C) over parts of faces in two planes that meet along B's edge. Netted together, the two
// sheets' fills missed the corners each put on that edge and the uses did not balance; cut
// pair by pair, the pieces faced ever more partners and part of the sheet where B meets C
// stayed.
TEST(GridOracle, TurnedBoxTouchingTwoApartBoxesOverFacesLeavesNoSheet) {
    const TurnedScene t = turned_scenes(9688)[9687];
    const Scene scene =
        parse_scene("add(add(box(10,11,2,7,3,7), box(7,11,2,6,8,11)), box(4,10,6,8,5,10))");
    const Solid made = engine_mapped(scene, t.map, t.unit);
    expect_exact(scene, &made, t.unit);
}

// Turned scenes that once went wrong: the scene, then the seed of its map, its unit and
// whether the map mirrors.
struct TurnedRegression {
    const char* what;
    const char* written;
    unsigned seed;
    double unit;
    bool mirror;
};

void PrintTo(const TurnedRegression& r, std::ostream* os) {
    *os << r.what;
}

class TurnedGridRegression : public ::testing::TestWithParam<TurnedRegression> {};

TEST_P(TurnedGridRegression, IsExact) {
    const TurnedRegression& row = GetParam();
    const Scene scene = parse_scene(row.written);
    std::mt19937 rng(row.seed);
    // Several maps from the seed: the faults these rows stand for came from some turns only.
    for (int k = 0; k < 40; ++k) {
        const Mat3x4 map = random_rigid(rng, kN * row.unit, row.mirror);
        SCOPED_TRACE(::testing::Message() << "map " << k << ": " << describe(scene));
        const Solid made = engine_mapped(scene, map, row.unit);
        expect_exact(scene, &made, row.unit);
    }
}

INSTANTIATE_TEST_SUITE_P(
    GridOracle, TurnedGridRegression,
    ::testing::Values(
        // The cutter's end lies on the box's top face, rounded a little below it: no edge
        // crosses, and the top once kept a skin over the hole.
        TurnedRegression{"blind hole flush with the top, turned",
                         "subtract(box(0,3,0,3,0,3), box(1,2,1,2,1,3))", 5, 1, false},
        TurnedRegression{"blind hole flush with the top, mirrored",
                         "subtract(box(0,3,0,3,0,3), box(1,2,1,2,1,3))", 6, 100, true},
        // A box against part of another's side face: the sheet covers part of the plane only,
        // which the pair cut once cut round after round without end.
        TurnedRegression{"box against part of a side face, turned",
                         "add(box(0,2,0,1,0,1), box(1,2,1,2,0,1))", 5, 7, false},
        TurnedRegression{"box against part of a side face, mirrored",
                         "add(box(0,2,0,1,0,1), box(1,2,1,2,0,1))", 8, 0.01, true},
        // Boxes touching only along an edge, one edge lying inside the other: turned, each
        // edge passes a rounding into the other box and out again at different places, and
        // the two bodies were once joined through a neck of no width there.
        TurnedRegression{"boxes touching along part of an edge, turned",
                         "add(box(5,8,7,10,4,8), box(4,10,10,12,8,10))", 9, 0.01, false},
        TurnedRegression{"boxes touching along part of an edge, mirrored",
                         "add(box(7,9,9,10,10,11), box(5,7,8,12,6,10))", 10, 1, true},
        TurnedRegression{"boxes touching along an edge beside a third, turned",
                         "add(add(box(7,9,9,10,10,11), box(4,7,2,6,8,10)), box(5,7,8,12,6,10))", 11,
                         1000, false},
        // Two cutters touching along part of an edge, which the turn leaves a hair apart there
        // (or apart at one end and a hair into each other at the other): their union had no
        // vertex where one's edge ends along the other's, and the material between the two
        // cavities stayed joined along the contact (genus 0 for 1).
        TurnedRegression{"cutters a hair apart along part of an edge, turned",
                         "subtract(box(4,8,4,9,2,7), add(box(7,12,4,10,4,8), box(6,7,7,8,2,4)))", 2,
                         0.1, false},
        TurnedRegression{"cutters a hair apart along part of an edge, mirrored",
                         "subtract(box(4,8,4,9,2,7), add(box(7,12,4,10,4,8), box(6,7,7,8,2,4)))",
                         12, 100, true}));

// Scenes of the turned sweep (QM_TURNED_GRID_CASES=8000) that once went wrong, by their place
// in it: each with its own map and unit.
struct SweepRegression {
    const char* what;
    std::size_t scene;
};

void PrintTo(const SweepRegression& r, std::ostream* os) {
    *os << r.what;
}

class TurnedSweepRegression : public ::testing::TestWithParam<SweepRegression> {};

TEST_P(TurnedSweepRegression, IsExact) {
    const SweepRegression& row = GetParam();
    const TurnedScene t = turned_scenes(row.scene + 1)[row.scene];
    SCOPED_TRACE(::testing::Message() << "unit " << t.unit << ": " << describe(t.scene));
    const Solid made = engine_mapped(t.scene, t.map, t.unit);
    expect_exact(t.scene, &made, t.unit);
}

INSTANTIATE_TEST_SUITE_P(
    GridOracle, TurnedSweepRegression,
    ::testing::Values(
        // Two boxes sharing part of a face, rounded a hair off one plane: an edge of one along
        // the other's face crossed it, by the exact decision, at a point its floating-point
        // heights put outside the triangle (at its far end, or anywhere along it), and the face
        // cut there folded a sliver back over itself, a sheet of a few hundredths of a voxel face.
        SweepRegression{"shared face, crossing at the far end of an edge", 2144},
        SweepRegression{"shared face, mirrored, crossing along an edge in its plane", 5088},
        SweepRegression{"shared faces in a deep tree", 5130}));

INSTANTIATE_TEST_SUITE_P(GridOracle, GridRegression,
                         ::testing::Values(
                             // Two cutter boxes touching along part of an edge, subtracted in one
                             // batch: the material between the cavities comes apart along it.
                             Regression{"cutters touching along part of an edge", 770},
                             // Three boxes round one point, pairwise sharing faces, the two
                             // opposite corners empty: space passes only through the point.
                             Regression{"space passing between boxes through one point", 1137},
                             Regression{"space through one corner of three boxes, turned", 1693},
                             // A box standing on a face, flush with two of its edges, where the
                             // face's diagonal runs through the box's far corner: the hole it
                             // leaves in the face touches the face's triangle with every corner
                             // (once a sheet: the hole came out as reversed triangles over the
                             // whole triangle).
                             Regression{"box on a face, flush with two edges", 0,
                                        "add(box(6,8,10,11,10,11), box(4,8,10,12,9,10))"},
                             Regression{"box on a face, flush with two edges, turned and mirrored",
                                        0,
                                        "add(turn_y(box(6,7,4,7,4,10)), "
                                        "mirror_x(box(2,4,4,6,6,7)))"},
                             Regression{"box against a side face, flush with two edges", 0,
                                        "add(box(4,5,3,9,8,11), box(5,6,3,5,9,11))"}));

}  // namespace
}  // namespace tl::solid