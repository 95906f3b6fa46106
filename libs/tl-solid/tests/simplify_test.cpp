// Simplification: fewer triangles, a closed manifold result that stays within the tolerance of
// the input both ways, no flipped or sliver triangles, source ids kept, determinism and
// cancellation.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <unordered_map>

#include "fixtures.hpp"
#include "node.hpp"
#include "staircase.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

// ---- a mesh as plain triangles ------------------------------------------------------------

struct Soup {
    std::vector<Vec3> pos;
    std::vector<std::array<std::uint64_t, 3>> tri;
    std::vector<std::uint32_t> id;  // per triangle
    std::array<Vec3, 3> corners(std::size_t t) const {
        return {pos[tri[t][0]], pos[tri[t][1]], pos[tri[t][2]]};
    }
};

Soup soup(const Mesh64& m) {
    Soup s;
    for (std::size_t v = 0; v < m.num_vert(); ++v) {
        const double* r = &m.vert_properties[v * m.num_prop];
        s.pos.push_back({r[0], r[1], r[2]});
    }
    std::size_t run = 0;
    for (std::size_t t = 0; t < m.num_tri(); ++t) {
        s.tri.push_back({m.tri_verts[3 * t], m.tri_verts[3 * t + 1], m.tri_verts[3 * t + 2]});
        while (!m.run_starts.empty() && 3 * t >= m.run_starts[run + 1]) ++run;
        s.id.push_back(m.run_source_id.empty() ? 0 : m.run_source_id[run]);
    }
    return s;
}

Vec3 normal_of(const std::array<Vec3, 3>& c) {
    return cross(c[1] - c[0], c[2] - c[0]);
}

// The closest point of triangle abc to p (Ericson, Real-Time Collision Detection 5.1.5).
Vec3 closest_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vec3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Nearest-triangle queries within a search radius, on a uniform grid of triangle boxes.
class Surface {
  public:
    Surface(const Soup& s, double radius) : s_(s) {
        Vec3 lo = s.pos.front(), hi = lo;
        for (const Vec3& p : s.pos) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        cell_ = std::max(length(hi - lo) / 48, 4 * radius);
        for (std::size_t t = 0; t < s.tri.size(); ++t) {
            const auto c = s.corners(t);
            Vec3 a = c[0], b = c[0];
            for (const Vec3& p : c) {
                a = {std::min(a.x, p.x), std::min(a.y, p.y), std::min(a.z, p.z)};
                b = {std::max(b.x, p.x), std::max(b.y, p.y), std::max(b.z, p.z)};
            }
            const auto ka = key(a - Vec3{radius, radius, radius});
            const auto kb = key(b + Vec3{radius, radius, radius});
            for (auto i = ka[0]; i <= kb[0]; ++i)
                for (auto j = ka[1]; j <= kb[1]; ++j)
                    for (auto k = ka[2]; k <= kb[2]; ++k) grid_[pack({i, j, k})].push_back(t);
        }
    }

    // The nearest triangle among those within the radius, and its distance (infinite if none).
    std::pair<std::size_t, double> nearest(Vec3 p) const {
        std::pair<std::size_t, double> best{0, INFINITY};
        const auto it = grid_.find(pack(key(p)));
        if (it == grid_.end()) return best;
        for (std::size_t t : it->second) {
            const auto c = s_.corners(t);
            const double d = length(p - closest_on_triangle(p, c[0], c[1], c[2]));
            if (d < best.second) best = {t, d};
        }
        return best;
    }

  private:
    std::array<std::int64_t, 3> key(Vec3 p) const {
        return {std::int64_t(std::floor(p.x / cell_)), std::int64_t(std::floor(p.y / cell_)),
                std::int64_t(std::floor(p.z / cell_))};
    }
    static std::int64_t pack(std::array<std::int64_t, 3> k) {
        return ((k[0] & 0x1FFFFF) << 42) | ((k[1] & 0x1FFFFF) << 21) | (k[2] & 0x1FFFFF);
    }
    const Soup& s_;
    double cell_;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> grid_;
};

