/*
 * Copies 16-bit paint values between two meshes by a nearest-triangle search from each target
 * centroid. `transfer_paint` builds one `TransferGrid` over the source, and its parallel blocks
 * then only read that grid, so they need no lock. The constructor settles the cell size first and
 * then packs the per-cell triangle lists into one array indexed by offsets. `nearest` walks those
 * cells outward from the query point and ranks candidates by `squared_distance_to_triangle`.
 * Distances stay squared throughout, which keeps their order and saves the roots.
 */
#include "paint_transfer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "tl-parallel/loops.hpp"

namespace quillmere::imports {

namespace {

using Point = std::array<double, 3>;

// Widens the float coordinates, so that every later difference and product is computed in double.
Point as_point(const tl::model::Vertex& v) { return {v[0], v[1], v[2]}; }

Point sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm2(const Point& a) { return dot(a, a); }

// Neither index is checked: `triangle` must be below the mesh's triangle count and `k` must be 0,
// 1 or 2.
Point corner(const tl::model::Mesh& mesh, std::uint32_t triangle, int k) {
    return as_point(mesh.vertices[mesh.triangles[triangle][k]]);
}

Point centroid(const tl::model::Mesh& mesh, std::uint32_t triangle) {
    Point a = corner(mesh, triangle, 0), b = corner(mesh, triangle, 1), c = corner(mesh, triangle, 2);
    return {(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0, (a[2] + b[2] + c[2]) / 3.0};
}

}  // namespace

double squared_distance_to_triangle(const Point& p, const Point& a, const Point& b, const Point& c) {
    // The closest point by Voronoi regions of the triangle (Ericson, Real-Time Collision
    // Detection, 5.1.5), computed in f64.
    const Point ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    // Each pair d1/d2, d3/d4 and d5/d6 holds the offset from one corner (a, b, c) to p projected
    // on ab and ac. The tests below need only these six numbers, and corners and edges return
    // before the interior case.
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return norm2(ap);
    const Point bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return norm2(bp);
    // vc, and vb and va below, are proportional to the weights of c, b and a at p's projection;
    // one that is not positive puts the projection on or beyond the opposite edge. With a (0,0,0),
    // b (4,0,0), c (0,4,0) and p (1,-2,0), d1 is 4, d3 is -12 and vc is -128, so v is 4/16 = 0.25,
    // the closest point is (1,0,0) and the result is 4.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        return norm2(sub(p, {a[0] + v * ab[0], a[1] + v * ab[1], a[2] + v * ab[2]}));
    }
    const Point cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return norm2(cp);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        return norm2(sub(p, {a[0] + w * ac[0], a[1] + w * ac[1], a[2] + w * ac[2]}));
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        const Point bc = sub(c, b);
        return norm2(sub(p, {b[0] + w * bc[0], b[1] + w * bc[1], b[2] + w * bc[2]}));
    }
    const double denom = va + vb + vc;
    // Written as a negated comparison so that a NaN sum also takes this branch, which a plain
    // `denom <= 0` would let through to the divisions below.
    if (!(denom > 0) || !std::isfinite(denom)) {
        // A degenerate triangle: the nearest of its three edges' closest points.
        auto segment = [&](const Point& s, const Point& t) {
            const Point st = sub(t, s);
            const double len = norm2(st);
            double u = len > 0 ? dot(sub(p, s), st) / len : 0.0;
            u = std::clamp(u, 0.0, 1.0);
            return norm2(sub(p, {s[0] + u * st[0], s[1] + u * st[1], s[2] + u * st[2]}));
        };
        return std::min({segment(a, b), segment(b, c), segment(c, a)});
    }
    // For the same triangle and p (1,1,3), va is 128 and vb and vc are 64 each, so v and w are
    // both 0.25, the closest point is (1,1,0) and the result is 9.
    const double v = vb / denom, w = vc / denom;
    return norm2(sub(p, {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w,
                         a[2] + ab[2] * v + ac[2] * w}));
}

