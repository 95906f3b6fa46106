// The surface where a field crosses a level, by marching tetrahedra over the grid's cells.
// Vertices are shared through integer edge keys in sorted lists, never hash maps, so the
// mesh is the same at any thread count.

#include <algorithm>
#include <cmath>

#include "tl-kernel/voxel_fields.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-parallel/sort.hpp"
#include "tl-solid/mesh.hpp"

namespace tl::kernel {
namespace {

// Per tetrahedron and sign case: six edges as (lower, higher) vertex numbers, and 0 to 2
// triangles (one uses the first three edges, two use all six).
struct TableEntry {
    std::array<std::array<std::uint8_t, 2>, 6> edges{};
    std::uint8_t triangles = 0;
};

// Entries go by tetrahedron and by a four-bit case in which bit v says that vertex v is inside;
// cases 0 and 15 keep zero triangles.
struct SurfaceTables {
    std::array<std::array<std::uint8_t, 4>, 6> codes{};  // corner code of each vertex
    std::array<std::array<TableEntry, 16>, 6> entries{};
};

using Unit = std::array<int, 3>;

// Corner codes hold x in bit 0, y in bit 1 and z in bit 2: code 5 is the corner (1, 0, 1).
Unit unit(std::uint8_t code) {
    return {code & 1, (code >> 1) & 1, (code >> 2) & 1};
}

int det(const Unit& a, const Unit& b, const Unit& c) {
    const Unit n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return n[0] * c[0] + n[1] * c[1] + n[2] * c[2];
}

// The order matters to edge_key: along a tetrahedron's vertices the codes only gain bits, so the
// lower vertex number is the lower grid point of the edge too.
std::array<std::uint8_t, 2> edge(int a, int b) {
    return {std::uint8_t(std::min(a, b)), std::uint8_t(std::max(a, b))};
}

// Splits the cube into six tetrahedra that each climb from corner 0 to corner 7 one axis at a
// time; the order {1, 0, 2} gives the codes 0, 2, 3, 7. The split is the same in each cell, so
// neighbouring cells cut their common face along the same diagonal and the surface pieces meet.
SurfaceTables build_tables() {
    SurfaceTables tables;
    const std::array<std::array<int, 3>, 6> orders{
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    for (int tet = 0; tet < 6; ++tet) {
        const auto& o = orders[tet];
        auto& codes = tables.codes[tet];
        codes = {0, std::uint8_t(1 << o[0]), std::uint8_t((1 << o[0]) + (1 << o[1])), 7};
        Unit pos[4];
        for (int v = 0; v < 4; ++v) pos[v] = unit(codes[v]);
        auto minus = [&](int a, int b) {
            return Unit{pos[a][0] - pos[b][0], pos[a][1] - pos[b][1], pos[a][2] - pos[b][2]};
        };
        for (int c = 0; c < 16; ++c) {
            TableEntry& entry = tables.entries[tet][c];
            std::vector<int> set, clear;
            for (int v = 0; v < 4; ++v) ((c >> v) & 1 ? set : clear).push_back(v);
            if (set.size() == 1 || set.size() == 3) {
                const int l = set.size() == 1 ? set[0] : clear[0];
                const auto& others = set.size() == 1 ? clear : set;
                int h = others[0], g = others[1], f = others[2];
                // After the swap the triangle h, g, f faces away from the lone vertex l. That is
                // outward when l is inside; when l is the one outside, the last two edges trade
                // places to turn it round. With codes 0, 1, 3, 7 and only vertex 0 inside, the
                // determinant is 1 and nothing is swapped.
                if (det(minus(g, l), minus(f, l), minus(h, l)) <= 0) std::swap(g, f);
                if (set.size() == 1)
                    entry.edges = {edge(l, h), edge(l, g), edge(l, f)};
                else
                    entry.edges = {edge(l, h), edge(l, f), edge(l, g)};
                entry.triangles = 1;
            } else if (set.size() == 2) {
                const int H = set[0], I = set[1];
                int K = clear[0], L = clear[1];
                // The cut is a quad with corners on HK, HL, IL, IK in that order round its rim,
                // split along the diagonal from HK to IL. The swap makes both triangles face K and
                // L, the outside.
                if (det(minus(K, H), minus(L, H), minus(I, H)) <= 0) std::swap(K, L);
                entry.edges = {edge(H, K), edge(H, L), edge(I, L),
                               edge(H, K), edge(I, L), edge(I, K)};
                entry.triangles = 2;
            }
        }
    }
    return tables;
}

const SurfaceTables& surface_tables() {
    static const SurfaceTables tables = build_tables();
    return tables;
}

using Key = std::uint64_t;
using KeyTriangle = std::array<Key, 3>;

struct Surface {
    const VoxelGrid& grid;
    const VoxelField& field;
    float level;

    // Names an edge by its lower grid point times 8 plus its direction bits, so cells that share
    // the edge make the same key. Corner a must hold no bit that b lacks. With nx = ny = 10, p =
    // 0, a = 1 and b = 3, the point is 1, the direction 2 and the key 10; upper_point leads from
    // there to point 11.
    Key edge_key(std::size_t p, std::uint8_t a, std::uint8_t b) const {
        const std::size_t lower =
            p + (a & 1) + grid.nx * (((a >> 1) & 1) + std::size_t(grid.ny) * ((a >> 2) & 1));
        return Key(lower) * 8 + (a ^ b);
    }
    std::size_t upper_point(Key e) const {
        const std::size_t d = e % 8;
        return e / 8 + (d & 1) + grid.nx * (((d >> 1) & 1) + std::size_t(grid.ny) * ((d >> 2) & 1));
    }
    float fraction(Key e) const {
        const float lo = field[e / 8], hi = field[upper_point(e)];
        const float f = (level - lo) / (hi - lo);
        // Equal end values divide by zero; the midpoint stands in for the infinity or NaN.
        if (std::isinf(f) || std::isnan(f)) return 0.5f;
        // Border points count as outside whatever they hold, so both ends can lie above the level:
        // values 2 and 3 with level 1 give -1, which becomes 0.
        return std::clamp(f, 0.0f, 1.0f);
    }
    std::array<double, 3> crossing_point(Key e, float f) const {
        const std::size_t p = e / 8, d = e % 8;
        const std::size_t i = p % grid.nx, j = (p / grid.nx) % grid.ny,
                          k = p / (std::size_t(grid.nx) * grid.ny);
        const double s = grid.voxel, t = f;
        return {grid.origin[0] + s * (double(i) + t * double(d & 1)),
                grid.origin[1] + s * (double(j) + t * double((d >> 1) & 1)),
                grid.origin[2] + s * (double(k) + t * double((d >> 2) & 1))};
    }

    void polygonize_layer(std::size_t k, const CancelToken& token,
                          std::vector<KeyTriangle>& out) const {
        if (!token.check()) return;
        const SurfaceTables& tables = surface_tables();
        const std::size_t nx = grid.nx, ny = grid.ny, nz = grid.nz;
        // The outermost points count as outside, which closes the surface where the solid reaches
        // the grid's rim. The strict comparison also puts a value equal to the level, and NaN,
        // outside.
        auto inside = [&](std::size_t i, std::size_t j, std::size_t kk) {
            return i > 0 && j > 0 && kk > 0 && i + 1 < nx && j + 1 < ny && kk + 1 < nz &&
                   field[grid.index(i, j, kk)] > level;
        };
        // A column of four corners at x = i, as the corner bits its cells on either side see
        // (the cell to its right finds them one bit higher).
        auto column = [&](std::size_t i, std::size_t j) {
            unsigned bits = 0;
            for (unsigned c = 0; c < 8; c += 2)
                if (inside(i, j + ((c >> 1) & 1), k + ((c >> 2) & 1))) bits |= 1u << c;
            return bits;
        };
        for (std::size_t j = 0; j + 1 < ny; ++j) {
            unsigned left = column(0, j);
            for (std::size_t i = 0; i + 1 < nx; ++i) {
                const unsigned right = column(i + 1, j);
                // The shift binds tighter than the or: two full columns of 85 give 85 | 170 = 255,
                // a cell wholly inside.
                const unsigned bits = left | right << 1;
                left = right;
                if (bits == 0 || bits == 255) continue;
                const std::size_t p = grid.index(i, j, k);
                for (int tet = 0; tet < 6; ++tet) {
                    const auto& codes = tables.codes[tet];
                    unsigned c = 0;
                    // Picks this tetrahedron's four corner bits out of the cell's eight. With only
                    // corner 0 inside, all six tetrahedra have case 1 and give one triangle each.
                    for (int v = 0; v < 4; ++v) c |= ((bits >> codes[v]) & 1u) << v;
                    const TableEntry& entry = tables.entries[tet][c];
                    for (int t = 0; t < entry.triangles; ++t) {
                        KeyTriangle tri;
                        for (int e = 0; e < 3; ++e) {
                            const auto& ed = entry.edges[std::size_t(t * 3 + e)];
                            tri[std::size_t(e)] = edge_key(p, codes[ed[0]], codes[ed[1]]);
                        }
                        out.push_back(tri);
                    }
                }
            }
        }
    }
};

// One end of a crossed edge, seen from the grid point there: how far off the crossing is as a
// share of the edge, a slot for direction and side, and the edge's place in the sorted keys.
struct SnapCandidate {
    std::uint64_t point;
    float fraction;
    std::uint8_t slot;
    std::uint32_t ordinal;
};

// Whether a grid point becomes one vertex for all its crossing edges, and with which edge:
// only when a crossing is very close and the edges around it do not cross from both sides in
// more than three directions (where one vertex would fold the surface).
std::optional<std::uint32_t> choose_snap(std::span<const SnapCandidate> group) {
    // The group must not be empty. It comes sorted by slot, so the strict comparison keeps the
    // lowest slot on a tie.
    const SnapCandidate* best = &group[0];
    unsigned slots = 0;
    for (const SnapCandidate& c : group) {
        if (c.fraction < best->fraction) best = &c;
        slots |= 1u << c.slot;
    }
    int both = 0;
    // Bit d - 1 stands for the edge leaving in direction d and bit d + 6 for the one arriving
    // along it; direction 1 uses bits 0 and 7.
    for (unsigned d = 1; d <= 7; ++d)
        if ((slots >> (d - 1) & 1) && (slots >> (d + 6) & 1)) ++both;
    if (best->fraction < 0.25f && both <= 3) return best->ordinal;
    return std::nullopt;
}

std::string surface_failure(solid::Status status) {
    return "could not build the surface (manifold3d status: " +
           std::string(solid::status_name(status)) + ")";
}

}  // namespace

// A key's place in the one sorted key list is its ordinal, which indexes both fractions and
// vertex, so the list must not change once snapping starts. No crossing gives an empty solid;
// cancellation or a rejected mesh gives an error.
std::expected<solid::Solid, std::string> surface_solid(const VoxelGrid& grid,
                                                       const VoxelField& field, float level,
                                                       const CancelToken& token) {
    // Fewer than two points along an axis make no cell, and the test keeps nz - 1 from wrapping at
    // zero.
    if (grid.nx <= 1 || grid.ny <= 1 || grid.nz <= 1) return solid::Solid::empty();
    const Surface surface{grid, field, level};
    const std::size_t layers = grid.nz - 1;
    // Elements per block of the cheap per-key and per-triangle passes.
    constexpr std::size_t grain = 4096;
    std::vector<std::vector<KeyTriangle>> per_layer(layers);
    // Each layer's edge keys sorted and without repeats, so that the sort of all of them has
    // a sixth as many to order.
    std::vector<std::vector<Key>> layer_keys(layers);
    parallel::parallel_tasks(layers, [&](std::size_t k) {
        surface.polygonize_layer(k, token, per_layer[k]);
        std::vector<Key>& keys = layer_keys[k];
        keys.reserve(per_layer[k].size() * 3);
        for (const KeyTriangle& t : per_layer[k]) keys.insert(keys.end(), t.begin(), t.end());
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    });
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    // The layers' triangles are numbered one layer after another.
    std::vector<std::size_t> first_triangle(layers + 1, 0);
    for (std::size_t k = 0; k < layers; ++k)
        first_triangle[k + 1] = first_triangle[k] + per_layer[k].size();
    const std::size_t triangle_count = first_triangle[layers];
    if (triangle_count == 0) return solid::Solid::empty();

    std::vector<Key> keys;
    {
        std::size_t total = 0;
        for (const auto& list : layer_keys) total += list.size();
        keys.reserve(total);
        for (const auto& list : layer_keys) keys.insert(keys.end(), list.begin(), list.end());
    }
    parallel::parallel_sort(keys);
    // Edges lying in the point layer between two cell layers can be found by both, so repeats may
    // remain after the per-layer pass.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());

    // Snapping.
    std::vector<float> fractions(keys.size());
    std::vector<SnapCandidate> candidates(keys.size() * 2);
    parallel::parallel_elements(keys.size(), grain, [&](std::size_t o) {
        const Key e = keys[o];
        const float f = surface.fraction(e);
        const auto d = std::uint8_t(e % 8);
        fractions[o] = f;
        // Directions 1 to 7 fill slots 0 to 6 at the lower end and 7 to 13 at the upper one, where
        // the distance is counted from the far side. Direction 2 at fraction 0.25 gives slot 1
        // with 0.25 and slot 8 with 0.75.
        candidates[2 * o] = {e / 8, f, std::uint8_t(d - 1), std::uint32_t(o)};
        candidates[2 * o + 1] = {surface.upper_point(e), 1 - f, std::uint8_t(d + 6),
                                 std::uint32_t(o)};
    });
    // A grid point meets each slot at most once, so (point, slot) orders candidates fully.
    parallel::parallel_sort(candidates, [](const SnapCandidate& a, const SnapCandidate& b) {
        return a.point != b.point ? a.point < b.point : a.slot < b.slot;
    });
    std::vector<std::pair<std::uint64_t, std::uint32_t>> snaps;  // point, chosen edge ordinal
    // Points come up in ascending order, which leaves snaps sorted for the binary search in
    // snapped.
    for (std::size_t g = 0; g < candidates.size();) {
        std::size_t end = g + 1;
        while (end < candidates.size() && candidates[end].point == candidates[g].point) ++end;
        if (auto chosen = choose_snap({candidates.data() + g, end - g}))
            snaps.emplace_back(candidates[g].point, *chosen);
        g = end;
    }
    std::vector<SnapCandidate>().swap(candidates);
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());