// Points spread over every triangle: corners, edge midpoints and the centroid.
std::vector<Vec3> samples(const Soup& s) {
    std::vector<Vec3> out = s.pos;
    for (std::size_t t = 0; t < s.tri.size(); ++t) {
        const auto c = s.corners(t);
        for (int i = 0; i < 3; ++i) out.push_back((c[i] + c[(i + 1) % 3]) * 0.5);
        out.push_back((c[0] + c[1] + c[2]) * (1.0 / 3));
    }
    return out;
}

double smallest_angle_degrees(const std::array<Vec3, 3>& c) {
    double least = 180;
    for (int i = 0; i < 3; ++i) {
        const Vec3 a = c[(i + 1) % 3] - c[i], b = c[(i + 2) % 3] - c[i];
        least =
            std::min(least, std::atan2(length(cross(a, b)), dot(a, b)) * 180 / std::numbers::pi);
    }
    return least;
}

double smallest_angle_degrees(const Soup& s) {
    double least = 180;
    for (std::size_t t = 0; t < s.tri.size(); ++t)
        least = std::min(least, smallest_angle_degrees(s.corners(t)));
    return least;
}

// Everything simplification promises, checked against the input.
void expect_faithful(const Solid& input, const Solid& output, double tolerance) {
    ASSERT_EQ(output.status(), Status::NoError);
    const Mesh64 in_mesh = input.to_mesh(), out_mesh = output.to_mesh();
    // Closed and manifold: the engine takes its own output back unchanged.
    const Solid again = Solid::from_mesh(out_mesh);
    ASSERT_EQ(again.status(), Status::NoError);
    EXPECT_EQ(again.num_tri(), output.num_tri());
    EXPECT_EQ(again.num_vert(), output.num_vert());

    const Soup in = soup(in_mesh), out = soup(out_mesh);
    const double slack = 1e-9 * (1 + tolerance);
    EXPECT_LE(std::abs(output.volume() - input.volume()), tolerance * input.surface_area() + slack);

    // Within the tolerance both ways.
    const Surface in_surface(in, tolerance + slack), out_surface(out, tolerance + slack);
    double worst_out = 0, worst_in = 0;
    for (const Vec3& p : samples(out))
        worst_out = std::max(worst_out, in_surface.nearest(p).second);
    for (const Vec3& p : samples(in)) worst_in = std::max(worst_in, out_surface.nearest(p).second);
    EXPECT_LE(worst_out, tolerance + slack);
    EXPECT_LE(worst_in, tolerance + slack);

    // Facing the same way as the input nearby, and no new slivers.
    std::set<std::uint32_t> in_ids(in.id.begin(), in.id.end());
    std::size_t flipped = 0, foreign = 0;
    for (std::size_t t = 0; t < out.tri.size(); ++t) {
        const auto c = out.corners(t);
        const auto [near, d] = in_surface.nearest((c[0] + c[1] + c[2]) * (1.0 / 3));
        if (!(d <= tolerance + slack) || !(dot(normal_of(c), normal_of(in.corners(near))) > 0))
            ++flipped;
        if (!in_ids.contains(out.id[t])) ++foreign;
    }
    EXPECT_EQ(flipped, 0u);
    EXPECT_EQ(foreign, 0u);
    EXPECT_GE(smallest_angle_degrees(out), std::min(3.0, smallest_angle_degrees(in)) - 1e-9);
}

// ---- inputs -------------------------------------------------------------------------------

