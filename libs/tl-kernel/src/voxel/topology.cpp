// Welding, shell orientation, edge pairing and hole filling of raw triangle meshes. Grouping
// is done by sorting packed keys and walking runs of equal keys; union-find always attaches
// the larger root to the smaller, so a set's representative is its smallest member.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <compare>
#include <limits>
#include <tuple>

#include "tl-base/disjoint_sets.hpp"
#include "tl-kernel/voxel.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-parallel/sort.hpp"
#include "tl-solid/mesh.hpp"
#include "tl-solid/triangulate.hpp"

namespace tl::kernel {
namespace {

using Triangle = std::array<std::uint32_t, 3>;
using Point = std::array<double, 3>;

// Items per task of the parallel loops whose outputs are concatenated in input order.
constexpr std::size_t chunk = 4096;

std::vector<EdgeUse> sorted_edge_uses(const RawMesh& mesh) {
    std::vector<EdgeUse> uses = edge_uses(mesh.triangles);
    parallel::parallel_sort(uses);
    return uses;
}

// Edge keys hold the lower vertex in the upper 32 bits: for edge (3, 7) this gives 3 and high_of
// gives 7.
std::uint32_t low_of(std::uint64_t key) {
    return static_cast<std::uint32_t>(key >> 32);
}
std::uint32_t high_of(std::uint64_t key) {
    return static_cast<std::uint32_t>(key);
}

// Calls `group(first, last)` for every run of uses with one key.
template <class Group>
void for_each_group(const std::vector<EdgeUse>& uses, Group&& group) {
    // The uses must be sorted by key, or one edge would come out as several groups.
    for (std::size_t first = 0; first < uses.size();) {
        std::size_t last = first + 1;
        while (last < uses.size() && uses[last].key == uses[first].key) ++last;
        group(first, last);
        first = last;
    }
}

// ---- weld ----------------------------------------------------------------------------------

using Cell = std::array<std::int64_t, 3>;

// Converting a double outside the int64 range is undefined, so the ends saturate and NaN goes to
// cell 0. 2^63 does not fit and is caught by >=, while -2^63 fits and passes.
std::int64_t cell_coordinate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

double squared_distance(const Point& a, const Point& b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

struct CellEntry {
    Cell cell;
    std::uint32_t vertex;
};

// Lists the vertex pairs no farther apart than t, given entries sorted by cell and cells of side
// s. As s is larger than t, a partner can only be in the same cell or one of its 26 neighbours.
// The tasks' lists are joined in task order, so the result does not depend on the thread count.
std::vector<std::pair<std::uint32_t, std::uint32_t>> weld_pairs(
    const RawMesh& mesh, const std::vector<CellEntry>& sorted, double t, double s) {
    const double t2 = t * t;
    const std::size_t tasks = (sorted.size() + chunk - 1) / chunk;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> found(tasks);
    const auto by_cell = [](const CellEntry& e, const Cell& c) { return e.cell < c; };
    const auto cell_before = [](const Cell& c, const CellEntry& e) { return c < e.cell; };
    parallel::parallel_tasks(tasks, [&](std::size_t task) {
        auto& out = found[task];
        const std::size_t end = std::min(sorted.size(), (task + 1) * chunk);
        for (std::size_t i = task * chunk; i < end; ++i) {
            const CellEntry& a = sorted[i];
            const Point& pa = mesh.positions[a.vertex];
            // Entries of one cell are adjacent in the sorted list, and trying only later ones
            // lists a pair once. The run may pass the task's end, since entries are only read.
            for (std::size_t j = i + 1; j < sorted.size() && sorted[j].cell == a.cell; ++j)
                if (squared_distance(pa, mesh.positions[sorted[j].vertex]) <= t2)
                    out.emplace_back(a.vertex, sorted[j].vertex);
            std::array<bool, 3> near_low{}, near_high{};
            bool near_any = false;
            for (int axis = 0; axis < 3; ++axis) {
                // o is the distance from the cell's low face. With t = 1 and s = 64, o = 0.5 is
                // near the low face, o = 63.5 near the high one and o = 30 near neither; a vertex
                // near no face skips the search of other cells.
                const double o = pa[axis] - static_cast<double>(a.cell[axis]) * s;
                near_low[axis] = t >= o;
                near_high[axis] = t >= s - o;
                near_any = near_any || near_low[axis] || near_high[axis];
            }
            if (!near_any) continue;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dz = -1; dz <= 1; ++dz) {
                        const std::array<int, 3> d{dx, dy, dz};
                        // Keeps the 13 directions whose first nonzero step is 1. A partner in
                        // direction (-1, 1, 0) finds this vertex itself through (1, -1, 0), and
                        // the cell's own entries were compared above.
                        const int lead = dx != 0 ? dx : dy != 0 ? dy : dz;
                        if (lead != 1) continue;
                        Cell target{};
                        bool usable = true;
                        for (int axis = 0; axis < 3; ++axis) {
                            if (d[axis] == -1 && !near_low[axis]) usable = false;
                            if (d[axis] == 1 && !near_high[axis]) usable = false;
                            // Saturated coordinates sit at the ends of the int64 range, where a
                            // step outward has no cell.
                            if (__builtin_add_overflow(a.cell[axis], std::int64_t{d[axis]},
                                                       &target[axis]))
                                usable = false;
                        }
                        if (!usable) continue;
                        const auto first =
                            std::lower_bound(sorted.begin(), sorted.end(), target, by_cell);
                        const auto last =
                            std::upper_bound(first, sorted.end(), target, cell_before);
                        for (auto b = first; b != last; ++b)
                            if (squared_distance(pa, mesh.positions[b->vertex]) <= t2)
                                out.emplace_back(a.vertex, b->vertex);
                    }
        }
    });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (auto& part : found) pairs.insert(pairs.end(), part.begin(), part.end());
    return pairs;
}

// ---- pairing -------------------------------------------------------------------------------

struct Adjacent {
    // A link from one triangle to another across an edge with exactly two uses; same is set when
    // both run the edge the same way, which means their windings disagree.
    std::uint32_t triangle, neighbour;
    bool same;
    friend auto operator<=>(const Adjacent&, const Adjacent&) = default;
    using OrderIsTotal [[maybe_unused]] = std::true_type;  // equal records are the same record
};

// Says that triangles u and v stay joined at this vertex. The vertex comes first so that sorting
// groups the records by it.
struct PairRecord {
    std::uint32_t vertex, u, v;
    friend auto operator<=>(const PairRecord&, const PairRecord&) = default;
    using OrderIsTotal [[maybe_unused]] = std::true_type;  // equal records are the same record
};

std::uint32_t third_corner(const Triangle& t, std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t c : t)
        if (c != a && c != b) return c;
    return t[0];
}

// The pairs of triangles of a group of an even number, four or more, of uses of edge (a, b):
// the uses in angular order around the edge must alternate reversed, forward.
void angular_pairs(const RawMesh& mesh, const std::vector<EdgeUse>& uses, std::size_t first,
                   std::size_t last, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
    // When the uses cannot be ordered or do not alternate, out is left untouched and the triangles
    // stay unpaired along this edge.
    const std::uint32_t a = low_of(uses[first].key), b = high_of(uses[first].key);
    const Point& o = mesh.positions[a];
    const Point& pb = mesh.positions[b];
    const Point e{pb[0] - o[0], pb[1] - o[1], pb[2] - o[2]};
    const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    // Refuses a zero, subnormal, infinite or NaN length, since later steps divide by it.
    if (!std::isnormal(length)) return;
    const auto offset = [&](std::uint32_t vertex) {
        const Point& x = mesh.positions[vertex];
        return Point{x[0] - o[0], x[1] - o[1], x[2] - o[2]};
    };
    const auto dot = [](const Point& x, const Point& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    // The first triangle sets the zero angle: p is its third corner with the part along the edge
    // removed. For e = (2, 0, 0) and c = (1, 3, 0), along is 0.5 and p = (0, 3, 0). A corner on
    // the edge's line leaves no direction to measure from.
    const Point c = offset(third_corner(mesh.triangles[uses[first].triangle], a, b));
    const double along = dot(c, e) / (length * length);
    const Point p{c[0] - along * e[0], c[1] - along * e[1], c[2] - along * e[2]};
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) return;
    const Point n{e[0] / length, e[1] / length, e[2] / length};
    const Point q{n[1] * p[2] - n[2] * p[1], n[2] * p[0] - n[0] * p[2], n[0] * p[1] - n[1] * p[0]};
    struct Around {
        double angle;
        bool reversed;
        std::uint32_t triangle;
    };
    std::vector<Around> around;
    for (std::size_t i = first; i < last; ++i) {
        const Point x = offset(third_corner(mesh.triangles[uses[i].triangle], a, b));
        // x keeps its part along the edge, which adds nothing to either dot product because p and
        // q are perpendicular to the edge.
        around.push_back({std::atan2(dot(q, x), dot(p, x)), !uses[i].forward, uses[i].triangle});
    }
    // Equal angles keep ascending triangle order (a triangle uses an edge once).
    std::sort(around.begin(), around.end(), [](const Around& l, const Around& r) {
        const auto order = std::strong_order(l.angle, r.angle);
        return order < 0 || (order == 0 && l.triangle < r.triangle);
    });
    const std::size_t k = around.size();
    // Starts at a reversed use and goes round the circle, so a pair may wrap past the end:
    // forward, reversed, forward, reversed pairs places (1, 2) and (3, 0). With outward normals
    // the solid lies between a reversed use and the forward one after it, so each pair bounds one
    // wedge of solid.
    std::size_t start = 0;
    while (start < k && !around[start].reversed) ++start;
    if (start == k) return;
    // Held back until the whole circle is seen to alternate, so a failure adds no partial result.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> couples;
    for (std::size_t m = 0; m < k; m += 2) {
        const Around& r = around[(start + m) % k];
        const Around& f = around[(start + m + 1) % k];
        if (!r.reversed || f.reversed) return;
        couples.emplace_back(r.triangle, f.triangle);
    }
    out.insert(out.end(), couples.begin(), couples.end());
}

}  // namespace