    // Vertex numbering: a snapped end gives its vertex, the other keys get new numbers.
    auto snapped = [&](std::uint64_t point) -> std::optional<std::uint32_t> {
        // The place in snaps is also the vertex number, so snapped vertices come first in the
        // numbering.
        auto it = std::lower_bound(snaps.begin(), snaps.end(), point,
                                   [](const auto& s, std::uint64_t p) { return s.first < p; });
        if (it != snaps.end() && it->first == point) return std::uint32_t(it - snaps.begin());
        return std::nullopt;
    };
    std::vector<std::uint32_t> vertex(keys.size(), UINT32_MAX);
    parallel::parallel_elements(keys.size(), grain, [&](std::size_t o) {
        // The lower end wins when both are snapped. No triangle is dropped for this, so one may
        // come out with two equal corners.
        if (auto s = snapped(keys[o] / 8))
            vertex[o] = *s;
        else if (auto u = snapped(surface.upper_point(keys[o])))
            vertex[o] = *u;
    });
    // Numbered serially in key order: with 3 snaps, places holding 0, unset, 2, unset become 0, 3,
    // 2, 4.
    std::uint32_t next = std::uint32_t(snaps.size());
    for (std::uint32_t& v : vertex)
        if (v == UINT32_MAX) v = next++;
    std::vector<double> positions(std::size_t(next) * 3);
    parallel::parallel_elements(snaps.size(), grain, [&](std::size_t s) {
        // A snapped vertex lies on the crossing of its chosen edge, not on the grid point.
        const std::uint32_t o = snaps[s].second;
        const auto p = surface.crossing_point(keys[o], fractions[o]);
        std::copy(p.begin(), p.end(), positions.begin() + std::ptrdiff_t(3 * s));
    });
    // Every key not snapped has a vertex of its own.
    parallel::parallel_elements(keys.size(), grain, [&](std::size_t o) {
        if (vertex[o] < snaps.size()) return;
        // Staying a hundredth off either end separates vertices whose edges meet at one grid point
        // and would otherwise coincide there.
        const auto p = surface.crossing_point(keys[o], std::clamp(fractions[o], 0.01f, 0.99f));
        std::copy(p.begin(), p.end(), positions.begin() + std::ptrdiff_t(3 * std::size_t(vertex[o])));
    });