// An axis box from `lo` to `hi` whose faces are grids of n × n cells, each two triangles.
Mesh64 gridded_box(Vec3 lo, Vec3 hi, int n) {
    Mesh64 m;
    std::map<std::array<int, 3>, std::uint64_t> index;
    auto vertex = [&](std::array<int, 3> g) {
        auto [it, fresh] = index.try_emplace(g, index.size());
        if (fresh)
            m.vert_properties.insert(m.vert_properties.end(), {lo.x + (hi.x - lo.x) * g[0] / n,
                                                               lo.y + (hi.y - lo.y) * g[1] / n,
                                                               lo.z + (hi.z - lo.z) * g[2] / n});
        return it->second;
    };
    for (int d = 0; d < 3; ++d)
        for (int side = 0; side < 2; ++side)
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                    std::array<int, 3> g{};
                    g[d] = side * n;
                    g[(d + 1) % 3] = a;
                    g[(d + 2) % 3] = b;
                    test::add_lattice_square(m.tri_verts, g, d, side == 1, vertex);
                }
    return m;
}

// The mesh's triangles split into two runs by a predicate on their centroid.
Mesh64 two_ids(Mesh64 m, const std::function<bool(Vec3)>& first, std::uint32_t a, std::uint32_t b) {
    const Soup s = soup(m);
    std::vector<std::uint64_t> firsts, seconds;
    for (std::size_t t = 0; t < s.tri.size(); ++t) {
        const auto c = s.corners(t);
        auto& into = first((c[0] + c[1] + c[2]) * (1.0 / 3)) ? firsts : seconds;
        into.insert(into.end(), s.tri[t].begin(), s.tri[t].end());
    }
    m.tri_verts = firsts;
    m.tri_verts.insert(m.tri_verts.end(), seconds.begin(), seconds.end());
    m.run_starts = {0, firsts.size(), m.tri_verts.size()};
    m.run_source_id = {a, b};
    return m;
}

// ---- the promises on shapes the kernel simplifies -----------------------------------------

