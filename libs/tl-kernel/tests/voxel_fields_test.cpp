// Rasterisation, the sign pass, the blur and surface extraction, each against an independent
// computation: brute-force distances, analytic inside tests, a direct 3D convolution and
// analytic volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>

#include "mesh_support.hpp"
#include "tl-kernel/voxel_fields.hpp"

namespace tl::kernel::tests {
namespace {

using P3 = std::array<double, 3>;

// Scales about the origin first and shifts afterwards, so the shift is not scaled: a coordinate 1
// with factor 2 and shift 1 ends at 3. The mesh is taken by value, leaving the caller's own
// unchanged.
RawMesh scaled(RawMesh mesh, double factor, P3 shift) {
    for (auto& p : mesh.positions)
        for (int a = 0; a < 3; ++a) p[a] = p[a] * factor + shift[a];
    return mesh;
}

// The origin is the position of grid point (0, 0, 0), and n counts points, not cells, so the last
// point lies at origin + (n - 1) × voxel.
VoxelGrid grid_of(std::uint32_t n, double voxel, P3 origin) {
    return VoxelGrid{n, n, n, origin, voxel};
}

// Distance to a triangle by another road: the foot on the plane when it lies inside (by
// barycentric coordinates), else the nearest of the three edges sampled finely and refined.
double brute_distance(const Corners& t, const P3& p) {
    auto sub = [](P3 a, P3 b) { return P3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto dot = [](P3 a, P3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // Distance from p to one edge: project p on the edge's line and clamp the parameter to 0..1,
    // so that a foot beyond an end becomes that end point.
    auto segment = [&](P3 a, P3 b) {
        const P3 d = sub(b, a);
        const double t2 = dot(d, d);
        // An edge of length zero has no direction to project on, so its start point stands for it
        // and the division by zero is avoided.
        double u = t2 > 0 ? dot(sub(p, a), d) / t2 : 0;
        u = std::clamp(u, 0.0, 1.0);
        const P3 q{a[0] + d[0] * u, a[1] + d[1] * u, a[2] + d[2] * u};
        return std::sqrt(dot(sub(p, q), sub(p, q)));
    };
    // The nearest edge is a valid answer for any triangle, degenerate ones included. The plane
    // step below can only lower it.
    double best = std::min({segment(t[0], t[1]), segment(t[1], t[2]), segment(t[2], t[0])});
    // Solves the 2 × 2 system for the foot of p on the plane, written as t[0] + u e0 + v e1. For
    // the triangle (0,0,0), (2,0,0), (0,2,0) and p = (0.5, 0.5, 1): a = c = 4, b = 0, d = e = 1,
    // den = 16, so u = v = 0.25 and the distance is 1, against about 1.118 to the nearest edges.
    const P3 e0 = sub(t[1], t[0]), e1 = sub(t[2], t[0]), w = sub(p, t[0]);
    const double a = dot(e0, e0), b = dot(e0, e1), c = dot(e1, e1), d = dot(w, e0),
                 e = dot(w, e1), den = a * c - b * b;
    // The determinant is the squared length of e0 × e1. Near zero the triangle has no usable plane
    // and u and v would be noise, so the edge result stands.
    if (den > 1e-18) {
        const double u = (c * d - b * e) / den, v = (a * e - b * d) / den;
        // Only a foot inside the triangle counts. Outside it the plane distance would be too
        // small, and the closest point lies on an edge.
        if (u >= 0 && v >= 0 && u + v <= 1) {
            const P3 q{t[0][0] + u * e0[0] + v * e1[0], t[0][1] + u * e0[1] + v * e1[1],
                       t[0][2] + u * e0[2] + v * e1[2]};
            best = std::min(best, std::sqrt(dot(sub(p, q), sub(p, q))));
        }
    }
    return best;
}

// Builds loose triangles that share no vertices, with corners between 0.5 and 5.5, from a fixed
// seed so that a failure can be repeated. Two degenerate triangles are added to the requested
// count: 12 gives 14.
RawMesh random_soup(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coordinate(0.5, 5.5);
    RawMesh mesh;
    for (int t = 0; t < count; ++t) {
        for (int c = 0; c < 3; ++c)
            mesh.positions.push_back({coordinate(rng), coordinate(rng), coordinate(rng)});
        const auto base = std::uint32_t(3 * t);
        mesh.triangles.push_back({base, base + 1, base + 2});
    }
    // A sliver and a point triangle take the edge-distance road.
    mesh.positions.push_back({1, 1, 1});
    mesh.positions.push_back({4, 4, 4});
    mesh.positions.push_back({2.5, 2.5, 2.5 + 1e-15});
    mesh.positions.push_back({3, 1, 2});
    const auto n = std::uint32_t(mesh.positions.size());
    // Indices count back from the end: with 12 random triangles n is 40, so this one uses vertices
    // 36 to 38 and the point triangle uses 39 three times.
    mesh.triangles.push_back({n - 4, n - 3, n - 2});
    mesh.triangles.push_back({n - 1, n - 1, n - 1});
    return mesh;
}

// A prism along x over a 48-gon of radius 2.4 around (y, z) = (3, 3), from x = 1 to x = 5,
// its two caps fanned from one corner: long thin triangles across the whole cap. Every
// triangle faces outward.
RawMesh sliver_prism(double tilt = 0) {
    constexpr std::uint32_t n = 48;
    RawMesh mesh;
    // The ring at x = 1 takes vertices 0 to 47 and the ring at x = 5 takes 48 to 95, so the
    // partner of vertex k on the other cap is n + k.
    for (double x : {1.0, 5.0})
        for (std::uint32_t k = 0; k < n; ++k) {
            const double a = 2 * std::numbers::pi * k / n;
            // A tilt moves both rings by the same amount along x, so the caps lean while the side
            // edges stay parallel to x.
            mesh.positions.push_back({x + tilt * std::cos(a), 3 + 2.4 * std::cos(a), 3 + 2.4 * std::sin(a)});
        }
    // Each cap is a fan from its first vertex: k runs from 1 to 46 and gives 46 triangles. The
    // winding is not yet consistent here; the last loop puts it right.
    for (std::uint32_t k = 1; k + 1 < n; ++k) {
        mesh.triangles.push_back({0, k, k + 1});
        mesh.triangles.push_back({n, n + k, n + k + 1});
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        // Wraps the last side panel back to vertex 0: k = 47 gives m = 0. Without the wrap the
        // prism would stay open.
        const std::uint32_t m = (k + 1) % n;
        mesh.triangles.push_back({k, m, n + m});
        mesh.triangles.push_back({k, n + m, n + k});
    }
    // Compares each normal with the direction from (3, 3, 3) to the triangle's centroid. This
    // decides the side correctly because the prism is convex and holds that point inside.
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
        auto& t = mesh.triangles[i];
        const Corners c = triangle_corners(mesh, i);
        const P3 u{c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        const P3 v{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        const P3 normal{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const P3 out{(c[0][0] + c[1][0] + c[2][0]) / 3 - 3, (c[0][1] + c[1][1] + c[2][1]) / 3 - 3,
                     (c[0][2] + c[1][2] + c[2][2]) / 3 - 3};
        // Exchanging two corners reverses the normal and leaves the shape as it was.
        if (normal[0] * out[0] + normal[1] * out[1] + normal[2] * out[2] < 0) std::swap(t[1], t[2]);
    }
    return mesh;
}

struct DistanceRow {
    const char* name;
    RawMesh mesh;
    VoxelGrid grid;
    // Distances are cut off at this value, and points farther from the mesh hold exactly the band.
    double band;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; otherwise
// a failure would show the raw bytes of the struct.
void PrintTo(const DistanceRow& row, std::ostream* out) { *out << row.name; }

class Distances : public ::testing::TestWithParam<DistanceRow> {};

TEST_P(Distances, EqualBruteForceWithinTheBand) {
    const RawMesh& mesh = GetParam().mesh;
    const VoxelGrid& grid = GetParam().grid;
    const double band = GetParam().band;
    const CancelToken token = running_token();
    auto field = rasterize_parts(mesh, grid, band, token);
    ASSERT_TRUE(field);
    for (std::uint32_t k = 0; k < grid.nz; ++k)
        for (std::uint32_t j = 0; j < grid.ny; ++j)
            for (std::uint32_t i = 0; i < grid.nx; ++i) {
                const P3 p{grid.origin[0] + i * grid.voxel, grid.origin[1] + j * grid.voxel,
                           grid.origin[2] + k * grid.voxel};
                // Starting from the band applies the same cut-off to the brute-force value, so far
                // points are compared as well and not skipped.
                double expected = band;
                for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
                    expected = std::min(expected, brute_distance(triangle_corners(mesh, t), p));
                // The field is stored as float while the reference is double, hence the tolerance.
                // ASSERT stops at the first wrong point, whose indices are printed.
                ASSERT_NEAR((*field)[grid.index(i, j, k)], expected, 1e-5)
                    << i << " " << j << " " << k;
            }
}
// The grids are chosen to reach different caps. The untilted one ends at x = -0.2 + 25 × 0.17 =
// 4.05, more than the band short of the cap at 5. The tilted one ends at 4.73 and cuts the far
// cap, which begins at 5 - 0.7 = 4.3.
INSTANTIATE_TEST_SUITE_P(
    Rows, Distances,
    ::testing::Values(DistanceRow{"random_soup", random_soup(7, 12), VoxelGrid{13, 12, 11, {0.1, -0.2, 0.05}, 0.5}, 1.3},
                      // Fans of long thin triangles, along an axis and tilted, over more than one tile.
                      DistanceRow{"sliver_caps", sliver_prism(), VoxelGrid{26, 40, 23, {-0.2, -0.1, 0.05}, 0.17}, 0.5},
                      DistanceRow{"tilted_sliver_caps", sliver_prism(0.7), VoxelGrid{30, 40, 23, {-0.2, -0.1, 0.05}, 0.17},
                                  0.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rasterize, BandEdgeCases) {
    const CancelToken token = running_token();
    // The cube spans 1 to 3 on each axis, so with points at whole coordinates its faces, edges and
    // corners fall exactly on grid points.
    const RawMesh cube = scaled(unit_cube(), 2, {1, 1, 1});
    const VoxelGrid grid = grid_of(6, 1, {0, 0, 0});
    // With a band of 0 every distance is cut to 0, which must succeed and not count as an error.
    auto zero = rasterize_parts(cube, grid, 0, token);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(std::all_of(zero->begin(), zero->end(), [](float v) { return v == 0; }));
    // Lies from z = 40 on while the grid ends at z = 5, so no point comes within the band. The
    // value 1.5 is exact in float, which permits the plain comparison.
    const RawMesh far = scaled(unit_cube(), 1, {2, 2, 40});
    auto untouched = rasterize_parts(far, grid, 1.5, token);
    ASSERT_TRUE(untouched);
    EXPECT_TRUE(std::all_of(untouched->begin(), untouched->end(), [](float v) { return v == 1.5f; }));
    // Grid points on the cube's faces are at distance 0.
    auto on = rasterize_parts(cube, grid, 1.5, token);
    ASSERT_TRUE(on);
    // A point in the middle of the face x = 1; the next line takes a corner of the cube.
    EXPECT_EQ((*on)[grid.index(1, 2, 2)], 0);
    EXPECT_EQ((*on)[grid.index(3, 3, 1)], 0);
    // The cube's centre, one unit from each face. The value is positive because rasterize_parts
    // gives distances without a sign.
    EXPECT_FLOAT_EQ((*on)[grid.index(2, 2, 2)], 1);
}

struct SignRow {
    const char* name;
    RawMesh mesh;
    VoxelGrid grid;
    std::function<bool(const P3&)> inside;  // analytic, for points off the surface
    std::function<bool(const P3&)> near;    // points too close to the surface to judge
};
void PrintTo(const SignRow& row, std::ostream* out) {
    *out << row.name;
}

RawMesh sphere_mesh(double r, int segments, P3 centre) {
    return scaled(raw_mesh_of(solid::Solid::sphere(1, segments)), r, centre);
}

// Reverses the winding of each triangle so that the normals point into the body. The positions are
// not touched.
RawMesh inverted(RawMesh mesh) {
    for (auto& t : mesh.triangles) std::swap(t[1], t[2]);
    return mesh;
}

class InsideSign : public ::testing::TestWithParam<SignRow> {};
TEST_P(InsideSign, MatchesTheAnalyticInsideAndWindingsCloseEveryColumn) {
    const SignRow& row = GetParam();
    const CancelToken token = running_token();
    // Axis 0 gives one column along x for each pair (j, k). Column c owns the entries from
    // offsets[c] up to offsets[c + 1], which is why offsets has one element more than there are
    // columns.
    auto crossings = rasterize_axis(row.mesh, row.grid, 0, token);
    ASSERT_TRUE(crossings);
    ASSERT_EQ(crossings->offsets.size(), std::size_t(row.grid.ny) * row.grid.nz + 1);
    for (std::size_t c = 0; c + 1 < crossings->offsets.size(); ++c) {
        // An empty column has no last winding, and reading the entry before its end would hit a
        // neighbouring column or fall before the array.
        if (crossings->offsets[c] == crossings->offsets[c + 1]) continue;
        // Each entry holds the running count after its crossing. A closed mesh is left as often as
        // it is entered, so the last count must be 0.
        EXPECT_EQ(crossings->windings[crossings->offsets[c + 1] - 1], 0) << "column " << c;
    }
    // The same positive value everywhere means that the sign found below comes from the sign pass
    // alone and not from any distance.
    VoxelField field(row.grid.size(), 1.0f);
    apply_inside_sign(field, 0, *crossings, row.grid);
    for (std::uint32_t k = 0; k < row.grid.nz; ++k)
        for (std::uint32_t j = 0; j < row.grid.ny; ++j)
            for (std::uint32_t i = 0; i < row.grid.nx; ++i) {
                const P3 p{row.grid.origin[0] + i * row.grid.voxel,
                           row.grid.origin[1] + j * row.grid.voxel,
                           row.grid.origin[2] + k * row.grid.voxel};
                // On or close to the surface, rounding or the facets decide the side, so the
                // analytic answer cannot be held against the field there.
                if (row.near(p)) continue;
                EXPECT_EQ(field[row.grid.index(i, j, k)] > 0, row.inside(p))
                    << i << " " << j << " " << k;
            }
}

// Strict on both ends, so a point on a face is not inside.
bool in_box(const P3& p, double lo, double hi) {
    return p[0] > lo && p[0] < hi && p[1] > lo && p[1] < hi && p[2] > lo && p[2] < hi;
}
// A thin shell about the faces: inside the box grown by 1e-9 but not inside the one shrunk by it.
// For a box from 0 to 2, x = 0 is in the shell and x = 0.5 is not, if y and z are well inside.
bool near_box(const P3& p, double lo, double hi) {
    return in_box(p, lo - 1e-9, hi + 1e-9) && !in_box(p, lo + 1e-9, hi - 1e-9);
}

// Both cube rows use the same grid, with y and z from 0 to 2 in steps of 0.5. The reversed cube
// winds the other way, and its inside must still come out positive, so the sign pass cannot simply
// test for a count above zero.
INSTANTIATE_TEST_SUITE_P(
    Rows, InsideSign,
    ::testing::Values(
        // Columns at y = z = 1 run through the faces' diagonals; y or z = 0 or 2 along edges.
        SignRow{"cube_through_shared_edges", scaled(unit_cube(), 2, {0, 0, 0}),
                VoxelGrid{7, 5, 5, {-0.5, 0, 0}, 0.5},
                [](const P3& p) { return in_box(p, 0, 2); },
                [](const P3& p) { return near_box(p, 0, 2); }},
        SignRow{"cube_inside_out_counts_as_inside", inverted(scaled(unit_cube(), 2, {0, 0, 0})),
                VoxelGrid{7, 5, 5, {-0.5, 0, 0}, 0.5},
                [](const P3& p) { return in_box(p, 0, 2); },
                [](const P3& p) { return near_box(p, 0, 2); }},
        SignRow{"sphere", sphere_mesh(2, 48, {3, 3, 3}), grid_of(25, 0.25, {0, 0, 0}),
                [](const P3& p) {
                    return std::hypot(p[0] - 3, p[1] - 3, p[2] - 3) < 2;
                },
                [](const P3& p) {
                    // The flat facets of the mesh depart slightly from the true sphere, so points
                    // within 0.02 of the radius are left out.
                    return std::fabs(std::hypot(p[0] - 3, p[1] - 3, p[2] - 3) - 2) < 0.02;
                }},
        // Caps facing the columns, fanned into slivers across the whole cap.
        SignRow{"prism_with_sliver_caps", sliver_prism(), VoxelGrid{13, 27, 27, {-0.5, -0.25, -0.25}, 0.25},
                [](const P3& p) {
                    const double r = std::hypot(p[1] - 3, p[2] - 3);
                    // A 48-gon holds the circle of radius 2.4 × cos(π/48), about 2.395, entirely.
                    // Below that radius a point is inside whatever its angle.
                    return p[0] > 1 && p[0] < 5 && r < 2.4 * std::cos(std::numbers::pi / 48);
                },
                [](const P3& p) {
                    const double r = std::hypot(p[1] - 3, p[2] - 3);
                    // Leaves out a layer at each cap and the ring from about 2.375 to 2.42, where
                    // the answer depends on the angle between the polygon's corners and the
                    // middles of its sides.
                    return std::fabs(p[0] - 1) < 0.02 || std::fabs(p[0] - 5) < 0.02 ||
                           (r > 2.4 * std::cos(std::numbers::pi / 48) - 0.02 && r < 2.42);
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rasterize, CrossingsOfACubeColumnAndTheStrictlyBeforeRule) {
    const CancelToken token = running_token();
    const RawMesh cube = scaled(unit_cube(), 2, {0, 0, 0});
    const VoxelGrid grid{5, 5, 5, {0, 0, 0}, 0.5};
    auto crossings = rasterize_axis(cube, grid, 0, token);
    ASSERT_TRUE(crossings);
    // Columns along x are numbered k × ny + j, here 11.
    const std::size_t column = 2 * 5 + 1;  // z = 1, y = 0.5
    // One entry and one exit, although the cube's faces are split into triangles. ASSERT guards
    // the reads below, which expect two entries.
    ASSERT_EQ(crossings->offsets[column + 1] - crossings->offsets[column], 2u);
    const std::size_t first = crossings->offsets[column];
    EXPECT_EQ(crossings->coordinates[first], 0);
    EXPECT_EQ(crossings->coordinates[first + 1], 2);
    EXPECT_EQ(crossings->windings[first], 1);
    EXPECT_EQ(crossings->windings[first + 1], 0);
    EXPECT_EQ(winding_at(*crossings, column, 0), 0);  // on the crossing: before it
    EXPECT_EQ(winding_at(*crossings, column, 1), 1);
    // The exit crossing at 2 is not yet counted at x = 2 itself, so the inside runs from just
    // after 0 up to and including 2.
    EXPECT_EQ(winding_at(*crossings, column, 2), 1);
    EXPECT_EQ(winding_at(*crossings, column, 2.5), 0);
    // Along y and z the same cube gives the same count in the matching columns.
    const std::array<int, 2> axes{1, 2};
    // Returns one set of columns for each requested axis, so two are expected here.
    auto more = raster_columns(cube, grid, axes, token);
    ASSERT_TRUE(more);
    ASSERT_EQ(more->size(), 2u);
    // Column 11 always fixes one other coordinate at 1 and one at 0.5, in whichever order, because
    // the grid and the cube are the same along all axes.
    for (const auto& c : *more) EXPECT_EQ(c.offsets[column + 1] - c.offsets[column], 2u);
}

TEST(Rasterize, CancelledRunsGiveTheSentenceAndNothingElse) {
    // This thread is the owner, so the first check made on it asks the callback and sets the flag.
    // The later calls share the token and find the flag already set.
    const CancelToken token(solid::ExecutionContext{}, std::this_thread::get_id(),
                            [] { return true; });
    const RawMesh cube = unit_cube();
    const VoxelGrid grid = grid_of(4, 0.5, {0, 0, 0});
    EXPECT_EQ(rasterize_parts(cube, grid, 1, token).error(), "Edit cancelled.");
    EXPECT_EQ(rasterize_axis(cube, grid, 0, token).error(), "Edit cancelled.");
    const std::array<int, 1> axes{2};
    EXPECT_EQ(raster_columns(cube, grid, axes, token).error(), "Edit cancelled.");
}

// ---- blur ----------------------------------------------------------------------------------

TEST(Blur, WeightsAndWidths) {
    // The first argument is the radius, and the kernel covers 2 × radius + 1 points: 1 gives 3 and
    // 3 gives 7.
    EXPECT_EQ(gaussian_weights(1, 0.3).size(), 3u);
    const auto seven = gaussian_weights(3, 1);
    ASSERT_EQ(seven.size(), 7u);
    // The weights are not normalised: the middle one is exp(0) = 1, so the sum is above 1 and
    // whoever uses them must divide by it.
    EXPECT_EQ(seven[3], 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seven[i], seven[6 - i]);
    // One step from the middle with sigma 1, this is exp(-1/2), about 0.607.
    EXPECT_FLOAT_EQ(seven[2], float(std::exp(-0.5)));
}

// The fixed seed makes the field the same on each call, so the copies blurred at different thread
// counts start equal.
VoxelField random_field(const VoxelGrid& grid, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-2, 2);
    VoxelField field(grid.size());
    for (float& v : field) v = value(rng);
    return field;
}

// The blur as one direct 3D convolution in f64 with clamped indices.
VoxelField direct_blur(const VoxelField& in, const VoxelGrid& g, double sigma) {
    // The kernel reaches three sigmas, rounded up: 1.2 gives 3.6 and so radius 4, with nine
    // weights along each axis.
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> w(2 * r + 1);
    double total = 0;
    // The inner assignment stores the weight and its value is added to the total in the same step.
    for (int i = -r; i <= r; ++i) total += w[i + r] = std::exp(-double(i * i) / (2 * sigma * sigma));
    // Weights that sum to 1 keep a constant field constant.
    for (double& v : w) v /= total;
    // Indices past an end repeat the border value, so a grid narrower than the kernel needs no
    // special case.
    auto at = [&](int i, int j, int k) {
        i = std::clamp(i, 0, int(g.nx) - 1);
        j = std::clamp(j, 0, int(g.ny) - 1);
        k = std::clamp(k, 0, int(g.nz) - 1);
        return double(in[g.index(i, j, k)]);
    };
    VoxelField out(in.size());
    for (int k = 0; k < int(g.nz); ++k)
        for (int j = 0; j < int(g.ny); ++j)
            for (int i = 0; i < int(g.nx); ++i) {
                // Sums (2r + 1)³ products at each point, 343 for radius 3. Slow, but free of the
                // separate passes that it serves to check.
                double sum = 0;
                for (int c = -r; c <= r; ++c)
                    for (int b = -r; b <= r; ++b)
                        for (int a = -r; a <= r; ++a)
                            sum += w[a + r] * w[b + r] * w[c + r] * at(i + a, j + b, k + c);
                // Rounded to float only once, after the full sum in double.
                out[g.index(i, j, k)] = float(sum);
            }
    return out;
}

struct BlurRow {
    const char* name;
    VoxelGrid grid;
    double sigma;
};
void PrintTo(const BlurRow& row, std::ostream* out) {
    *out << row.name;
}

class BlurAgainstDirect : public ::testing::TestWithParam<BlurRow> {};
TEST_P(BlurAgainstDirect, EqualsTheDirectConvolutionAndIsTheSameAtAnyThreadCount) {
    const BlurRow& row = GetParam();
    const VoxelField input = random_field(row.grid, 11);
    const VoxelField expected = direct_blur(input, row.grid, row.sigma);
    std::vector<VoxelField> results;
    for (int threads : {1, 2, 8}) {
        // The blur works in place, so each thread count gets its own copy of the input.
        VoxelField field = input;
        const CancelToken token = running_token();
        ASSERT_TRUE(with_threads(threads, [&] { return blur_field(field, row.grid, row.sigma, token); }));
        results.push_back(std::move(field));
    }
    // The reference rounds once and the blur works in separate passes, so they agree only within a
    // tolerance.
    for (std::size_t p = 0; p < expected.size(); ++p) ASSERT_NEAR(results[0][p], expected[p], 2e-5);
    // Exact equality, unlike the check above: how the work is split among threads must not change
    // a single value.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}
// Sigma 1.2 has radius 4, so on three z layers the kernel runs past both ends at once. With one
// slice, each z sample clamps to that slice and the z direction changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, BlurAgainstDirect,
    ::testing::Values(BlurRow{"cube_grid", VoxelGrid{9, 8, 7, {}, 1}, 1.0},
                      BlurRow{"narrow_sigma", VoxelGrid{6, 6, 6, {}, 1}, 0.3},
                      BlurRow{"z_shorter_than_the_kernel", VoxelGrid{10, 9, 3, {}, 1}, 1.2},
                      BlurRow{"single_slice", VoxelGrid{8, 7, 1, {}, 1}, 0.8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Blur, NoWidthLeavesTheFieldAndConstantsStayConstant) {
    const VoxelGrid grid{7, 6, 5, {}, 1};
    const CancelToken token = running_token();
    const VoxelField input = random_field(grid, 3);
    // Zero and negative widths succeed and leave every value exactly as it was, hence the strict
    // comparison.
    for (double sigma : {0.0, -1.0}) {
        VoxelField field = input;
        ASSERT_TRUE(blur_field(field, grid, sigma, token));
        EXPECT_EQ(field, input);
    }
    VoxelField constant(grid.size(), 0.75f);
    // Checks the normalisation together with the border handling: a lost weight at an edge would
    // pull values there below 0.75.
    ASSERT_TRUE(blur_field(constant, grid, 1.5, token));
    for (float v : constant) EXPECT_NEAR(v, 0.75f, 1e-6);
}

TEST(Blur, ACancellationDuringTheYPassIsReportedBeforeTheZPass) {
    const VoxelGrid grid{6, 6, 6, {}, 1};
    int asked = 0;  // asked after the x pass (go on), then after the y pass (stop)
    // Only checks made on this thread count as questions, since other threads read just the flag.
    const CancelToken token(solid::ExecutionContext{}, std::this_thread::get_id(),
                            [&] { return ++asked >= 2; });
    VoxelField field = random_field(grid, 5);
    auto result = blur_field(field, grid, 1, token);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Edit cancelled.");
    EXPECT_EQ(asked, 2);
}

// ---- surfaces ------------------------------------------------------------------------------

TEST(Surface, AConstantFieldGivesTheBoxHalfwayInsideTheBorder) {
    const VoxelGrid grid{6, 5, 7, {1, 2, 3}, 0.5};
    const CancelToken token = running_token();
    // The field never crosses the level by itself. The surface arises because border points count
    // as outside, which closes the body before it reaches the edge of the grid.
    auto box = surface_solid(grid, VoxelField(grid.size(), 1.0f), 0, token);
    ASSERT_TRUE(box) << box.error();
    const auto bounds = box->bounding_box();
    ASSERT_TRUE(bounds);
    // Halfway between the border point 0 and point 1: 1 + 0.5 × 0.5 = 1.25. At the far end the
    // middle of points 4 and 5 gives 3.25.
    EXPECT_DOUBLE_EQ(bounds->min.x, 1.25);
    EXPECT_DOUBLE_EQ(bounds->max.x, 1 + 4.5 * 0.5);
    EXPECT_DOUBLE_EQ(bounds->min.z, 3.25);
    EXPECT_DOUBLE_EQ(bounds->max.z, 3 + 5.5 * 0.5);
    // Every vertex lies on one of the six faces; the diagonals of the border cells bevel some
    // of the box's edges, so the volume is a little below the box's.
    for (const auto& p : raw_mesh_of(*box).positions) {
        const bool on_face = p[0] == 1.25 || p[0] == 3.25 || p[1] == 2.25 || p[1] == 3.75 ||
                             p[2] == 3.25 || p[2] == 5.75;
        EXPECT_TRUE(on_face) << p[0] << " " << p[1] << " " << p[2];
    }
    // The full box would be 2 × 1.5 × 2.5 = 7.5, so the volume must lie between 6 and 7.5.
    EXPECT_LT(box->volume(), 2 * 1.5 * 2.5);
    EXPECT_GT(box->volume(), 0.8 * 2 * 1.5 * 2.5);
}

TEST(Surface, OnePointAboveTheLevelGivesAClosedBodyAroundIt) {
    const VoxelGrid grid{5, 5, 5, {}, 1};
    VoxelField field(grid.size(), -1.0f);
    field[grid.index(2, 2, 2)] = 1;
    const CancelToken token = running_token();
    auto body = surface_solid(grid, field, 0, token);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->status(), solid::Status::NoError);
    EXPECT_GT(body->volume(), 0);
    const auto bounds = body->bounding_box();
    // The value falls from 1 to -1 along an edge, so level 0 lies halfway, half a unit to each
    // side of the point at 2.
    EXPECT_DOUBLE_EQ(bounds->min.x, 1.5);
    EXPECT_DOUBLE_EQ(bounds->max.y, 2.5);
}

// One interior point above the level, its crossing edges on both sides in all seven
// directions: never snapped, however close; fractions below 0.01 move to 0.01.
struct LoneRow {
    const char* name;
    float centre;
    double fraction;  // of each edge, measured from the centre
};
void PrintTo(const LoneRow& row, std::ostream* out) {
    *out << row.name;
}
class LonePoint : public ::testing::TestWithParam<LoneRow> {};
TEST_P(LonePoint, FourteenVerticesAtTheCrossingsNeverOneSnappedVertex) {
    const VoxelGrid grid{5, 5, 5, {}, 1};
    // Neighbours lie exactly 1 below the centre value, so the crossing fraction equals that value:
    // 0.1 against -0.9 crosses level 0 at 0.1 of the edge.
    VoxelField field(grid.size(), GetParam().centre - 1);
    field[grid.index(2, 2, 2)] = GetParam().centre;
    const CancelToken token = running_token();
    auto body = surface_solid(grid, field, 0, token);
    ASSERT_TRUE(body) << body.error();
    const RawMesh mesh = raw_mesh_of(*body);
    // Seven edge directions with two sides each give 14 vertices; snapping would have merged them
    // into fewer.
    ASSERT_EQ(mesh.positions.size(), 14u);
    for (const auto& p : mesh.positions) {
        // Along an edge of direction d the vertex is centre ± fraction × d.
        const P3 offset{p[0] - 2, p[1] - 2, p[2] - 2};
        double length = 0;
        for (double c : offset) {
            // The edge directions have components 0, 1 or -1, so each coordinate of the offset is
            // either 0 or the fraction with a sign.
            EXPECT_TRUE(std::fabs(c) < 1e-12 || std::fabs(std::fabs(c) - GetParam().fraction) < 1e-6)
                << c;
            length = std::max(length, std::fabs(c));
        }
        // A vertex sitting on the centre would pass the test in the loop with three zeros;
        // requiring the largest component to equal the fraction rules it out.
        EXPECT_NEAR(length, GetParam().fraction, 1e-6);
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, LonePoint,
                         ::testing::Values(LoneRow{"close_but_not_snapped", 0.1f, 0.1},
                                           LoneRow{"too_close_moves_to_0_01", 0.004f, 0.01}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Surface, NoCrossingOrAFlatGridGivesTheEmptySolid) {
    const CancelToken token = running_token();
    const VoxelGrid grid{4, 4, 4, {}, 1};
    // Everything lies below the level. That is a success with an empty solid, so callers must look
    // at is_empty and not only at the result's state.
    auto none = surface_solid(grid, VoxelField(grid.size(), -1.0f), 0, token);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->is_empty());
    // A single layer has no cell between layers, so nothing can be extracted even though every
    // value is above the level.
    const VoxelGrid flat{4, 4, 1, {}, 1};
    auto flat_result = surface_solid(flat, VoxelField(flat.size(), 1.0f), 0, token);
    ASSERT_TRUE(flat_result);
    EXPECT_TRUE(flat_result->is_empty());
}

// A plane field h − z: crossings just above the layer k = 2 at fraction h − 2.
struct SnapRow {
    const char* name;
    double height;
    bool snapped;
};
void PrintTo(const SnapRow& row, std::ostream* out) {
    *out << row.name;
}

class SurfaceSnap : public ::testing::TestWithParam<SnapRow> {};
TEST_P(SurfaceSnap, CloseCrossingsShareTheGridPointsVertex) {
    const SnapRow& row = GetParam();
    const VoxelGrid grid{6, 6, 6, {}, 1};
    VoxelField field(grid.size());
    for (std::uint32_t k = 0; k < 6; ++k)
        for (std::uint32_t j = 0; j < 6; ++j)
            for (std::uint32_t i = 0; i < 6; ++i)
                field[grid.index(i, j, k)] = float(row.height - double(k));
    const CancelToken token = running_token();
    auto body = surface_solid(grid, field, 0, token);
    ASSERT_TRUE(body) << body.error();
    const RawMesh mesh = raw_mesh_of(*body);
    // For height 2.1 the value is 0.1 at layer 2 and -0.9 at layer 3, so edges between them cross
    // the level at 0.1 of their length.
    const double fraction = row.height - 2;
    std::size_t top = 0, off_grid = 0;
    for (const auto& p : mesh.positions) {
        // Keeps the vertices of the top face and passes over those at or below layer 2, where the
        // closed border forms the rest of the body.
        if (p[2] <= 2.001) continue;
        ++top;
        EXPECT_NEAR(p[2], row.height, 1e-6);
        // The voxel is 1 and the origin 0, so a vertex straight above a grid point has whole x and
        // y.
        const bool on_grid = std::fabs(p[0] - std::round(p[0])) < 1e-9 &&
                             std::fabs(p[1] - std::round(p[1])) < 1e-9;
        off_grid += !on_grid;
        if (!on_grid) {
            // An unsnapped diagonal crossing keeps its fraction along x or y.
            const double fx = p[0] - std::floor(p[0]), fy = p[1] - std::floor(p[1]);
            // At height 2.3 a diagonal from (i, j, 2) to (i + 1, j, 3) crosses at x = i + 0.3,
            // while its y stays whole.
            EXPECT_TRUE(std::fabs(fx - fraction) < 1e-6 || std::fabs(fy - fraction) < 1e-6 ||
                        fx < 1e-9 || fy < 1e-9);
        }
    }
    // Without any top vertices the loop would check nothing and the snapped case would pass for no
    // reason.
    EXPECT_GT(top, 0u);
    // Snapped means that the diagonal crossings have merged into the one above their grid point,
    // still at the plane's height, so no vertex is left between grid points.
    if (row.snapped)
        EXPECT_EQ(off_grid, 0u);
    else
        EXPECT_GT(off_grid, 0u);
    EXPECT_EQ(body->status(), solid::Status::NoError);
}
INSTANTIATE_TEST_SUITE_P(Rows, SurfaceSnap,
                         ::testing::Values(SnapRow{"fraction_0_1_snaps", 2.1, true},
                                           SnapRow{"fraction_0_3_stays", 2.3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The signed field of a sphere: positive inside.
VoxelField sphere_field(const VoxelGrid& grid, P3 centre, double r) {
    VoxelField field(grid.size());
    for (std::uint32_t k = 0; k < grid.nz; ++k)
        for (std::uint32_t j = 0; j < grid.ny; ++j)
            for (std::uint32_t i = 0; i < grid.nx; ++i)
                field[grid.index(i, j, k)] =
                    float(r - std::hypot(grid.origin[0] + i * grid.voxel - centre[0],
                                         grid.origin[1] + j * grid.voxel - centre[1],
                                         grid.origin[2] + k * grid.voxel - centre[2]));
    return field;
}

TEST(Surface, ASphereFieldGivesTheSphereAndTheSameMeshAtAnyThreadCount) {
    // The points run from -5 to 4.75 and the sphere reaches no farther than 3.8, so the closing at
    // the border does not cut it.
    const VoxelGrid grid = grid_of(40, 0.25, {-5, -5, -5});
    const VoxelField field = sphere_field(grid, {0.1, -0.2, 0.3}, 3.5);
    std::vector<RawMesh> meshes;
    for (int threads : {1, 2, 8}) {
        const CancelToken token = running_token();
        auto body = with_threads(threads, [&] { return surface_solid(grid, field, 0, token); });
        ASSERT_TRUE(body) << body.error();
        // About 179.6, of which the flat facets may miss up to one percent.
        const double expected = 4.0 / 3 * std::numbers::pi * std::pow(3.5, 3);
        EXPECT_NEAR(body->volume(), expected, expected * 0.01);
        meshes.push_back(raw_mesh_of(*body));
    }
    // Vertices and triangles are compared in order and exactly, so the numbering must not depend
    // on which thread finishes first.
    EXPECT_EQ(meshes[0].positions, meshes[1].positions);
    EXPECT_EQ(meshes[0].triangles, meshes[2].triangles);
    EXPECT_EQ(meshes[0].positions, meshes[2].positions);
}

TEST(Surface, ASignedFieldFromRasterisationRebuildsTheMesh) {
    // The blend's road: crossings along x, banded distances, the sign pass, the surface.
    const RawMesh cube = scaled(unit_cube(), 3, {0.2, 0.3, 0.1});
    const VoxelGrid grid = grid_of(22, 0.25, {-1.05, -1.1, -1.15});
    const CancelToken token = running_token();
    auto crossings = rasterize_axis(cube, grid, 0, token);
    auto field = rasterize_parts(cube, grid, 1, token);
    ASSERT_TRUE(crossings && field);
    // Has to run before the extraction: the banded distances are nowhere negative, so without
    // their sign the level 0 would not separate inside from outside.
    apply_inside_sign(*field, 0, *crossings, grid);
    auto body = surface_solid(grid, *field, 0, token);
    ASSERT_TRUE(body) << body.error();
    // The side is 3 and the volume 27. The allowance of 0.81 covers edges and corners that a grid
    // of step 0.25 cannot reproduce sharply.
    EXPECT_NEAR(body->volume(), 27, 27 * 0.03);
}

TEST(Surface, BandSamplesAndInsideFractions) {
    const VoxelGrid grid{4, 4, 4, {}, 1};
    VoxelField field(grid.size(), 5.0f);
    field[grid.index(1, 1, 1)] = 0.25f;
    field[grid.index(2, 1, 1)] = 0.5f;
    // Its value lies in the band, but i = 0 is on the border and has no neighbour on one side for
    // a central difference. It is therefore left out, and two samples remain of three.
    field[grid.index(0, 1, 1)] = 0.25f;
    const auto samples = band_samples(field, grid, 1, 0, 1);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].value, 0.25f);
    // Central differences: along x 0.5 − 0.25, along y and z 5 − 5.
    EXPECT_FLOAT_EQ(samples[0].gradient, 0.5f * std::sqrt(0.25f * 0.25f));
    const std::vector<BandSample> rows{{2, 0}, {0, 0}, {1.5, 1}, {-1, 1}, {0.25, 1}};
    // flat above: 1; flat at the level: 0; v = level + g/2: 1; v = level − g: 0; else 0.75.
    EXPECT_DOUBLE_EQ(inside_fraction_sum(rows, 0, 10), 10 + 1 + 0 + 1 + 0 + 0.75);
    // Here the level is 1, so 1.5 lies half a gradient above it and counts fully, with a starting
    // count of 0.
    EXPECT_DOUBLE_EQ(inside_fraction_sum(std::vector<BandSample>{{1.5f, 1}}, 1, 0), 1);
}

TEST(Surface, CancelledExtractionGivesTheSentence) {
    // A stop asked for from the start must come back as the error sentence, not as an empty solid,
    // which stands for a successful run without a surface.
    const CancelToken token(solid::ExecutionContext{}, std::this_thread::get_id(),
                            [] { return true; });
    const VoxelGrid grid{5, 5, 5, {}, 1};
    EXPECT_EQ(surface_solid(grid, VoxelField(grid.size(), 1.0f), 0, token).error(),
              "Edit cancelled.");
}

TEST(Rasterize, TheSameFieldAndCrossingsAtAnyThreadCount) {
    // The finer sphere has triangles enough for the binning into tiles to run in pieces.
    for (int segments : {96, 320}) {
        // Adds the segment count to failure messages, which would otherwise not tell the two
        // spheres apart.
        SCOPED_TRACE(segments);
        const RawMesh mesh = sphere_mesh(2.2, segments, {3, 3, 3});
        const VoxelGrid grid = grid_of(31, 0.2, {0, 0, 0});
        const std::array<int, 3> axes{0, 1, 2};
        std::vector<VoxelField> fields;
        std::vector<std::vector<ColumnCrossings>> columns;
        for (int threads : {1, 2, 8}) {
            const CancelToken token = running_token();
            with_threads(threads, [&] {
                fields.push_back(*rasterize_parts(mesh, grid, 0.8, token));
                columns.push_back(*raster_columns(mesh, grid, axes, token));
                // with_threads hands back the lambda's value; the results themselves travel
                // through the two vectors, so this 0 goes unused.
                return 0;
            });
        }
        // Entries 1 and 2 are the runs with 2 and 8 threads, each compared with the
        // single-threaded run in entry 0.
        for (int t : {1, 2}) {
            EXPECT_EQ(fields[0], fields[t]);
            for (std::size_t a = 0; a < axes.size(); ++a) {
                // Equal offsets mean equal crossing counts in each column; the two comparisons
                // below then also fix the order of crossings within a column.
                EXPECT_EQ(columns[0][a].offsets, columns[t][a].offsets);
                EXPECT_EQ(columns[0][a].coordinates, columns[t][a].coordinates);
                EXPECT_EQ(columns[0][a].windings, columns[t][a].windings);
            }
        }
    }
}

}  // namespace
}  // namespace tl::kernel::tests