    // A layer finds its corners among its own keys, each of which knows its place among all:
    // searches in a list that stays in cache.
    std::vector<std::uint64_t> corners(triangle_count * 3);
    parallel::parallel_tasks(layers, [&](std::size_t k) {
        const std::vector<Key>& own = layer_keys[k];
        if (own.empty()) return;
        std::vector<std::uint32_t> vertex_of(own.size());
        // own is a sorted part of keys, so one forward walk finds each place, and it needs no end
        // test because each own key is present.
        auto at = std::lower_bound(keys.begin(), keys.end(), own[0]);
        for (std::size_t o = 0; o < own.size(); ++o) {
            while (*at < own[o]) ++at;
            vertex_of[o] = vertex[std::size_t(at - keys.begin())];
        }
        std::uint64_t* out = corners.data() + 3 * first_triangle[k];
        for (const KeyTriangle& t : per_layer[k])
            for (const Key key : t)
                *out++ = vertex_of[std::size_t(std::lower_bound(own.begin(), own.end(), key) - own.begin())];
        std::vector<KeyTriangle>().swap(per_layer[k]);
        std::vector<Key>().swap(layer_keys[k]);
    });
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());

    auto record = solid::Mesh64::create(std::move(positions), std::move(corners), 3);
    if (!record) return std::unexpected("invalid input: " + record.error().text());
    solid::Solid built = solid::Solid::from_mesh(*record, token.context());
    const solid::Status status = built.status();
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    if (status != solid::Status::NoError) return std::unexpected(surface_failure(status));
    return built;
}

