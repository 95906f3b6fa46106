// Meshes sampled into grids: banded unsigned distances, the crossings of grid lines with their
// windings, and the sign pass that turns the distances into a signed field.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "tl-kernel/voxel_fields.hpp"
#include "tl-parallel/fill.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-parallel/sort.hpp"
#include "tl-solid/predicates.hpp"
#include "vec3.hpp"

namespace tl::kernel {
namespace {

using namespace voxel_math;

double squared_distance(const P3& p, const P3& q) {
    const P3 d = sub(p, q);
    return dot(d, d);
}

// std::fmin and std::fmax behind a plain comparison, which settles all but equal values and
// NaN; those still go to the library, so signed zeros come out as they always did.
double least(double a, double b) {
    return a < b ? a : (b < a ? b : std::fmin(a, b));
}
double greatest(double a, double b) {
    return a > b ? a : (b > a ? b : std::fmax(a, b));
}

// The NaN-ignoring extremes of three values.
std::pair<double, double> extremes(double a, double b, double c) {
    return {least(a, least(b, c)), greatest(a, greatest(b, c))};
}

// The squared distance from p to the segment from a to b.
double segment_distance2(const P3& p, const P3& a, const P3& b) {
    const P3 ab = sub(b, a);
    const double length2 = dot(ab, ab);
    if (!(length2 > 0)) return squared_distance(p, a);
    const double t = std::clamp(dot(sub(p, a), ab) / length2, 0.0, 1.0);
    return squared_distance(p, {a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t});
}

P3 along(const P3& start, const P3& direction, double t) {
    return {start[0] + direction[0] * t, start[1] + direction[1] * t, start[2] + direction[2] * t};
}

// A triangle prepared for the distance pass.
struct Prepared {
    P3 a, b, c, ab, ac, bc;
    P3 unit_normal{};
    bool usable = false;
};

Prepared prepare(const Corners& corners) {
    Prepared t{corners[0], corners[1], corners[2], {}, {}, {}};
    t.ab = sub(t.b, t.a);
    t.ac = sub(t.c, t.a);
    t.bc = sub(t.c, t.b);
    const P3 n = cross(t.ab, t.ac);
    const double n2 = dot(n, n);
    const double length = std::sqrt(n2);
    const double longest = std::max({dot(t.ab, t.ab), dot(t.ac, t.ac), dot(t.bc, t.bc)});
    t.usable = n2 > 0 && 1e-12 * longest < length;
    if (t.usable) t.unit_normal = {n[0] / length, n[1] / length, n[2] / length};
    return t;
}

// The closest point by the Voronoi regions of the triangle's corners and edges.
double triangle_distance2(const Prepared& t, const P3& p) {
    if (!t.usable)
        return std::min({segment_distance2(p, t.a, t.b), segment_distance2(p, t.b, t.c),
                         segment_distance2(p, t.c, t.a)});
    const P3 ap = sub(p, t.a), bp = sub(p, t.b), cp = sub(p, t.c);
    const double d1 = dot(t.ab, ap), d2 = dot(t.ac, ap);
    if (d1 <= 0 && d2 <= 0) return dot(ap, ap);
    const double d3 = dot(t.ab, bp), d4 = dot(t.ac, bp);
    if (d3 >= 0 && d4 <= d3) return dot(bp, bp);
    if (d1 * d4 - d3 * d2 <= 0 && d1 >= 0 && d3 <= 0)
        return squared_distance(p, along(t.a, t.ab, d1 / (d1 - d3)));
    const double d5 = dot(t.ab, cp), d6 = dot(t.ac, cp);
    if (d6 >= 0 && d5 <= d6) return dot(cp, cp);
    if (d5 * d2 - d1 * d6 <= 0 && d2 >= 0 && d6 <= 0)
        return squared_distance(p, along(t.a, t.ac, d2 / (d2 - d6)));
    if (d3 * d6 - d5 * d4 <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return squared_distance(p, along(t.b, t.bc, (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    const double plane = dot(ap, t.unit_normal);
    return plane * plane;
}

// The point range [lo, hi] along one axis within band of [min, max], clipped to the grid.
std::pair<std::int64_t, std::int64_t> point_range(double min, double max, double band,
                                                  double origin, double s, std::uint32_t n) {
    const double lo = std::ceil((min - band - origin) / s);
    const double hi = std::floor((max + band - origin) / s);
    const std::int64_t first = lo > 0 ? (lo < double(n) ? std::int64_t(lo) : std::int64_t(n)) : 0;
    const std::int64_t last =
        hi < double(n) - 1 ? (hi >= -1 ? std::int64_t(hi) : -1) : std::int64_t(n) - 1;
    return {first, last};
}

// The x extent of the part of the triangle within `reach` of the line y = y0, z = z0 (the
// triangle clipped to that square prism), or none when nothing of it is that close. A point
// of the line nearer than `reach` to the triangle lies within `reach` of this extent.
std::optional<std::pair<double, double>> row_extent(const Prepared& t, double y0, double z0, double reach) {
    // Two buffers taken in turn; only the first `count` points of either are ever read.
    P3 buffers[2][8];
    P3* poly = buffers[0];
    P3* next = buffers[1];
    poly[0] = t.a;
    poly[1] = t.b;
    poly[2] = t.c;
    std::size_t count = 3;
    // The four sides of the prism, each as (axis, bound, keep the side below it).
    const std::array<std::tuple<int, double, bool>, 4> sides{
        {{1, y0 - reach, false}, {1, y0 + reach, true}, {2, z0 - reach, false}, {2, z0 + reach, true}}};
    for (const auto& [axis, bound, below] : sides) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const P3& p = poly[i];
            const P3& q = poly[(i + 1) % count];
            const double dp = below ? bound - p[axis] : p[axis] - bound;
            const double dq = below ? bound - q[axis] : q[axis] - bound;
            if (dp >= 0) next[kept++] = p;
            if ((dp >= 0) != (dq >= 0)) next[kept++] = along(p, sub(q, p), dp / (dp - dq));
        }
        if (kept == 0) return std::nullopt;
        std::swap(poly, next);
        count = kept;
    }
    double lo = poly[0][0], hi = poly[0][0];
    for (std::size_t i = 1; i < count; ++i) {
        lo = std::min(lo, poly[i][0]);
        hi = std::max(hi, poly[i][0]);
    }
    return std::pair{lo, hi};
}

// One tile of the grid: four layers of z, `tile_rows` rows of y and `tile_columns` points of x.
// Tiles own disjoint nodes, so they are written in parallel, and a flat part spreads over many
// of them; a node keeps the least distance whatever order the triangles come in, so where the
// surface crowds into a few rows the tiles along x share the work.
constexpr std::int64_t tile_layers = 4, tile_rows = 16, tile_columns = 64;

void rasterize_tile(const RawMesh& mesh, const VoxelGrid& grid, double band, std::int64_t i_begin,
                    std::int64_t j_begin, std::int64_t k_begin,
                    std::span<const std::uint32_t> triangles, VoxelField& field,
                    const CancelToken& token) {
    if (!token.check()) return;
    const double s = grid.voxel;
    const auto& o = grid.origin;
    const double band2 = band * band;
    const std::int64_t k_end = std::min<std::int64_t>(grid.nz, k_begin + tile_layers) - 1;
    const std::int64_t j_end = std::min<std::int64_t>(grid.ny, j_begin + tile_rows) - 1;
    const std::int64_t i_end = std::min<std::int64_t>(grid.nx, i_begin + tile_columns) - 1;
    // Rounding in the clip must not lose a point just inside the band.
    const double reach = band * (1 + 1e-9) + 1e-12;
    std::size_t done = 0;
    for (std::uint32_t index : triangles) {
        if ((++done & 0xFF) == 0 && !token.check()) return;
        const Corners corners = triangle_corners(mesh, index);
        const auto [xmin, xmax] = extremes(corners[0][0], corners[1][0], corners[2][0]);
        const auto [ymin, ymax] = extremes(corners[0][1], corners[1][1], corners[2][1]);
        const auto [zmin, zmax] = extremes(corners[0][2], corners[1][2], corners[2][2]);
        auto [i0, i1] = point_range(xmin, xmax, band, o[0], s, grid.nx);
        auto [j0, j1] = point_range(ymin, ymax, band, o[1], s, grid.ny);
        auto [k0, k1] = point_range(zmin, zmax, band, o[2], s, grid.nz);
        i0 = std::max(i0, i_begin);
        i1 = std::min(i1, i_end);
        j0 = std::max(j0, j_begin);
        j1 = std::min(j1, j_end);
        k0 = std::max(k0, k_begin);
        k1 = std::min(k1, k_end);
        if (i0 > i1 || j0 > j1 || k0 > k1) continue;
        const Prepared t = prepare(corners);
        const P3& n = t.unit_normal;
        const double plane_offset = dot(n, t.a);
        // The clip to the row's surroundings pays only where the triangle is larger than the
        // band: a smaller one is held as tight by its box.
        const bool clip = std::max({xmax - xmin, ymax - ymin, zmax - zmin}) > band;
        for (std::int64_t k = k0; k <= k1; ++k) {
            const double z = o[2] + double(k) * s;
            const double gz = std::max({0.0, zmin - z, z - zmax});
            for (std::int64_t j = j0; j <= j1; ++j) {
                const double y = o[1] + double(j) * s;
                // The triangle is no nearer than its box, nor than its plane: a point that
                // either leaves clearly farther than what the point holds keeps it, and the
                // exact distance is not needed there. No point holds more than the band, so
                // whole rows and the ends of rows beyond it from the box are passed over at once.
                const double gy = std::max({0.0, ymin - y, y - ymax});
                const double row_gap2 = gy * gy + gz * gz;
                if (row_gap2 > band2 * (1 + 2e-6)) continue;
                std::int64_t lo = i0, hi = i1;
                // A bound at or outside the node it would move past cannot move it, and the
                // division that places it is left out there: the node's coordinate, taken a
                // few units in the last place outward, is beyond what rounding can reach.
                const auto clamp_to = [&](double x_lo, double x_hi) {
                    const double from_x = x_lo - o[0];
                    const double lo_at = double(lo) * s;
                    if (!(from_x <= lo_at - std::fabs(lo_at) * 0x1p-50)) {
                        const double from = std::ceil(from_x / s);
                        if (from > double(lo)) lo = from > double(hi) ? hi + 1 : std::int64_t(from);
                    }
                    const double to_x = x_hi - o[0];
                    const double hi_at = double(hi) * s;
                    if (!(to_x >= hi_at + std::fabs(hi_at) * 0x1p-50)) {
                        const double to = std::floor(to_x / s);
                        if (to < double(hi)) hi = to < double(lo) ? lo - 1 : std::int64_t(to);
                    }
                };
                const double along = std::sqrt(band2 * (1 + 4e-6) - row_gap2);
                clamp_to(xmin - along, xmax + along);
                // The height over the plane at x is n[0] x + rest (0 for an unusable triangle).
                double rest = 0;
                if (t.usable) {
                    // Points of the row farther than band from the plane are farther from the
                    // triangle too.
                    rest = n[1] * y + n[2] * z - plane_offset;
                    if (std::fabs(n[0]) < 1e-12) {
                        if (std::fabs(rest) > band) continue;
                    } else {
                        const double xa = (-band - rest) / n[0], xb = (band - rest) / n[0];
                        clamp_to(std::min(xa, xb), std::max(xa, xb));
                    }
                }
                // And points farther along the row than band from the triangle's part near
                // the row: a long thin triangle costs its length, not its box.
                if (clip) {
                    const auto near = row_extent(t, y, z, reach);
                    if (!near) continue;
                    clamp_to(near->first - reach, near->second + reach);
                }
                const std::size_t row = grid.index(0, std::size_t(j), std::size_t(k));
                for (std::int64_t i = lo; i <= hi; ++i) {
                    const P3 p{o[0] + double(i) * s, y, z};
                    float& value = field[row + std::size_t(i)];
                    const double gx = std::max({0.0, xmin - p[0], p[0] - xmax});
                    const double height = n[0] * p[0] + rest;
                    const double nearest2 = std::max(gx * gx + row_gap2, height * height);
                    if (nearest2 > double(value) * (1 + 1e-6) + 1e-9 * band2) continue;
                    const double d2 = triangle_distance2(t, p);
                    if (band2 > d2 && float(d2) < value) value = float(d2);
                }
            }
        }
    }
}

// The exact 2D orientation with the fast filter in front of the adaptive predicate.
double orient2d(const std::array<double, 2>& p, const std::array<double, 2>& q,
                const std::array<double, 2>& r) {
    const double left = (p[0] - r[0]) * (q[1] - r[1]);
    const double right = (p[1] - r[1]) * (q[0] - r[0]);
    const double fast = left - right;
    if (std::fabs(fast) >= 3.3306690621773724e-16 * std::fabs(left + right)) return fast;
    return solid::orient2d({p[0], p[1]}, {q[0], q[1]}, {r[0], r[1]});
}

int sign_of(double w, int tie) {
    return w > 0 ? 1 : (w < 0 ? -1 : tie);
}

// An edge p → q's sign for points exactly on it, so that a line through an edge shared by two
// triangles of one orientation is claimed by exactly one of them.
int tie_sign(const std::array<double, 2>& p, const std::array<double, 2>& q) {
    if (q[1] > p[1]) return -1;
    if (q[1] < p[1]) return 1;
    return p[0] >= q[0] ? -1 : 1;
}

struct Crossing {
    double t;
    std::uint32_t column;
    std::int32_t contribution;
};

constexpr std::size_t crossing_batch = 2048;

void crossings_of_batch(const RawMesh& mesh, const VoxelGrid& grid, int axis, std::size_t begin,
                        std::size_t end, const CancelToken& token, std::vector<Crossing>& out) {
    if (!token.check()) return;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const std::uint32_t counts[3] = {grid.nx, grid.ny, grid.nz};
    const std::uint32_t nu = counts[u], nv = counts[v];
    const double s = grid.voxel, ou = grid.origin[u], ov = grid.origin[v];
    for (std::size_t index = begin; index < end; ++index) {
        if (((index - begin) & 0xFF) == 0xFF && !token.check()) return;
        const Corners c = triangle_corners(mesh, index);
        const std::array<std::array<double, 2>, 3> q{{{c[0][u], c[0][v]},
                                                      {c[1][u], c[1][v]},
                                                      {c[2][u], c[2][v]}}};
        const double area = orient2d(q[0], q[1], q[2]);
        if (area == 0) continue;
        const int want = area > 0 ? 1 : -1;
        const std::int32_t contribution = area > 0 ? -1 : 1;
        const int tie0 = tie_sign(q[1], q[2]), tie1 = tie_sign(q[2], q[0]),
                  tie2 = tie_sign(q[0], q[1]);
        const auto [umin, umax] = extremes(q[0][0], q[1][0], q[2][0]);
        const auto [vmin, vmax] = extremes(q[0][1], q[1][1], q[2][1]);
        const auto [amin, amax] = extremes(c[0][axis], c[1][axis], c[2][axis]);
        const double iu_lo = std::max(std::floor((umin - ou) / s) - 1, 0.0);
        const double iu_hi = std::min(std::ceil((umax - ou) / s) + 1, double(nu) - 1);
        const double iv_lo = std::max(std::floor((vmin - ov) / s) - 1, 0.0);
        const double iv_hi = std::min(std::ceil((vmax - ov) / s) + 1, double(nv) - 1);
        if (!(iu_lo <= iu_hi) || !(iv_lo <= iv_hi)) continue;
        for (auto iv = std::int64_t(iv_lo); iv <= std::int64_t(iv_hi); ++iv) {
            // Only the stretch of the row that the triangle spans, a cell wider on each side
            // than the edges put it: a long thin triangle costs its length, not its box.
            const double pv = ov + double(iv) * s;
            double row_lo = std::numeric_limits<double>::infinity(), row_hi = -row_lo;
            for (int e = 0; e < 3; ++e) {
                const auto& a = q[std::size_t(e)];
                const auto& b = q[std::size_t((e + 1) % 3)];
                if ((a[1] - pv) * (b[1] - pv) > 0) continue;
                const double at = a[1] == b[1] ? a[0] : a[0] + (pv - a[1]) / (b[1] - a[1]) * (b[0] - a[0]);
                const double other = a[1] == b[1] ? b[0] : at;
                row_lo = std::min({row_lo, at, other});
                row_hi = std::max({row_hi, at, other});
            }
            if (!(row_lo <= row_hi)) continue;
            const auto first = std::int64_t(std::max(iu_lo, std::floor((row_lo - ou) / s) - 1));
            const auto last = std::int64_t(std::min(iu_hi, std::ceil((row_hi - ou) / s) + 1));
            for (auto iu = first; iu <= last; ++iu) {
                const std::array<double, 2> p{ou + double(iu) * s, ov + double(iv) * s};
                const double w0 = orient2d(q[1], q[2], p);
                if (sign_of(w0, tie0) != want) continue;
                const double w1 = orient2d(q[2], q[0], p);
                if (sign_of(w1, tie1) != want) continue;
                const double w2 = orient2d(q[0], q[1], p);
                if (sign_of(w2, tie2) != want) continue;
                const double a0 = std::fabs(w0), a1 = std::fabs(w1), a2 = std::fabs(w2);
                const double weight = a0 + a1 + a2;
                double t = weight == 0
                               ? c[0][axis]
                               : (a0 * c[0][axis] + a1 * c[1][axis] + a2 * c[2][axis]) / weight;
                t = std::clamp(t, amin, amax);
                out.push_back({t, std::uint32_t(iv * nu + iu), contribution});
            }
        }
    }
}

}  // namespace

std::expected<VoxelField, std::string> rasterize_parts(const RawMesh& mesh, const VoxelGrid& grid,
                                                       double band, const CancelToken& token) {
    const double s = grid.voxel;
    const std::size_t layers = (std::size_t(grid.nz) + tile_layers - 1) / tile_layers;
    const std::size_t rows = (std::size_t(grid.ny) + tile_rows - 1) / tile_rows;
    // The tiles of the nodes within band of a triangle's box along one axis, or none.
    const auto tiles_of = [&](double min, double max, int axis, std::uint32_t n,
                              std::int64_t per_tile) -> std::optional<std::pair<std::size_t, std::size_t>> {
        const double first = std::ceil((min - band - grid.origin[std::size_t(axis)]) / s);
        const double last = std::floor((max + band - grid.origin[std::size_t(axis)]) / s);
        if (last < 0 || std::max(first, 0.0) >= double(n)) return std::nullopt;
        if (!(first <= last)) return std::nullopt;  // NaN corners
        return std::pair{std::size_t(std::max(first, 0.0)) / std::size_t(per_tile),
                         std::size_t(std::min(last, double(n) - 1)) / std::size_t(per_tile)};
    };
    const std::size_t columns = (std::size_t(grid.nx) + tile_columns - 1) / tile_columns;
    const std::size_t tiles = layers * rows * columns;
    // The tiles a triangle reaches, as the first and last layer, row and column of them: those
    // of its box grown by the band, where any node it can write lies.
    struct Reach {
        std::size_t l0, l1, r0, r1, c0, c1;
    };
    const auto reach_of = [&](std::size_t t) -> std::optional<Reach> {
        const Corners c = triangle_corners(mesh, t);
        const auto [zmin, zmax] = extremes(c[0][2], c[1][2], c[2][2]);
        const auto [ymin, ymax] = extremes(c[0][1], c[1][1], c[2][1]);
        const auto in_z = tiles_of(zmin, zmax, 2, grid.nz, tile_layers);
        const auto in_y = tiles_of(ymin, ymax, 1, grid.ny, tile_rows);
        if (!in_z || !in_y) return std::nullopt;
        const auto [xmin, xmax] = extremes(c[0][0], c[1][0], c[2][0]);
        const auto in_x = tiles_of(xmin, xmax, 0, grid.nx, tile_columns);
        if (!in_x) return std::nullopt;
        return Reach{in_z->first, in_z->second, in_y->first, in_y->second, in_x->first, in_x->second};
    };
    const auto each_tile = [&](const Reach& r, auto&& f) {
        for (std::size_t l = r.l0; l <= r.l1; ++l)
            for (std::size_t w = r.r0; w <= r.r1; ++w)
                for (std::size_t c = r.c0; c <= r.c1; ++c) f((l * rows + w) * columns + c);
    };
    // Each tile's triangles in index order, one list after another: each run of triangles counts
    // and then places its own, behind the runs before it.
    const parallel::FixedRuns runs(mesh.triangles.size());
    std::vector<std::size_t> at(runs.count * tiles, 0);
    std::vector<std::size_t> begin;
    std::unique_ptr<std::uint32_t[]> items;
    VoxelField field;
    // The field's first touch runs on one thread, beside the binning.
    parallel::parallel_invoke([&] { field.assign(grid.size(), float(band * band)); }, [&] {
        runs.each(parallel::Cancel(), [&](std::size_t run, std::size_t t) {
            if (const auto r = reach_of(t))
                each_tile(*r, [&](std::size_t tile) { ++at[run * tiles + tile]; });
        });
        parallel::place_run_counts(at, runs.count, tiles, begin, parallel::Cancel());
        items = std::make_unique_for_overwrite<std::uint32_t[]>(begin[tiles]);
        runs.each(parallel::Cancel(), [&](std::size_t run, std::size_t t) {
            if (const auto r = reach_of(t))
                each_tile(*r, [&](std::size_t tile) { items[at[run * tiles + tile]++] = std::uint32_t(t); });
        });
    });
    parallel::parallel_tasks(tiles, [&](std::size_t task) {
        if (begin[task] == begin[task + 1]) return;
        const std::size_t column = task % columns, tile = task / columns;
        rasterize_tile(mesh, grid, band, std::int64_t(column) * tile_columns,
                       std::int64_t(tile % rows) * tile_rows,
                       std::int64_t(tile / rows) * tile_layers,
                       {items.get() + begin[task], begin[task + 1] - begin[task]}, field, token);
    });
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    parallel::parallel_costly_blocks(field.size(), 1 << 16, parallel::Cancel(),
                                     [&](std::size_t begin, std::size_t end) {
                                         for (std::size_t i = begin; i < end; ++i)
                                             field[i] = std::sqrt(field[i]);
                                     });
    return field;
}

std::expected<ColumnCrossings, std::string> rasterize_axis(const RawMesh& mesh,
                                                           const VoxelGrid& grid, int axis,
                                                           const CancelToken& token) {
    const std::size_t count = mesh.triangles.size();
    const std::size_t batches = (count + crossing_batch - 1) / crossing_batch;
    std::vector<std::vector<Crossing>> found(batches);
    parallel::parallel_tasks(batches, [&](std::size_t b) {
        crossings_of_batch(mesh, grid, axis, b * crossing_batch,
                           std::min(count, (b + 1) * crossing_batch), token, found[b]);
    });
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    std::vector<Crossing> all;
    std::size_t total = 0;
    for (const auto& list : found) total += list.size();
    all.reserve(total);
    for (auto& list : found) {
        all.insert(all.end(), list.begin(), list.end());
        std::vector<Crossing>().swap(list);
    }
    // Equal (column, coordinate) records are interchangeable: their windings differ, but every
    // winding between two equal coordinates is skipped by the strictly-smaller lookup.
    parallel::parallel_sort(all, [](const Crossing& a, const Crossing& b) {
        if (a.column != b.column) return a.column < b.column;
        return std::strong_order(a.t, b.t) < 0;
    });
    const std::uint32_t counts[3] = {grid.nx, grid.ny, grid.nz};
    const std::size_t columns =
        std::size_t(counts[(axis + 1) % 3]) * counts[(axis + 2) % 3];
    ColumnCrossings out;
    out.offsets.assign(columns + 1, 0);
    for (const Crossing& c : all) ++out.offsets[c.column + 1];
    for (std::size_t c = 0; c < columns; ++c) out.offsets[c + 1] += out.offsets[c];
    out.coordinates.resize(all.size());
    out.windings.resize(all.size());
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i == 0 || all[i].column != all[i - 1].column) sum = 0;
        sum += all[i].contribution;
        out.coordinates[i] = all[i].t;
        out.windings[i] = sum;
    }
    return out;
}

std::expected<std::vector<ColumnCrossings>, std::string> raster_columns(
    const RawMesh& mesh, const VoxelGrid& grid, std::span<const int> axes,
    const CancelToken& token) {
    // The axes side by side, so that the serial stretches of one overlap the others' work.
    std::vector<std::optional<std::expected<ColumnCrossings, std::string>>> found(axes.size());
    parallel::parallel_tasks(axes.size(), [&](std::size_t a) {
        found[a].emplace(rasterize_axis(mesh, grid, axes[a], token));
    });
    std::vector<ColumnCrossings> out;
    for (auto& crossings : found) {
        if (!*crossings) return std::unexpected(std::move(crossings->error()));
        out.push_back(std::move(**crossings));
    }
    return out;
}

std::int32_t winding_at(const ColumnCrossings& crossings, std::size_t column, double x) {
    const auto begin = crossings.coordinates.begin() + crossings.offsets[column];
    const auto end = crossings.coordinates.begin() + crossings.offsets[column + 1];
    const auto below = std::lower_bound(begin, end, x);
    if (below == begin) return 0;
    return crossings.windings[std::size_t(below - crossings.coordinates.begin()) - 1];
}

void apply_inside_sign(std::span<float> rows, std::size_t first_row,
                       const ColumnCrossings& x_crossings, const VoxelGrid& grid) {
    const std::size_t nx = grid.nx;
    for (std::size_t r = 0; r * nx < rows.size(); ++r) {
        const std::size_t column = first_row + r;
        const bool empty = x_crossings.offsets[column] == x_crossings.offsets[column + 1];
        for (std::size_t i = 0; i < nx; ++i) {
            float& value = rows[r * nx + i];
            if (empty || winding_at(x_crossings, column, grid.origin[0] + double(i) * grid.voxel) == 0)
                value = -value;
        }
    }
}

}  // namespace tl::kernel