// Counted and placed side by side, in whatever order the threads reach them, then each
// vertex's few put in order.
void vertex_triangles(std::span<const std::array<std::uint32_t, 3>> triangles, std::size_t vertices,
                      VertexTriangles& out) {
    constexpr std::size_t grain = 1u << 14;
    const std::size_t count = triangles.size();
    out.offsets.assign(vertices + 1, 0);
    // Counts go one place to the right of their vertex, so the running sum turns them into starts:
    // counts 2, 0, 3 give offsets 0, 2, 2, 5. Each corner must be less than vertices. The
    // additions are atomic because threads can meet at one vertex.
    parallel::parallel_elements(count, grain, [&](std::size_t t) {
        for (std::uint32_t c : triangles[t])
            std::atomic_ref(out.offsets[c + 1]).fetch_add(1, std::memory_order_relaxed);
    });
    for (std::size_t v = 0; v < vertices; ++v) out.offsets[v + 1] += out.offsets[v];
    out.triangles.resize(count * 3);
    std::vector<std::size_t> fill(out.offsets.begin(), out.offsets.end() - 1);
    parallel::parallel_elements(count, grain, [&](std::size_t t) {
        for (std::uint32_t c : triangles[t])
            out.triangles[std::atomic_ref(fill[c]).fetch_add(1, std::memory_order_relaxed)] =
                static_cast<std::uint32_t>(t);
    });
    parallel::parallel_elements(vertices, grain, [&](std::size_t v) {
        const auto first = out.triangles.begin();
        // Sorting removes the order in which the threads arrived, and pair_edges_over needs
        // ascending lists for its binary search.
        std::sort(first + out.offsets[v], first + out.offsets[v + 1]);
    });
}