struct Case {
    const char* name;
    std::function<Solid()> make;
    double tolerance;
    double most_kept;  // the largest share of the triangles the result may keep
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Faithful : public testing::TestWithParam<Case> {};

TEST_P(Faithful, FewerTrianglesWithinTheTolerance) {
    const Case& c = GetParam();
    const Solid input = c.make();
    ASSERT_EQ(input.status(), Status::NoError);
    const Solid output = input.simplify(c.tolerance);
    expect_faithful(input, output, c.tolerance);
    EXPECT_LE(double(output.num_tri()), c.most_kept * double(input.num_tri()));
}

INSTANTIATE_TEST_SUITE_P(
    Simplify, Faithful,
    testing::Values(
        Case{"FineSphere", [] { return Solid::sphere(10, 256); }, 0.05, 0.2},
        // Half its vertices are corners of the staircase, which no collapse may move.
        Case{"VoxelBall", [] { return Solid::from_mesh(test::voxel_ball(9.5)); }, 0.05, 0.51},
        // Not on the grid any more: the flat faces are no longer exactly flat.
        Case{"TurnedVoxelBall",
             [] { return Solid::from_mesh(test::voxel_ball(9.5, 0.4)).rotate(30, 20, 10); }, 0.02,
             0.51},
        Case{"GriddedBox",
             [] {
                 return Solid::from_mesh(gridded_box({0, 0, 0}, {3, 2, 1}, 12));
             },
             0.01, 0.02},
        Case{"StretchedSphere",
             [] {
                 return Solid::sphere(5, 128).scale({3, 1, 0.5});
             },
             0.02, 0.6}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Simplify, CubeStaysACube) {
    for (const double tolerance : {0.0, 0.05, 0.4}) {
        const Solid s = Solid::cube({1, 2, 3}, true).simplify(tolerance);
        EXPECT_EQ(s.num_tri(), 12u);
        EXPECT_EQ(s.num_vert(), 8u);
        EXPECT_DOUBLE_EQ(s.volume(), 6);
    }
}

TEST(Simplify, ZeroToleranceRemovesOnlyVerticesThatChangeNothing) {
    // Flat faces and straight edges: every vertex but the corners goes.
    const Solid box = Solid::from_mesh(gridded_box({0, 0, 0}, {3, 2, 1}, 6));
    const Solid flat = box.simplify(0);
    expect_faithful(box, flat, 0);
    EXPECT_EQ(flat.num_vert(), 8u);
    EXPECT_DOUBLE_EQ(flat.volume(), 6);
    EXPECT_NEAR(flat.surface_area(), box.surface_area(), 1e-12);

    // A vertex lifted off its face by a hair stays at 0, and goes at a tolerance above the lift.
    Mesh64 bumped = gridded_box({0, 0, 0}, {3, 2, 1}, 6);
    std::size_t lifted = 0;
    for (std::size_t v = 0; v < bumped.num_vert(); ++v) {
        double* p = &bumped.vert_properties[3 * v];
        if (p[2] == 1 && p[0] == 1.5 && p[1] == 1) lifted = v, p[2] = 1 + 1e-9;
    }
    ASSERT_GT(lifted, 0u);
    const Solid bump = Solid::from_mesh(bumped);
    auto has_lifted_vertex = [](const Solid& s) {
        const Soup out = soup(s.to_mesh());
        return std::any_of(out.pos.begin(), out.pos.end(), [](Vec3 p) { return p.z > 1; });
    };
    const Solid kept = bump.simplify(0);
    expect_faithful(bump, kept, 0);
    EXPECT_TRUE(has_lifted_vertex(kept));
    EXPECT_GT(kept.num_vert(), 8u);
    const Solid gone = bump.simplify(1e-6);
    expect_faithful(bump, gone, 1e-6);
    EXPECT_FALSE(has_lifted_vertex(gone));

    // A curved surface has no such vertex.
    const Solid sphere = Solid::sphere(10, 64);
    EXPECT_EQ(sphere.simplify(0).num_tri(), sphere.num_tri());
}

TEST(Simplify, AnyToleranceKeepsTheTopology) {
    // Even with nothing holding the surface in place, collapses never pinch a handle, close a
    // hole or leave a fin: the genus and the pieces stay.
    const Solid torus = Solid::revolve(CrossSection::circle(1, 16).translate({3, 0}), 24);
    const Solid shapes[] = {torus, Solid::sphere(2, 16), Solid::cylinder(5, 1, 1, 24),
                            torus.scale({1, 1, 0.2}), Solid::from_mesh(test::voxel_ball(4))};
    for (const Solid& shape : shapes)
        for (const double tolerance : {0.3, 1e9}) {
            const Solid s = shape.simplify(tolerance);
            const Mesh64 m = s.to_mesh();
            const Solid again = Solid::from_mesh(m);
            ASSERT_EQ(again.status(), Status::NoError);
            EXPECT_EQ(again.num_tri(), s.num_tri());
            EXPECT_EQ(s.decompose().size(), shape.decompose().size());
            // Euler characteristic V - E + F, with E = 3F / 2 on a closed surface.
            auto euler = [](const Solid& x) {
                return std::int64_t(x.num_vert()) - std::int64_t(x.num_tri()) / 2;
            };
            EXPECT_EQ(euler(s), euler(shape));
        }
}

TEST(Simplify, NeedlesOfTheInputGo) {
    // Vertices pulled onto a neighbour leave triangles without area, and next to them needles;
    // a small tolerance clears them, though the sphere around them barely simplifies.
    Mesh64 m = Solid::sphere(10, 48).to_mesh();
    const Soup s = soup(m);
    std::set<std::uint64_t> moved;
    for (std::size_t t = 0; t < s.tri.size(); t += 97) {
        const std::uint64_t a = s.tri[t][0], b = s.tri[t][1];
        if (moved.contains(a) || moved.contains(b)) continue;
        moved.insert({a, b});
        for (int k = 0; k < 3; ++k) m.vert_properties[3 * a + k] = m.vert_properties[3 * b + k];
    }
    const Solid needles = Solid::from_mesh(m);
    ASSERT_EQ(needles.status(), Status::NoError);
    ASSERT_EQ(smallest_angle_degrees(soup(needles.to_mesh())), 0);
    const Solid s2 = needles.simplify(1e-4);
    EXPECT_EQ(Solid::from_mesh(s2.to_mesh()).status(), Status::NoError);
    EXPECT_GE(smallest_angle_degrees(soup(s2.to_mesh())), 3);
}

// ---- source ids ---------------------------------------------------------------------------

// The edges between triangles of different ids, as pairs of points.
std::vector<std::pair<Vec3, Vec3>> id_boundary(const Soup& s) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> first_id;
    std::vector<std::pair<Vec3, Vec3>> out;
    for (std::size_t t = 0; t < s.tri.size(); ++t)
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t a = s.tri[t][i], b = s.tri[t][(i + 1) % 3];
            const auto it = first_id.find({b, a});
            if (it == first_id.end())
                first_id[{a, b}] = s.id[t];
            else if (it->second != s.id[t])
                out.push_back({s.pos[a], s.pos[b]});
        }
    return out;
}