namespace {

// The triangles of the mesh less those whose three corners repeat an earlier triangle's (in
// any order), ascending. A lookup among identical triangles finds the first of them anyway.
std::vector<std::uint32_t> distinct_triangles(const tl::model::Mesh& mesh) {
    using Key = std::array<float, 9>;
    const auto key = [&](std::uint32_t t) {
        std::array<tl::model::Vertex, 3> c{mesh.vertices[mesh.triangles[t][0]], mesh.vertices[mesh.triangles[t][1]],
                                           mesh.vertices[mesh.triangles[t][2]]};
        // Sorting the corners drops their order, so two triangles that differ only in winding get
        // the same key.
        std::sort(c.begin(), c.end());
        return Key{c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
    };
    // Pairs sort by key and then by index, so the first of each run of equal keys is the lowest
    // triangle index, the one that is kept.
    std::vector<std::pair<Key, std::uint32_t>> keyed(mesh.triangles.size());
    for (std::uint32_t t = 0; t < keyed.size(); ++t) keyed[t] = {key(t), t};
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i].first != keyed[i - 1].first) out.push_back(keyed[i].second);
    // Back to index order, which the constructor relies on to fill every cell's list in ascending
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TransferGrid::TransferGrid(const tl::model::Mesh& source) : mesh_(source) {
    Point high{};
    for (int a = 0; a < 3; ++a) {
        low_[a] = std::numeric_limits<double>::infinity();
        high[a] = -std::numeric_limits<double>::infinity();
    }
    for (const auto& v : source.vertices)
        for (int a = 0; a < 3; ++a) {
            low_[a] = std::min(low_[a], static_cast<double>(v[a]));
            high[a] = std::max(high[a], static_cast<double>(v[a]));
        }
    const std::vector<std::uint32_t> listed = distinct_triangles(source);
    const Point extent = sub(high, low_);
    // The floor keeps the cell size above zero when all vertices coincide, since `cell_of` divides
    // by it.
    const double d = std::max(std::sqrt(norm2(extent)), 0.000001);
    // A flat mesh has one extent of zero, so each extent counts as at least 1/64 of the diagonal.
    // A 30 × 40 × 0 sheet has d = 50 and m = 0.78125, hence a volume of 937.5; with 800 listed
    // triangles n is 400 and the cell is about 1.33 wide.
    const double m = d / 64.0;
    const double volume = std::max(extent[0], m) * std::max(extent[1], m) * std::max(extent[2], m);
    const double n = std::clamp(static_cast<double>(listed.size()) * 0.5, 1.0, 1'000'000.0);
    cell_ = std::max(std::cbrt(volume / n), d / 128.0);

    // The range of cells a triangle's bounding box covers, both ends included. It goes through
    // `cell_of`, so it depends on the current `cell_` and `n_` and must be asked again after
    // either changes.
    auto box = [&](std::uint32_t t) {
        Point lo = corner(source, t, 0), hi = lo;
        for (int k = 1; k < 3; ++k) {
            Point c = corner(source, t, k);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], c[a]);
                hi[a] = std::max(hi[a], c[a]);
            }
        }
        return std::pair{cell_of(lo), cell_of(hi)};
    };
    // Large triangles over small cells would be listed in very many cells each; the cells
    // grow until the lists fit the budget (one cell lists every triangle once).
    const std::size_t budget = std::min<std::size_t>(16 * listed.size() + 4'000'000, max_grid_entries);
    for (;;) {
        // The counts must be set before `box` is called in this round, because `cell_of` clamps to
        // them.
        for (int a = 0; a < 3; ++a)
            n_[a] = static_cast<std::uint32_t>(std::min(std::floor(extent[a] / cell_) + 1.0, 256.0));
        std::size_t total = 0;
        for (std::uint32_t t : listed) {
            auto [lo, hi] = box(t);
            // The first factor is widened to `std::size_t` so that the whole product is computed
            // in that type. A box covering 3 × 4 × 1 cells adds 12 entries.
            total += std::size_t{hi[0] - lo[0] + 1} * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
            if (total > budget) break;
        }
        // A single cell is accepted even over the budget, as doubling could shrink the lists no
        // further; this is what guarantees that the loop ends.
        if (total <= budget || (n_[0] == 1 && n_[1] == 1 && n_[2] == 1)) break;
        cell_ *= 2;
    }

    const std::size_t count = static_cast<std::size_t>(n_[0]) * n_[1] * n_[2];
    // First of two passes: count each cell's entries, then place them. Both must visit the same
    // cells with the same index formula, x running fastest, or the second would write into a
    // neighbour's range.
    std::vector<std::uint32_t> counts(count + 1, 0);
    for (std::uint32_t t : listed) {
        auto [lo, hi] = box(t);
        for (std::uint32_t z = lo[2]; z <= hi[2]; ++z)
            for (std::uint32_t y = lo[1]; y <= hi[1]; ++y)
                for (std::uint32_t x = lo[0]; x <= hi[0]; ++x)
                    ++counts[x + n_[0] * (y + static_cast<std::size_t>(n_[1]) * z)];
    }
    // Running sums turn counts into ranges: counts 2, 0, 3 give offsets 0, 2, 2, 5, so the middle
    // cell is empty and the last offset is the total.
    offsets_.assign(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) offsets_[i + 1] = offsets_[i] + counts[i];
    entries_.resize(offsets_[count]);
    // A write position per cell, starting at its range and moving on with each entry, while
    // `offsets_` itself stays intact for lookups.
    std::vector<std::uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (std::uint32_t t : listed) {
        auto [lo, hi] = box(t);
        for (std::uint32_t z = lo[2]; z <= hi[2]; ++z)
            for (std::uint32_t y = lo[1]; y <= hi[1]; ++y)
                for (std::uint32_t x = lo[0]; x <= hi[0]; ++x)
                    entries_[fill[x + n_[0] * (y + static_cast<std::size_t>(n_[1]) * z)]++] = t;
    }
}