std::vector<EdgeUse> edge_uses(std::span<const std::array<std::uint32_t, 3>> triangles) {
    std::vector<EdgeUse> uses(triangles.size() * 3);
    parallel::parallel_elements(triangles.size(), chunk, [&](std::size_t i) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t a = triangles[i][k], b = triangles[i][(k + 1) % 3];
            // Widened to 64 bits here, since shifting a 32-bit value by 32 would be undefined.
            const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
            // Triangle (5, 2, 9) gives 5 to 2 as key (2, 5) reversed, 2 to 9 as (2, 9) forward,
            // and 9 to 5 as (5, 9) reversed.
            uses[i * 3 + k] = {lo << 32 | hi, static_cast<std::uint32_t>(i), a < b};
        }
    });
    return uses;
}

// Returns the edges with a single use, directed as their triangle runs them. The uses must be
// sorted by key, since only the two neighbours in the list are compared.
std::vector<std::pair<std::uint32_t, std::uint32_t>> boundary_edges(
    std::span<const EdgeUse> sorted_uses) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::size_t i = 0; i < sorted_uses.size(); ++i) {
        const bool alone =
            (i == 0 || sorted_uses[i - 1].key != sorted_uses[i].key) &&
            (i + 1 == sorted_uses.size() || sorted_uses[i + 1].key != sorted_uses[i].key);
        if (!alone) continue;
        const std::uint32_t lo = low_of(sorted_uses[i].key), hi = high_of(sorted_uses[i].key);
        edges.push_back(sorted_uses[i].forward ? std::pair{lo, hi} : std::pair{hi, lo});
    }
    return edges;
}