// Layer k must have a neighbour on both sides, so 1 to nz - 2, because the z difference reads the
// slices below and above.
std::vector<BandSample> band_samples(const VoxelField& field, const VoxelGrid& grid,
                                     std::uint32_t k, float level, float width) {
    std::vector<BandSample> samples;
    const std::size_t nx = grid.nx, slice = std::size_t(grid.nx) * grid.ny;
    for (std::size_t j = 1; j + 1 < grid.ny; ++j) {
        for (std::size_t i = 1; i + 1 < grid.nx; ++i) {
            const std::size_t p = grid.index(i, j, k);
            const float v = field[p];
            // Negated so that a NaN value is skipped too.
            if (!(std::fabs(v - level) <= width)) continue;
            const float gx = field[p + 1] - field[p - 1];
            const float gy = field[p + nx] - field[p - nx];
            const float gz = field[p + slice] - field[p - slice];
            // The differences span two voxels, so half their length is the change per voxel: a
            // field rising 2 per voxel in x gives gx = 4 and a gradient of 2.
            samples.push_back({v, 0.5f * std::sqrt(gx * gx + gy * gy + gz * gz)});
        }
    }
    return samples;
}

double inside_fraction_sum(std::span<const BandSample> samples, float level, double sum) {
    for (const BandSample& s : samples) {
        const float above = s.value - level;
        // Height over the level divided by the gradient is a signed distance in voxels, and half a
        // voxel more is the inside share: value 1.5, level 1 and gradient 2 give 0.25 + 0.5 =
        // 0.75. A nearly flat sample counts as whole or nothing.
        if (s.gradient > 1e-6f)
            sum += std::clamp(double(above) / double(s.gradient) + 0.5, 0.0, 1.0);
        else
            sum += above > 0 ? 1 : 0;
    }
    return sum;
}

}  // namespace tl::kernel