std::array<std::uint32_t, 3> TransferGrid::cell_of(const Point& point) const {
    std::array<std::uint32_t, 3> out{};
    for (int a = 0; a < 3; ++a) {
        // A point on or past the upper bound lands in the last cell. The limit is applied while
        // the value is still a double, because converting one too large for the integer type is
        // undefined.
        const double f = std::floor((point[a] - low_[a]) / cell_);
        // NaN and anything below the grid clamp to 0.
        out[a] = f >= 0 ? static_cast<std::uint32_t>(std::min(f, static_cast<double>(n_[a] - 1))) : 0;
    }
    return out;
}

std::span<const std::uint32_t> TransferGrid::triangles_in(std::uint32_t x, std::uint32_t y,
                                                          std::uint32_t z) const {
    // Must match the constructor's layout: with 4 × 3 × 2 cells, cell (1,2,1) is 1 + 4 * (2 + 3 *
    // 1) = 21. The coordinates are not checked, and the span points into `entries_`, so it must
    // not outlive the grid.
    const std::size_t cell = x + n_[0] * (y + static_cast<std::size_t>(n_[1]) * z);
    return {entries_.data() + offsets_[cell], offsets_[cell + 1] - offsets_[cell]};
}

std::optional<std::uint32_t> TransferGrid::nearest(const Point& point) const {
    const auto home = cell_of(point);
    // The largest cell count of an axis: by that ring every cell has been visited from whatever
    // home cell, so the search ends even if nothing was found.
    const std::int64_t reach = std::max({n_[0], n_[1], n_[2]});
    std::optional<std::uint32_t> best;
    double best_distance = 0.0;
    for (std::int64_t r = 0;; ++r) {
        std::array<std::int64_t, 3> lo{}, hi{};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::max<std::int64_t>(home[a] - r, 0);
            hi[a] = std::min<std::int64_t>(home[a] + r, n_[a] - 1);
        }
        for (std::int64_t z = lo[2]; z <= hi[2]; ++z)
            for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
                    const std::int64_t distance = std::max(
                        {std::abs(x - home[0]), std::abs(y - home[1]), std::abs(z - home[2])});
                    // Keeps only the shell at exactly r steps; the cells inside it were searched
                    // in earlier rings.
                    if (distance != r) continue;
                    for (std::uint32_t t : triangles_in(static_cast<std::uint32_t>(x),
                                                        static_cast<std::uint32_t>(y),
                                                        static_cast<std::uint32_t>(z))) {
                        const double d2 = squared_distance_to_triangle(
                            point, corner(mesh_, t, 0), corner(mesh_, t, 1), corner(mesh_, t, 2));
                        // The strict comparison keeps the first of equally near triangles, and a
                        // triangle met again in another cell changes nothing.
                        if (!best || d2 < best_distance) {
                            best = t;
                            best_distance = d2;
                        }
                    }
                }
        // Cells not yet visited lie at least r cell widths away. With cells 2 wide and a best
        // squared distance of 9 found in ring 1, 4 is too little to stop, since ring 2 may hold
        // something nearer; after ring 2, 16 is enough.
        const double ring = static_cast<double>(r) * cell_;
        if (best && ring * ring >= best_distance) return best;
        if (r >= reach) return best;
    }
}

std::vector<std::uint16_t> transfer_paint(const tl::model::Mesh& source,
                                          std::span<const std::uint16_t> paint,
                                          const tl::model::Mesh& repaired,
                                          const std::function<bool()>& cancelled) {
    // Equal meshes have the same triangles in the same order, so the paint still lines up index by
    // index and no search is needed.
    if (source == repaired) return {paint.begin(), paint.end()};
    // Starting from unpainted means that a triangle skipped by a cancel, or one whose match has no
    // paint entry, needs no handling of its own.
    std::vector<std::uint16_t> out(repaired.triangles.size(), 0xFFFF);
    if (source.vertices.empty() || source.triangles.empty()) return out;
    const TransferGrid grid(source);
    std::atomic<bool> stop{false};
    tl::parallel::parallel_costly_blocks(
        out.size(), 1024, tl::parallel::Cancel(&stop), [&](std::size_t begin, std::size_t end) {
            if (cancelled && cancelled()) {
                // Relaxed order is enough: the flag only asks the other blocks to stop and
                // publishes no data.
                stop.store(true, std::memory_order_relaxed);
                return;
            }
            // Each block writes only its own slots of `out`, and the vector is never resized here,
            // so the writes need no synchronisation.
            for (std::size_t t = begin; t != end; ++t) {
                auto found = grid.nearest(centroid(repaired, static_cast<std::uint32_t>(t)));
                if (found && *found < paint.size()) out[t] = paint[*found];
            }
        });
    return out;
}

}  // namespace quillmere::imports