// Welding is transitive: with tolerance 1, vertices at x = 0, 0.9 and 1.8 become one although the
// outer two are farther apart. The tolerance must be above zero, as positions are divided by the
// cell side made from it. Vertices that no triangle uses are left out of the result.
RawMesh weld_by_cell(const RawMesh& mesh, double tolerance) {
    const std::size_t count = mesh.positions.size();
    std::vector<char> used(count, 0);
    for (const Triangle& t : mesh.triangles)
        for (std::uint32_t c : t) used[c] = 1;
    const double s = 64 * tolerance;
    std::vector<CellEntry> sorted;
    for (std::size_t v = 0; v < count; ++v) {
        if (!used[v]) continue;
        const Point& p = mesh.positions[v];
        sorted.push_back(
            {{cell_coordinate(std::floor(p[0] / s)), cell_coordinate(std::floor(p[1] / s)),
              cell_coordinate(std::floor(p[2] / s))},
             static_cast<std::uint32_t>(v)});
    }
    parallel::parallel_sort(sorted, [](const CellEntry& l, const CellEntry& r) {
        return std::tie(l.cell, l.vertex) < std::tie(r.cell, r.vertex);
    });
    tl::DisjointSets<std::uint32_t> same(count);
    for (const auto& [a, b] : weld_pairs(mesh, sorted, tolerance, s)) same.unite(a, b);

    RawMesh out;
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> renumber(count, none);
    for (std::size_t v = 0; v < count; ++v) {
        if (!used[v]) continue;
        // A set is numbered when its first vertex comes up and takes the position of its
        // representative, not an average.
        const std::uint32_t root = same.find(static_cast<std::uint32_t>(v));
        if (renumber[root] == none) {
            renumber[root] = static_cast<std::uint32_t>(out.positions.size());
            out.positions.push_back(mesh.positions[root]);
        }
    }
    // (lo, mid, hi, even, position) of every triangle that keeps three distinct corners.
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, bool, std::uint32_t>;
    std::vector<Key> keys;
    std::vector<Triangle> mapped;
    for (const Triangle& t : mesh.triangles) {
        Triangle m{};
        for (int k = 0; k < 3; ++k) m[k] = renumber[same.find(t[k])];
        if (m[0] == m[1] || m[1] == m[2] || m[2] == m[0]) continue;
        Triangle sorted_corners = m;
        std::sort(sorted_corners.begin(), sorted_corners.end());
        // True when the corners are a rotation of ascending order, which tells the two windings of
        // a face apart: (7, 2, 5) is even, (5, 2, 7) is not.
        const bool even = (m[0] < m[1] && m[1] < m[2]) || (m[1] < m[2] && m[2] < m[0]) ||
                          (m[2] < m[0] && m[0] < m[1]);
        keys.emplace_back(sorted_corners[0], sorted_corners[1], sorted_corners[2], even,
                          static_cast<std::uint32_t>(mapped.size()));
        mapped.push_back(m);
    }
    parallel::parallel_sort(keys);
    for (std::size_t first = 0; first < keys.size();) {
        std::size_t last = first + 1;
        const auto same_face = [&](std::size_t i) {
            return std::get<0>(keys[i]) == std::get<0>(keys[first]) &&
                   std::get<1>(keys[i]) == std::get<1>(keys[first]) &&
                   std::get<2>(keys[i]) == std::get<2>(keys[first]);
        };
        while (last < keys.size() && same_face(last)) ++last;
        // Within one face false sorts before true, so differing first and last flags mean that
        // both windings occur. Such a face is dropped whole, even at two against one; otherwise
        // the earliest of its triangles is kept. The output follows the sorted corners, not the
        // input order.
        const bool mixed = std::get<3>(keys[first]) != std::get<3>(keys[last - 1]);
        if (!mixed) out.triangles.push_back(mapped[std::get<4>(keys[first])]);
        first = last;
    }
    return out;
}