double area_of_id(const Soup& s, std::uint32_t id) {
    double area = 0;
    for (std::size_t t = 0; t < s.tri.size(); ++t)
        if (s.id[t] == id) area += length(normal_of(s.corners(t))) / 2;
    return area;
}

TEST(Simplify, IdBoundariesStraightenOnlyAlongTheirLine) {
    // A box whose halves x < 1.5 and x > 1.5 come from two sources: the boundary is four
    // straight lines on x = 1.5, and each half stays exactly where it was.
    const Solid box = Solid::from_mesh(two_ids(
        gridded_box({0, 0, 0}, {3, 2, 1}, 6), [](Vec3 c) { return c.x < 1.5; }, 7, 9));
    for (const double tolerance : {0.0, 0.05}) {
        const Solid s = box.simplify(tolerance);
        expect_faithful(box, s, tolerance);
        const Soup in = soup(box.to_mesh()), out = soup(s.to_mesh());
        EXPECT_EQ(s.to_mesh().run_source_id, (std::vector<std::uint32_t>{7, 9}));
        EXPECT_LT(out.tri.size(), in.tri.size() / 8);
        for (std::uint32_t id : {7u, 9u})
            EXPECT_NEAR(area_of_id(out, id), area_of_id(in, id), 1e-12);
        const auto edges = id_boundary(out);
        EXPECT_FALSE(edges.empty());
        for (const auto& [a, b] : edges) {
            EXPECT_EQ(a.x, 1.5);
            EXPECT_EQ(b.x, 1.5);
        }
    }

    // A sphere whose hemispheres come from two sources: the equator stays the boundary, and
    // the boundary's chords stay within the tolerance of the old equator's vertices.
    const Solid sphere = Solid::from_mesh(two_ids(
        Solid::sphere(10, 128).to_mesh(), [](Vec3 c) { return c.z > 0; }, 3, 4));
    const double tolerance = 0.05;
    const Solid s = sphere.simplify(tolerance);
    expect_faithful(sphere, s, tolerance);
    const Soup in = soup(sphere.to_mesh()), out = soup(s.to_mesh());
    for (std::size_t t = 0; t < out.tri.size(); ++t)
        for (const Vec3& p : out.corners(t)) {
            if (out.id[t] == 3)
                EXPECT_GE(p.z, 0);
            else
                EXPECT_LE(p.z, 0);
        }
    const auto edges = id_boundary(out);
    ASSERT_FALSE(edges.empty());
    EXPECT_LT(edges.size(), id_boundary(in).size());
    for (const auto& [a, b] : edges) EXPECT_TRUE(a.z == 0 && b.z == 0);
    for (const auto& [p, q] : id_boundary(in)) {
        double nearest = INFINITY;
        for (const auto& [a, b] : edges)
            nearest = std::min(nearest, length(p - closest_on_triangle(p, a, b, b)));
        EXPECT_LE(nearest, tolerance);
    }
}