namespace {

// `split_shells` over the mesh's sorted edge uses, which it keeps matching the mesh: a swap of
// two corners reverses the triangle's three uses and moves none, since (key, triangle) already
// orders them.
ShellSplit split_shells_over(RawMesh& mesh, std::vector<EdgeUse>& uses) {
    ShellSplit split;
    // A triangle has at most three neighbours, one through each of its edges: three slots per
    // triangle, each triangle's put in order, walk the neighbours as a sort of them all would.
    const std::size_t count = mesh.triangles.size();
    std::vector<Adjacent> adjacent(count * 3);
    std::vector<std::uint8_t> degree(count, 0);
    // Only an edge with exactly two uses links its triangles, so shells do not join across open or
    // non-manifold edges. degree counts the slots filled for each triangle.
    for_each_group(uses, [&](std::size_t first, std::size_t last) {
        if (last - first == 1) ++split.open_edges;
        if (last - first >= 3) ++split.non_manifold_edges;
        if (last - first != 2) return;
        const bool same = uses[first].forward == uses[first + 1].forward;
        const std::uint32_t a = uses[first].triangle, b = uses[first + 1].triangle;
        adjacent[std::size_t(a) * 3 + degree[a]++] = {a, b, same};
        adjacent[std::size_t(b) * 3 + degree[b]++] = {b, a, same};
    });
    parallel::parallel_elements(count, chunk, [&](std::size_t t) {
        // The neighbour order must be fixed: in a shell that cannot be wound consistently, such as
        // a Moebius strip, the order of the walk decides which triangles flip.
        std::sort(adjacent.begin() + std::ptrdiff_t(t * 3),
                  adjacent.begin() + std::ptrdiff_t(t * 3 + degree[t]));
    });

    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    split.shell.assign(count, none);
    std::vector<char> flip(count, 0);
    std::vector<std::uint32_t> stack;
    for (std::size_t j = 0; j < count; ++j) {
        if (split.shell[j] != none) continue;
        const std::uint32_t id = split.shell_count++;
        split.shell[j] = id;
        stack.push_back(static_cast<std::uint32_t>(j));
        while (!stack.empty()) {
            const std::uint32_t p = stack.back();
            stack.pop_back();
            for (std::size_t r = std::size_t(p) * 3; r < std::size_t(p) * 3 + degree[p]; ++r) {
                const std::uint32_t n = adjacent[r].neighbour;
                if (split.shell[n] != none) continue;
                split.shell[n] = id;
                // A neighbour needs the opposite of p's flip when both run the edge the same way,
                // and p's own flip otherwise: with same set and p flipped, it stays unflipped.
                flip[n] = static_cast<char>(adjacent[r].same != (flip[p] != 0));
                stack.push_back(n);
            }
        }
    }
    // Each triangle's share of its shell's volume is worked out side by side, a stretch of
    // triangles at a time (a buffer for all would add to the repair's peak); the shares are
    // added in triangle order, so every sum is rounded as one pass over the triangles would.
    std::vector<double> sum(split.shell_count, 0.0);
    constexpr std::size_t stretch = 64 * chunk;
    std::vector<double> share(std::min(count, stretch));
    for (std::size_t first = 0; first < count; first += stretch) {
        const std::size_t n = std::min(stretch, count - first);
        parallel::parallel_elements(n, chunk, [&](std::size_t i) {
            const std::size_t j = first + i;
            if (flip[j]) std::swap(mesh.triangles[j][1], mesh.triangles[j][2]);
            const auto [a, b, c] = triangle_corners(mesh, j);
            // This is a . (b x c), six times the signed volume of the tetrahedron from the origin.
            // Only the sign of the sum is used, so the factor stays.
            share[i] = a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0]);
        });
        for (std::size_t i = 0; i < n; ++i) sum[split.shell[first + i]] += share[i];
    }
    parallel::parallel_elements(count, chunk, [&](std::size_t j) {
        // A negative sum means the shell is wound inside out; a sum of zero leaves it as it is.
        const bool turned = sum[split.shell[j]] < 0;
        if (turned) std::swap(mesh.triangles[j][1], mesh.triangles[j][2]);
        // Now holds the net change: a triangle flipped by the walk and again with its shell is
        // back as it was, so its uses must not be reversed.
        flip[j] = static_cast<char>((flip[j] != 0) != turned);
    });
    parallel::parallel_elements(uses.size(), chunk, [&](std::size_t i) {
        if (flip[uses[i].triangle]) uses[i].forward = !uses[i].forward;
    });
    return split;
}

// `pair_edges` over the mesh's sorted edge uses; whether it gave any vertex a copy (which
// leaves the uses stale).
bool pair_edges_over(RawMesh& mesh, const std::vector<EdgeUse>& uses) {
    std::vector<PairRecord> records;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for_each_group(uses, [&](std::size_t first, std::size_t last) {
        const std::size_t k = last - first;
        pairs.clear();
        // Two uses pair directly and even groups of four or more by angle. Other groups give no
        // pair, so their triangles stay together at a vertex only if other edges link them.
        if (k == 2) pairs.emplace_back(uses[first].triangle, uses[first + 1].triangle);
        if (k >= 4 && k % 2 == 0) angular_pairs(mesh, uses, first, last, pairs);
        for (const auto& [u, v] : pairs) {
            // An edge joins its two triangles at both ends, so each end gets a record.
            records.push_back({low_of(uses[first].key), u, v});
            records.push_back({high_of(uses[first].key), u, v});
        }
    });
    parallel::parallel_sort(records);

    const std::size_t vertices = mesh.positions.size();
    VertexTriangles incident;
    vertex_triangles(mesh.triangles, vertices, incident);

    struct Split {
        std::uint32_t triangle, vertex, root;
    };
    std::vector<Split> splits;
    // Sets over places in the current vertex's triangle list, not over triangle numbers, so they
    // stay as small as that list.
    tl::DisjointSets<std::uint32_t> fans;
    std::size_t record = 0;
    for (std::uint32_t k = 0; k < vertices; ++k) {
        const auto list = incident.of(k);
        const std::size_t m = list.size();
        while (record < records.size() && records[record].vertex < k) ++record;
        if (m < 2) continue;
        fans.reset(m);
        const auto position = [&](std::uint32_t triangle) {
            return static_cast<std::uint32_t>(std::lower_bound(list.begin(), list.end(), triangle) -
                                              list.begin());
        };
        for (; record < records.size() && records[record].vertex == k; ++record)
            fans.unite(position(records[record].u), position(records[record].v));
        // The fan holding the list's first triangle keeps the vertex, and each other fan gets a
        // copy. With triangles 2, 4, 8, 9 and pairs 2-4 and 8-9, places 2 and 3 share a root other
        // than keep, so 8 and 9 move to one copy.
        const std::uint32_t keep = fans.find(0);
        for (std::uint32_t i = 1; i < m; ++i) {
            const std::uint32_t root = fans.find(i);
            if (root != keep) splits.push_back({list[i], k, root});
        }
    }
    // Brings each fan's triangles together and fixes the order of the copies. Order within a fan
    // does not matter, since its triangles all get the same new number.
    std::sort(splits.begin(), splits.end(), [](const Split& l, const Split& r) {
        return std::tie(l.vertex, l.root) < std::tie(r.vertex, r.root);
    });
    for (std::size_t first = 0; first < splits.size();) {
        const auto copy = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.push_back(mesh.positions[splits[first].vertex]);
        std::size_t last = first;
        for (; last < splits.size() && splits[last].vertex == splits[first].vertex &&
               splits[last].root == splits[first].root;
             ++last)
            for (std::uint32_t& c : mesh.triangles[splits[last].triangle])
                if (c == splits[first].vertex) c = copy;
        first = last;
    }
    return !splits.empty();
}

}  // namespace