TEST(Simplify, PropertiesSurviveWhereTheyAreEqual) {
    // A fourth property, constant: the box simplifies and keeps it.
    Mesh64 m = gridded_box({0, 0, 0}, {3, 2, 1}, 4);
    std::vector<double> rows;
    for (std::size_t v = 0; v < m.num_vert(); ++v) {
        const auto row = m.vert_properties.begin() + 3 * v;
        rows.insert(rows.end(), row, row + 3);
        rows.push_back(0.25);
    }
    m.vert_properties = rows;
    m.num_prop = 4;
    const Solid box = Solid::from_mesh(m);
    const Solid s = box.simplify(0);
    EXPECT_EQ(s.num_vert(), 8u);
    const Mesh64 out = s.to_mesh();
    ASSERT_EQ(out.num_prop, 4u);
    for (std::size_t v = 0; v < out.num_vert(); ++v)
        EXPECT_EQ(out.vert_properties[4 * v + 3], 0.25);
    EXPECT_EQ(Solid::from_mesh(out).status(), Status::NoError);

    // A property that varies (here: x) pins the vertices where it changes; the rows stay on
    // their vertices.
    for (std::size_t v = 0; v < m.num_vert(); ++v)
        m.vert_properties[4 * v + 3] = m.vert_properties[4 * v];
    const Mesh64 varying = Solid::from_mesh(m).simplify(0).to_mesh();
    std::set<double> columns;
    for (std::size_t v = 0; v < varying.num_vert(); ++v) {
        EXPECT_EQ(varying.vert_properties[4 * v + 3], varying.vert_properties[4 * v]);
        columns.insert(varying.vert_properties[4 * v]);
    }
    EXPECT_EQ(columns, (std::set<double>{0, 0.75, 1.5, 2.25, 3}));
}

// ---- what passes through, determinism, cancellation --------------------------------------

TEST(Simplify, EmptyAndFailedSolidsPassThrough) {
    const Solid empty = Solid().simplify(0.1);
    EXPECT_EQ(empty.status(), Status::NoError);
    EXPECT_TRUE(empty.is_empty());
    const Solid failed = Solid::cube({-1, 1, 1}).simplify(0.1);
    EXPECT_EQ(failed.status(), Status::InvalidConstruction);
    Mesh64 open = test::cube_mesh();
    open.tri_verts.resize(33);
    EXPECT_EQ(Solid::from_mesh(open).simplify(0.1).status(), Status::NotManifold);
    // Odd tolerances do no harm.
    const Solid cube = Solid::cube();
    for (const double t : {-1.0, std::nan(""), double(INFINITY)}) {
        const Solid s = cube.simplify(t);
        EXPECT_EQ(s.status(), Status::NoError);
        EXPECT_EQ(Solid::from_mesh(s.to_mesh()).status(), Status::NoError);
    }
}

// The large ball takes many rounds, each of many collapses side by side, which must give what
// one thread gives.
TEST(Simplify, SameResultOnAnyNumberOfThreads) {
    for (const double radius : {14.0, 60.0}) {
        const Solid ball = Solid::from_mesh(test::voxel_ball(radius)).rotate(10, 20, 30);
        ball.status();
        Mesh64 one, many;
        {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
            one = ball.simplify(0.05).to_mesh();
        }
        many = ball.simplify(0.05).to_mesh();
        EXPECT_EQ(one.vert_properties, many.vert_properties) << radius;
        EXPECT_EQ(one.tri_verts, many.tri_verts) << radius;
    }
}

TEST(Simplify, CancelledContextGivesCancelledAndStoresNothing) {
    const Solid s = Solid::sphere(10, 128).simplify(0.05);
    ExecutionContext context;
    context.cancel();
    EXPECT_EQ(s.with_context(context).status(), Status::Cancelled);
    EXPECT_EQ(s.status(), Status::NoError);
    EXPECT_LT(s.num_tri(), Solid::sphere(10, 128).num_tri());

    // Cancelled while it runs: the collapse loop itself gives up.
    const detail::Evaluated mesh = detail::evaluate(Solid::sphere(10, 128));
    std::atomic<bool> flag{true};
    EXPECT_EQ(detail::apply_simplify(mesh.mesh, 0.05, detail::Cancel(&flag)).status,
              Status::Cancelled);
}

}  // namespace
}  // namespace tl::solid