ShellSplit split_shells(RawMesh& mesh) {
    std::vector<EdgeUse> uses = sorted_edge_uses(mesh);
    return split_shells_over(mesh, uses);
}

void pair_edges(RawMesh& mesh) {
    pair_edges_over(mesh, sorted_edge_uses(mesh));
}

// The split must come before the pairing, because angular pairs depend on which way each triangle
// runs its edge. The result describes the mesh as it is left.
ShellSplit split_pair_split(RawMesh& mesh, bool stop_when_open) {
    std::vector<EdgeUse> uses = sorted_edge_uses(mesh);
    ShellSplit first = split_shells_over(mesh, uses);
    // The windings are already changed at this point; only the pairing is left out.
    if (stop_when_open && first.open_edges > 0) return first;
    // Pairing that copies no vertex leaves the mesh as the first split made it: every shell
    // agrees along the tree the split walks and none has a negative volume (turning a shell
    // negates each share exactly), so a second split would find the same and change nothing.
    if (!pair_edges_over(mesh, uses)) return first;
    // The copies gave some corners new vertex numbers, so the old keys no longer match the mesh.
    uses = sorted_edge_uses(mesh);
    return split_shells_over(mesh, uses);
}

// Closes each boundary loop with triangles and returns the number of loops, 0 for a mesh without
// open edges. An ambiguous or too costly loop gives nullopt and leaves the mesh unchanged, since
// new triangles wait in pending until all loops succeed.
std::optional<std::size_t> fill_holes(RawMesh& mesh) {
    auto edges = boundary_edges(sorted_edge_uses(mesh));
    // boundary_edges orders by the lower vertex; the searches for the next edge need them ordered
    // by starting vertex.
    std::sort(edges.begin(), edges.end());
    // Two boundary edges leaving one vertex would make the way round ambiguous.
    for (std::size_t i = 1; i < edges.size(); ++i)
        if (edges[i].first == edges[i - 1].first) return std::nullopt;
    std::vector<char> visited(edges.size(), 0);
    std::vector<Triangle> pending;
    std::size_t holes = 0;
    std::vector<std::uint32_t> loop;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (visited[i]) continue;
        loop.clear();
        std::uint32_t c = edges[i].first;
        for (;;) {
            const auto f =
                std::lower_bound(edges.begin(), edges.end(), std::pair{c, std::uint32_t{0}});
            if (f == edges.end() || f->first != c) return std::nullopt;
            const auto at = static_cast<std::size_t>(f - edges.begin());
            // Meeting a visited edge ends the walk. It must be the edge the walk started from,
            // with three corners or more collected, or this is no ring to close.
            if (visited[at]) {
                if (c != edges[i].first || loop.size() < 3) return std::nullopt;
                break;
            }
            visited[at] = 1;
            loop.push_back(c);
            c = f->second;
        }
        // New triangles must run each boundary edge against the triangle already there: loop 1, 2,
        // 3 is closed by 3, 2, 1, which goes 2 to 1 where the mesh goes 1 to 2.
        std::reverse(loop.begin(), loop.end());
        const std::size_t n = loop.size();
        if (n == 3) {
            pending.push_back({loop[0], loop[1], loop[2]});
        } else {
            // Newell's sum, which gives a normal even for a ring that is not flat.
            Point normal{0, 0, 0};
            for (std::size_t k = 0; k < n; ++k) {
                const Point& p = mesh.positions[loop[k]];
                const Point& q = mesh.positions[loop[(k + 1) % n]];
                normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
                normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
                normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
            }
            const double length2 =
                normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
            // Negated so that NaN is refused together with zero.
            if (!(length2 > 0)) return std::nullopt;
            const double length = std::sqrt(length2);
            const Point nh{normal[0] / length, normal[1] / length, normal[2] / length};
            // Keeps the axis well away from the normal. Below 0.6 the cross product is longer than
            // 0.8; from 0.6 up, the normal's y part is at most 0.8, which leaves a length of at
            // least 0.6.
            const Point axis = std::fabs(nh[0]) < 0.6 ? Point{1, 0, 0} : Point{0, 1, 0};
            Point u{axis[1] * nh[2] - axis[2] * nh[1], axis[2] * nh[0] - axis[0] * nh[2],
                    axis[0] * nh[1] - axis[1] * nh[0]};
            const double u_length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            u = {u[0] / u_length, u[1] / u_length, u[2] / u_length};
            // u, v and the normal are right-handed, so the loop runs counterclockwise in this
            // plane and a right turn marks a reflex corner.
            const Point v{nh[1] * u[2] - nh[2] * u[1], nh[2] * u[0] - nh[0] * u[2],
                          nh[0] * u[1] - nh[1] * u[0]};
            solid::SimplePolygon polygon;
            for (std::uint32_t vertex : loop) {
                const Point& p = mesh.positions[vertex];
                polygon.push_back({u[0] * p[0] + u[1] * p[1] + u[2] * p[2],
                                   v[0] * p[0] + v[1] * p[1] + v[2] * p[2]});
            }
            // Cutting ears costs the corners times the reflex corners, and more for the fold
            // check of a ring that many edges cross: a loop past the budget is no hole to close
            // (the voxel rebuild takes the mesh as it is).
            std::size_t reflex = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const solid::Vec2 a = polygon[(k + n - 1) % n], b = polygon[k], c = polygon[(k + 1) % n];
                if ((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x) < 0) ++reflex;
            }
            // Multiplied as doubles so that the product cannot wrap; a ring with no reflex corner
            // scores 0 at any size.
            if (double(n) * double(reflex) > hole_work_budget) return std::nullopt;
            const auto triangles = solid::triangulate_polygons({polygon}, -1);
            // A simple ring of n corners divides into n - 2 triangles, 4 for a hexagon; any other
            // count is refused.
            if (!triangles || triangles->empty() || triangles->size() != n - 2) return std::nullopt;
            for (const auto& t : *triangles)
                pending.push_back({loop[t[0]], loop[t[1]], loop[t[2]]});
        }
        ++holes;
    }
    mesh.triangles.insert(mesh.triangles.end(), pending.begin(), pending.end());
    return holes;
}

// Lists the vertices of one solid after another in the order given, without merging equal
// positions.
std::vector<std::array<double, 3>> concat_solid_positions(std::span<const solid::Solid> solids) {
    std::vector<std::array<double, 3>> positions;
    for (const solid::Solid& s : solids) {
        const solid::Mesh64 mesh = s.to_mesh();
        const std::size_t stride = mesh.num_prop;
        // Only complete rows are read: a stride of 5 with 12 values gives two rows and leaves the
        // last two values. A stride below 3 holds no position and yields nothing.
        for (std::size_t row = 0; stride >= 3 && (row + 1) * stride <= mesh.vert_properties.size();
             ++row) {
            const double* p = mesh.vert_properties.data() + row * stride;
            positions.push_back({p[0], p[1], p[2]});
        }
    }
    return positions;
}

}  // namespace tl::kernel
