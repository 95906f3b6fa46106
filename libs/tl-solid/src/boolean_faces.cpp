// Every kept piece of a triangle is bounded by pieces of its own edges, split where they cross
// the other surface and kept as often as the winding along them says, and by new edges: one
// segment for each pair of triangles that cross, running between the crossings of the pair.
// The multiplicities telescope, so each triangle's directed edges close into loops, which are
// retriangulated in the triangle's plane.
#include "boolean_faces.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <type_traits>

#include "disjoint_sets.hpp"
#include "polygon.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::solid::detail {

namespace {

// Below this many elements a library sort is quicker than a look takes to matter. Equal
// elements are alike, so the merge sort gives the same order.
constexpr std::size_t kLongSort = 1u << 13;

template <class T>
bool sort_edges(std::vector<T>& v, const Cancel& cancel) {
    if (v.size() < kLongSort) {
        std::sort(v.begin(), v.end());
        return true;
    }
    return cancellable_sort(v, std::less<>(), cancel);
}

}  // namespace

std::vector<std::array<std::int32_t, 2>> net_edges(
    std::vector<std::pair<std::array<std::int32_t, 2>, int>>& counted, const Cancel& cancel) {
    std::vector<std::array<std::int32_t, 2>> edges;
    net_edges(counted, edges, cancel);
    return edges;
}

void net_edges(std::vector<std::pair<std::array<std::int32_t, 2>, int>>& counted,
               std::vector<std::array<std::int32_t, 2>>& edges, const Cancel& cancel) {
    edges.clear();
    if (!sort_edges(counted, cancel)) return;
    edges.reserve(counted.size());
    for (std::size_t k = 0; k < counted.size();) {
        int sum = 0;
        std::size_t end = k;
        for (; end < counted.size() && counted[end].first == counted[k].first; ++end)
            sum += counted[end].second;
        const auto [a, b] = counted[k].first;
        for (int n = 0; n < std::abs(sum); ++n)
            edges.push_back(sum > 0 ? std::array{a, b} : std::array{b, a});
        k = end;
    }
}

bool close_rings(std::vector<std::array<std::int32_t, 2>>& edges, const std::vector<Vec3>& pos,
                 const Frame& frame, Polygons& rings, std::vector<std::int32_t>& ring_vert,
                 const Cancel& cancel) {
    if (!sort_edges(edges, cancel)) return false;
    std::vector<char> used(edges.size(), 0);
    // Every edge is one corner of one ring. Each ring is walked in one list and then copied,
    // so that it takes one allocation of its size.
    ring_vert.reserve(ring_vert.size() + edges.size());
    SimplePolygon ring;
    auto first_out = [&](std::int32_t v) {
        return std::lower_bound(edges.begin(), edges.end(),
                                std::array<std::int32_t, 2>{v, INT32_MIN}) -
               edges.begin();
    };
    for (std::size_t start = 0; start < edges.size(); ++start) {
        if (used[start]) continue;
        used[start] = 1;
        const std::int32_t v0 = edges[start][0];
        ring.assign(1, frame(pos[v0]));
        ring_vert.push_back(v0);
        std::int32_t prev = v0, v = edges[start][1];
        while (v != v0) {
            if ((ring.size() & 0x3FFF) == 0 && cancel()) return false;
            ring.push_back(frame(pos[v]));
            ring_vert.push_back(v);
            std::ptrdiff_t best = -1;
            double best_angle = 0;
            Vec2 r{};  // the way back, once there is a choice
            const std::ptrdiff_t lo = first_out(v);
            std::ptrdiff_t hi = lo;
            while (hi < std::ptrdiff_t(edges.size()) && edges[hi][0] == v) ++hi;
            for (std::ptrdiff_t k = lo; k < hi; ++k) {
                if (used[k]) continue;
                if (best < 0) {
                    best = k;
                    if (std::count(used.begin() + k + 1, used.begin() + hi, 0) == 0)
                        break;  // no choice
                    r = frame(pos[prev]) - frame(pos[v]);
                }
                // The clockwise angle from the way back to this way out; going straight back last.
                const Vec2 o = frame(pos[edges[k][1]]) - frame(pos[v]);
                const double a = std::atan2(cross(r, o), r.x * o.x + r.y * o.y);
                const double cw = a < 0 ? -a : 2 * std::numbers::pi - a;
                if (k == best || cw < best_angle) {
                    best = k;
                    best_angle = cw;
                }
            }
            if (best < 0) return false;
            used[best] = 1;
            prev = v;
            v = edges[best][1];
        }
        rings.emplace_back(ring.begin(), ring.end());
    }
    return true;
}

namespace {

// Faces per block of the face pass: the cut ones cost far more than the others and cluster
// where the operands meet, so blocks are small enough to spread a cluster over the pool.
constexpr std::size_t kFaceGrain = 64;
// A face cut along more new edges than this is a task of its own.
constexpr std::size_t kLargeFace = 256;

// A crossing seen from one pair of triangles (s of P, t of Q): how many new edges start there
// on s (negative: end there).
struct Event {
    std::int32_t s, t, vert, mult;
    // By every member: any sort puts events in the same order.
    using OrderIsTotal [[maybe_unused]] = std::true_type;  // read by cancellable_sort
    bool operator<(const Event& o) const {
        if (s != o.s) return s < o.s;
        if (t != o.t) return t < o.t;
        if (vert != o.vert) return vert < o.vert;
        return mult < o.mult;
    }
};

// A new edge on P triangle `s` from `from` to `to`; on Q triangle `t` it runs the other way.
struct Segment {
    std::int32_t s, t, from, to;
};

// One operand as the face pass sees it.
struct Side {
    const Operand& m;
    const std::vector<Crossing>& cross;
    const PoolList<std::int32_t>& winding;
    std::int32_t vert_offset;   // of its own vertices in the soup
    std::int32_t face_offset;   // of its own triangles among both operands'
    std::int32_t cross_offset;  // of its edges' crossings in the soup
    int base, slope;
    bool mirrored;  // kept pieces are reversed: triangulate in the mirrored frame
    PoolList<std::int32_t> edge_first;    // crossings of edge e: [edge_first[e], edge_first[e + 1])
    PoolList<std::int32_t> seg_first;     // segments of triangle f, likewise
    PoolList<std::int32_t> seg_index;     // segment indices grouped by triangle
    bool reversed_segments;               // Q's triangles run the segments backwards
    const PoolList<char>& near;           // triangles along the other's surface
};

void emit(SoupTriangles& out, Tri t, int copies, std::uint32_t id, std::int32_t face, bool made) {
    if (copies < 0) std::swap(t[1], t[2]);
    for (int k = 0; k < std::abs(copies); ++k) out.push(t, id, face, made);
}

// Lists of cut_spikes, kept from call to call.
struct SpikeLists {
    std::vector<std::int32_t> vert, prev, next, work;
    std::vector<char> gone;
};

// What the merging leaves of a sliver are rings of zero width: a ring that runs out to a point
// and straight back (a spike), or back along the edge it came (a backtrack). Spikes are cut
// off as flat triangles and backtracks cancel, before the ear clipper, which would otherwise
// cover a zero-width ring with triangles of area.
void cut_spikes(Polygons& rings, std::vector<std::int32_t>& ring_vert, std::uint32_t id,
                std::int32_t face, SpikeLists& lists, SoupTriangles& out) {
    double extent = 0;
    for (const SimplePolygon& r : rings)
        for (const Vec2& p : r) extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
    const double eps = extent * 1e-12;
    // The kept rings and their vertices are written over the lists in place, each behind the
    // one it came from (most faces have no spike, and a ring left whole is only moved).
    std::size_t base = 0, kept = 0, kept_verts = 0;
    // One set of lists for all the rings: most faces hold several small ones.
    auto& [vert, prev, next, work, gone] = lists;
    for (SimplePolygon& ring : rings) {
        const std::size_t n = ring.size();
        vert.assign(ring_vert.begin() + base, ring_vert.begin() + base + n);
        base += n;
        prev.resize(n);
        next.resize(n);
        work.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            prev[i] = static_cast<std::int32_t>((i + n - 1) % n);
            next[i] = static_cast<std::int32_t>((i + 1) % n);
            work[i] = static_cast<std::int32_t>(n - 1 - i);
        }
        gone.assign(n, 0);
        std::size_t live = n;
        auto unlink = [&](std::int32_t k) {
            gone[k] = 1;
            next[prev[k]] = next[k];
            prev[next[k]] = prev[k];
            --live;
        };
        while (!work.empty() && live >= 3) {
            const std::int32_t b = work.back();
            work.pop_back();
            if (gone[b]) continue;
            const std::int32_t a = prev[b], c = next[b];
            if (vert[a] == vert[c]) {
                unlink(b);
                unlink(c);
                work.push_back(a);
                continue;
            }
            const Vec2 u = ring[b] - ring[a], v = ring[c] - ring[b];
            // Turning back first: most corners do not, and then need no lengths.
            if (u.x * v.x + u.y * v.y < 0 &&
                std::abs(cross(u, v)) <= eps * (std::hypot(u.x, u.y) + std::hypot(v.x, v.y))) {
                out.push({vert[a], vert[b], vert[c]}, id, face, 1);
                unlink(b);
                work.push_back(c);
                work.push_back(a);
            }
        }
        if (live < 3) continue;
        if (live == n) {
            std::copy(vert.begin(), vert.end(), ring_vert.begin() + kept_verts);
            kept_verts += n;
            if (&rings[kept] != &ring) rings[kept] = std::move(ring);
            ++kept;
            continue;
        }
        std::int32_t start = 0;
        while (gone[start]) ++start;
        SimplePolygon r;
        r.reserve(live);
        std::int32_t k = start;
        do {
            r.push_back(ring[k]);
            ring_vert[kept_verts++] = vert[k];
            k = next[k];
        } while (k != start);
        rings[kept++] = std::move(r);
    }
    rings.resize(kept);
    ring_vert.resize(kept_verts);
}

// The lists of one cut face, kept from face to face of a block: most faces are small, and
// their allocations would cost more than the work on them.
struct FaceLists {
    std::vector<std::pair<std::array<std::int32_t, 2>, int>> counted;
    std::vector<std::array<std::int32_t, 2>> edges;
    Polygons rings;
    std::vector<std::int32_t> ring_vert;
    SpikeLists spikes;
};

// The pieces of triangle f of `side`: kept whole, dropped, or cut and retriangulated. False
// when its rings do not close, or when `cancel` fired inside the retriangulation.
bool face(const Side& side, const std::vector<Vec3>& pos, const PoolList<std::int32_t>& rep,
          const PoolList<char>& near_cut, const std::vector<Segment>& segments, std::int32_t f,
          const Cancel& cancel, FaceLists& lists, SoupTriangles& out) {
    const MeshData& m = side.m.mesh;
    const Tri& t = m.tri[f];
    const std::uint32_t id = m.tri_source[f];
    bool cut = side.seg_first[f] != side.seg_first[f + 1];
    for (int i = 0; i < 3 && !cut; ++i) {
        const std::int32_t e = side.m.top.halfedge_edge[3 * f + i];
        cut = side.edge_first[e] != side.edge_first[e + 1];
    }
    auto vert = [&](std::int32_t v) { return rep[v + side.vert_offset]; };
    auto keep = [&](std::int32_t w) { return side.base + side.slope * w; };
    if (!cut) {
        const Tri r{vert(t[0]), vert(t[1]), vert(t[2])};
        // A triangle collapsed by the merging leaves one use of an edge in each direction:
        // dropping it keeps the uses balanced. One with a corner where the cut passes may
        // meet a cut triangle on the same corners, or a sliver beside it: it is fresh too.
        bool touched = side.near[f] != 0;
        for (int i = 0; i < 3; ++i)
            touched =
                touched || near_cut[t[i] + side.vert_offset] || r[i] != t[i] + side.vert_offset;
        if (r[0] != r[1] && r[1] != r[2] && r[0] != r[2])
            emit(out, r, keep(side.winding[t[0]]), id, side.face_offset + f, touched);
        return true;
    }

    // Directed edges as (lower, higher) with a signed count, so that uses in opposite
    // directions cancel: what the merging leaves of a sliver is a slit of zero width.
    auto& counted = lists.counted;
    counted.clear();
    // At most one use per piece of a side and per new edge.
    std::size_t uses = side.seg_first[f + 1] - side.seg_first[f];
    for (int i = 0; i < 3; ++i) {
        const std::int32_t e = side.m.top.halfedge_edge[3 * f + i];
        uses += side.edge_first[e + 1] - side.edge_first[e] + 1;
    }
    counted.reserve(uses);
    auto add = [&](std::int32_t a, std::int32_t b, int copies) {
        a = rep[a];
        b = rep[b];
        if (a == b || copies == 0) return;
        if (a < b)
            counted.push_back({{a, b}, copies});
        else
            counted.push_back({{b, a}, -copies});
    };
    for (int i = 0; i < 3; ++i) {
        const std::int32_t h = 3 * f + i, e = side.m.top.halfedge_edge[h];
        const int dir = Topology::direction(m, h);
        const std::int32_t first = side.edge_first[e], last = side.edge_first[e + 1];
        std::int32_t at = t[i];
        std::int32_t w = side.winding[at];
        std::int32_t from = vert(at);
        for (std::int32_t k = 0; k < last - first; ++k) {
            const std::int32_t c = dir > 0 ? first + k : last - 1 - k;
            const std::int32_t to = side.cross_offset + c;
            add(from, to, keep(w));
            w += dir * side.cross[c].winding;
            from = to;
        }
        add(from, vert(t[(i + 1) % 3]), keep(w));
    }
    for (std::int32_t k = side.seg_first[f]; k < side.seg_first[f + 1]; ++k) {
        const Segment& s = segments[side.seg_index[k]];
        if (side.reversed_segments)
            add(s.to, s.from, 1);
        else
            add(s.from, s.to, 1);
    }
    // A face cut along a ring of 100,000 corners takes milliseconds before its ear clipping.
    auto& edges = lists.edges;
    net_edges(counted, edges, cancel);
    if (edges.empty()) return !cancel();

    const Frame frame(cross(m.pos[t[1]] - m.pos[t[0]], m.pos[t[2]] - m.pos[t[0]]), side.mirrored);
    Polygons& rings = lists.rings;
    std::vector<std::int32_t>& ring_vert = lists.ring_vert;
    rings.clear();
    ring_vert.clear();
    if (!close_rings(edges, pos, frame, rings, ring_vert, cancel)) return false;
    if (cancel()) return false;
    cut_spikes(rings, ring_vert, id, side.face_offset + f, lists.spikes, out);
    if (cancel()) return false;
    // One face can hold hundreds of holes (a plate's top) or a ring of 100,000 corners.
    const std::optional<std::vector<Triangle>> pieces = triangulate_rings(rings, -1, cancel);
    if (!pieces) return false;
    for (const Triangle& tri : *pieces) {
        // Triangles wind like their rings, so reversed pieces come out reversed.
        out.push({ring_vert[tri[0]], ring_vert[tri[1]], ring_vert[tri[2]]}, id,
                 side.face_offset + f, 1);
    }
    return true;
}

// Where the run of each key below `keys` starts in a list of n items sorted by key(i), and n at
// the end. Set on the pool: the keys are an operand's edges or triangles, while the list holds
// only what the cut reaches. False when cancelled.
template <class Key>
bool key_starts(std::size_t n, std::size_t keys, Key&& key, PoolList<std::int32_t>& first,
                const Cancel& cancel) {
    resize_unwritten(first, keys + 1);
    return parallel_blocks(keys + 1, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (key(mid) < b)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (std::size_t k = b; k < e; ++k) {
            while (lo < n && key(lo) < k) ++lo;
            first[k] = static_cast<std::int32_t>(lo);
        }
    });
}

// The crossings of each edge in `cross` (sorted by edge): [first[e], first[e + 1]).
bool edge_ranges(const std::vector<Crossing>& cross, std::size_t edges,
                 PoolList<std::int32_t>& first, const Cancel& cancel) {
    return key_starts(
        cross.size(), edges, [&](std::size_t i) { return static_cast<std::size_t>(cross[i].edge); },
        first, cancel);
}

// The segments grouped by their triangle of the side, each group in list order. The list
// comes by P triangle, so P's grouping is the list as it stands; Q's is sorted. False when
// cancelled.
bool group_segments(Side& side, const std::vector<Segment>& segments, bool by_p,
                    const Cancel& cancel) {
    const std::size_t n = segments.size();
    auto key = [&](std::size_t k) {
        return static_cast<std::size_t>(by_p ? segments[k].s : segments[k].t);
    };
    bool in_order = true;
    for (std::size_t k = 1; k < n && in_order; ++k) in_order = key(k - 1) <= key(k);
    resize_unwritten(side.seg_index, n);
    if (in_order) {
        if (!parallel_blocks(n, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t k = b; k < e; ++k)
                    side.seg_index[k] = static_cast<std::int32_t>(k);
            }))
            return false;
    } else {
        std::vector<std::pair<std::int32_t, std::int32_t>> keyed;  // (triangle, segment)
        if (!cancellable_resize(keyed, n, cancel)) return false;
        for (std::size_t k = 0; k < n; ++k)
            keyed[k] = {static_cast<std::int32_t>(key(k)), static_cast<std::int32_t>(k)};
        if (!sort_edges(keyed, cancel)) return false;
        for (std::size_t k = 0; k < n; ++k) side.seg_index[k] = keyed[k].second;
    }
    return key_starts(
        n, side.m.mesh.tri.size(), [&](std::size_t i) { return key(side.seg_index[i]); },
        side.seg_first, cancel);
}

// Joins candidate points closer than `tolerance`, at least one of each pair at or past
// `first_new` (two input vertices that coincide are the perturbation's to tell apart), and
// names each point by the smallest one joined with it in `rep`. Points are hashed into cells
// of the tolerance's size and compared with the 27 cells around. False when cancelled.
bool merge_coincident(const std::vector<Vec3>& pos, const PoolList<char>& candidate,
                      std::int32_t first_new, double tolerance, PoolList<std::int32_t>& rep,
                      const Cancel& cancel) {
    struct Cell {
        std::int64_t x, y, z;
        std::int32_t v;
        // Every point is in one cell: no two cells compare equal.
        using OrderIsTotal [[maybe_unused]] = std::true_type;  // read by cancellable_sort
        bool operator<(const Cell& o) const {
            if (x != o.x) return x < o.x;
            if (y != o.y) return y < o.y;
            if (z != o.z) return z < o.z;
            return v < o.v;
        }
    };
    const double size = std::max(tolerance, std::numeric_limits<double>::min());
    // The candidates, in order, and their cells: gathered on the pool, as the candidates are
    // few among the operands' vertices.
    const std::size_t nv = pos.size();
    const auto start = block_starts(nv, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
        return static_cast<std::size_t>(
            std::count(candidate.begin() + b, candidate.begin() + e, 1));
    });
    if (!start) return false;
    PoolList<std::int32_t> verts;
    resize_unwritten(verts, start->back());
    std::vector<Cell> cells;
    if (!cancellable_resize(cells, start->back(), cancel)) return false;
    if (!parallel_blocks(nv, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t i = (*start)[b / kPassBlock];
            for (std::size_t v = b; v < e; ++v) {
                if (!candidate[v]) continue;
                const Vec3 at = pos[v];
                verts[i] = static_cast<std::int32_t>(v);
                cells[i++] = {static_cast<std::int64_t>(std::floor(at.x / size)),
                              static_cast<std::int64_t>(std::floor(at.y / size)),
                              static_cast<std::int64_t>(std::floor(at.z / size)),
                              static_cast<std::int32_t>(v)};
            }
        }))
        return false;
    if (!sort_on_pool(cells, cancel)) return false;
    const double tol2 = tolerance * tolerance;
    auto less = [](const Cell& a, const Cell& b) { return a < b; };
    // Each pair of cells is looked at once, from the lower one: its own cell and the 13 cells
    // after it. Blocks of points are compared on the pool, each listing the pairs it joins;
    // the joins are then made in block order (the roots do not depend on it anyway).
    // Steps count the points compared, so that a crowded cell counts for what it costs.
    constexpr std::size_t kGrain = 2048;
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> joined(
        (cells.size() + kGrain - 1) / kGrain);
    std::atomic<bool> stopped{false};
    if (!parallel_costly_blocks(
            cells.size(), kGrain, cancel,
            [&](std::size_t b, std::size_t e) {
                std::vector<std::pair<std::int32_t, std::int32_t>>& mine = joined[b / kGrain];
                std::size_t step = 0, next_look = 4096;
                // Where each of the four other columns starts for the present point. The
                // points come in sorted order, so these only move forward: the first is found
                // by bisection, the others by stepping on from the last.
                std::array<std::vector<Cell>::const_iterator, 4> column;
                bool placed = false;
                for (std::size_t i = b; i < e; ++i) {
                    const Cell& c = cells[i];
                    if (++step >= next_look) {
                        if (stopped.load(std::memory_order_relaxed)) return;
                        if (cancel()) {
                            stopped.store(true, std::memory_order_relaxed);
                            return;
                        }
                        next_look = step + 4096;
                    }
                    auto compare = [&](auto it, std::int64_t x, std::int64_t y) {
                        for (; it != cells.end() && it->x == x && it->y == y && it->z <= c.z + 1;
                             ++it) {
                            ++step;
                            const Vec3 d = pos[it->v] - pos[c.v];
                            if (std::max(it->v, c.v) < first_new && !(d == Vec3{})) continue;
                            if (dot(d, d) <= tol2) mine.push_back({it->v, c.v});
                        }
                    };
                    // The own cell's later points and the cell above follow c directly; each other
                    // column of three cells is one run of the sorted list.
                    compare(cells.begin() + static_cast<std::ptrdiff_t>(i + 1), c.x, c.y);
                    int n = 0;
                    for (std::int64_t dx = 0; dx <= 1; ++dx)
                        for (std::int64_t dy = dx == 0 ? 1 : -1; dy <= 1; ++dy, ++n) {
                            const Cell probe{c.x + dx, c.y + dy, c.z - 1, INT32_MIN};
                            auto& it = column[n];
                            if (!placed)
                                it = std::lower_bound(cells.cbegin(), cells.cend(), probe, less);
                            else
                                while (it != cells.cend() && less(*it, probe)) ++it;
                            compare(it, c.x + dx, c.y + dy);
                        }
                    placed = true;
                }
            }) ||
        stopped.load())
        return false;
    // The sets over the candidates alone, numbered in vertex order: each root is still the
    // smallest vertex of its set.
    DisjointSets same(verts.size(), cancel);
    if (cancel()) return false;
    auto index = [&](std::int32_t v) {
        return static_cast<std::int32_t>(std::lower_bound(verts.begin(), verts.end(), v) -
                                         verts.begin());
    };
    for (const auto& block : joined)
        for (const auto& [a, b] : block) same.unite(index(a), index(b));
    resize_unwritten(rep, nv);
    if (!parallel_blocks(nv, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t v = b; v < e; ++v) rep[v] = static_cast<std::int32_t>(v);
        }))
        return false;
    for (std::size_t i = 0; i < verts.size(); ++i) {
        if ((i & 0xFFFF) == 0 && cancel()) return false;
        rep[verts[i]] = verts[same.find(static_cast<std::int32_t>(i))];
    }
    return true;
}

// Where two operands touch along a line turned off the axes (an edge of one on an edge of the
// other), each edge passes a rounding into the other's faces and out again, and the crossings
// of the two edges land apart along the line: the new edges on each side of the contact then
// have different corners, so the two sides stay one surface joined through a neck of no width.
// A new edge that runs along an edge of one of its two triangles, with a point of that edge (a
// crossing or an end) within the tolerance of its inside, is split there; both triangles take
// the split, and the contact's edges then have four uses, which the pairing keeps apart. The
// segments are listed again in the same order, each split one as its pieces from its start;
// blocks of them are looked at on the pool. False when cancelled (the segments are then
// unchanged).
bool split_along_edges(const Side& ps, const Side& qs, const std::vector<Vec3>& pos,
                       const PoolList<std::int32_t>& rep, double tolerance,
                       std::vector<Segment>& segments, const Cancel& cancel) {
    const double tol2 = tolerance * tolerance;
    // The corners inside segment `seg` where it must be split, ordered from its start.
    auto split_points = [&](const Segment& seg, std::vector<std::pair<double, std::int32_t>>& at) {
        at.clear();
        const std::int32_t a = rep[seg.from], b = rep[seg.to];
        if (a == b) return;
        const Vec3 A = pos[a], d = pos[b] - A;
        const double len2 = dot(d, d);
        for (const Side* side : {&ps, &qs}) {
            const std::int32_t f = side == &ps ? seg.s : seg.t;
            for (int i = 0; i < 3; ++i) {
                const std::int32_t e = side->m.top.halfedge_edge[3 * f + i];
                const auto& ends = side->m.top.edge_verts[e];
                const Vec3 E0 = side->m.mesh.pos[ends[0]], u = side->m.mesh.pos[ends[1]] - E0;
                const double uu = dot(u, u);
                if (!(uu > 0)) continue;
                // Both ends of the new edge on the edge's line, or it does not run along it.
                // Distances by cross products: the difference of squares loses them.
                auto off_line = [&](Vec3 x) {
                    const Vec3 n = cross(x - E0, u);
                    return dot(n, n) > tol2 * uu;
                };
                if (off_line(A) || off_line(pos[b])) continue;
                auto consider = [&](std::int32_t v) {
                    v = rep[v];
                    if (v == a || v == b) return;
                    const Vec3 r = pos[v] - A;
                    const double along = dot(r, d);
                    if (along <= 0 || along >= len2) return;
                    const Vec3 n = cross(r, d);
                    if (dot(n, n) > tol2 * len2) return;
                    const Vec3 to_b = pos[v] - pos[b];
                    if (dot(r, r) <= tol2 || dot(to_b, to_b) <= tol2) return;
                    at.push_back({along, v});
                };
                consider(ends[0] + side->vert_offset);
                consider(ends[1] + side->vert_offset);
                // The edge's crossings are in order along it: only those about the new edge's
                // span (a long edge of coplanar bars holds a great many).
                const double ta = dot(A - E0, u) / uu, tb = dot(pos[b] - E0, u) / uu;
                const double margin = 2 * tolerance / std::sqrt(uu);
                const double lo = std::min(ta, tb) - margin, hi = std::max(ta, tb) + margin;
                const auto first = side->cross.begin() + side->edge_first[e],
                           last = side->cross.begin() + side->edge_first[e + 1];
                auto c = std::lower_bound(first, last, lo,
                                          [](const Crossing& x, double t) { return x.t < t; });
                for (; c != last && c->t <= hi; ++c)
                    consider(side->cross_offset +
                             static_cast<std::int32_t>(c - side->cross.begin()));
            }
        }
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end(),
                             [](const auto& x, const auto& y) { return x.second == y.second; }),
                 at.end());
    };
    // Each block lists its segments anew only once one of them splits.
    constexpr std::size_t kGrain = 4096;
    const std::size_t n = segments.size();
    std::vector<std::vector<Segment>> split((n + kGrain - 1) / kGrain);
    std::vector<char> any(split.size(), 0);
    if (!parallel_blocks(n, kGrain, cancel, [&](std::size_t b, std::size_t e) {
            std::vector<std::pair<double, std::int32_t>> at;
            std::vector<Segment>& mine = split[b / kGrain];
            char& mine_split = any[b / kGrain];
            for (std::size_t k = b; k < e; ++k) {
                const Segment& seg = segments[k];
                split_points(seg, at);
                if (at.empty()) {
                    if (mine_split) mine.push_back(seg);
                    continue;
                }
                if (!mine_split) {
                    mine.assign(segments.begin() + static_cast<std::ptrdiff_t>(b),
                                segments.begin() + static_cast<std::ptrdiff_t>(k));
                    mine_split = 1;
                }
                std::int32_t from = seg.from;
                for (const auto& [along, v] : at) {
                    mine.push_back({seg.s, seg.t, from, v});
                    from = v;
                }
                mine.push_back({seg.s, seg.t, from, seg.to});
            }
        }))
        return false;
    if (std::find(any.begin(), any.end(), 1) == any.end()) return true;
    std::vector<Segment> out;
    for (std::size_t g = 0; g < split.size(); ++g) {
        if (any[g]) {
            out.insert(out.end(), split[g].begin(), split[g].end());
        } else {
            const std::size_t b = g * kGrain, e = std::min(n, b + kGrain);
            out.insert(out.end(), segments.begin() + static_cast<std::ptrdiff_t>(b),
                       segments.begin() + static_cast<std::ptrdiff_t>(e));
        }
    }
    segments = std::move(out);
    return true;
}

// The soup's vertices: P's, then Q's, then the crossings on P's edges and on Q's.
bool soup_positions(const Operand& p, const Operand& q, const Intersections& x, TriangleSoup& out,
                    const Cancel& cancel) {
    const auto np = static_cast<std::int32_t>(p.mesh.pos.size());
    const auto nq = static_cast<std::int32_t>(q.mesh.pos.size());
    // The set-up passes fill megabytes of fresh memory at an apex of 100,000 segments: they
    // look at the context as they go.
    out.pos.clear();
    out.pos.reserve(np + nq + x.p_edges.size() + x.q_edges.size());
    if (!cancellable_append(out.pos, p.mesh.pos.begin(), p.mesh.pos.end(), cancel) ||
        !cancellable_append(out.pos, q.mesh.pos.begin(), q.mesh.pos.end(), cancel))
        return false;
    out.first_new = np + nq;
    for (const Crossing& c : x.p_edges) out.pos.push_back(c.pos);
    for (const Crossing& c : x.q_edges) out.pos.push_back(c.pos);
    return !cancel();
}

// The crossings by pair of triangles, sorted by every member.
bool crossing_events(const Operand& p, const Operand& q, const Intersections& x, const Retention& r,
                     std::int32_t first_new, std::vector<Event>& events, const Cancel& cancel) {
    const std::size_t nxp = x.p_edges.size(), n = nxp + x.q_edges.size();
    // Two per crossing, in crossing order, written on the pool; then sorted, which any sort
    // does alike.
    if (!cancellable_resize(events, 2 * n, cancel)) return false;
    if (!parallel_blocks(n, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                const auto v = first_new + static_cast<std::int32_t>(i);
                if (i < nxp) {
                    const Crossing& c = x.p_edges[i];
                    const auto& faces = p.top.edge_tris[c.edge];
                    events[2 * i] = {faces[0], c.tri, v, -r.slope * c.winding};
                    events[2 * i + 1] = {faces[1], c.tri, v, r.slope * c.winding};
                } else {
                    const Crossing& c = x.q_edges[i - nxp];
                    const auto& faces = q.top.edge_tris[c.edge];
                    events[2 * i] = {c.tri, faces[0], v, r.slope * c.winding};
                    events[2 * i + 1] = {c.tri, faces[1], v, -r.slope * c.winding};
                }
            }
        }))
        return false;
    return sort_on_pool(events, cancel);
}

// The sorted events of each pair of triangles paired into segments, in blocks of events on the
// pool, each block taking the groups that begin in it; the blocks' segments are joined in
// order, as one pass would list them. Broken when a pair's starts and ends do not balance.
AssemblyOutcome pair_segments(const Operand& p, const Operand& q, const Retention& r,
                              const std::vector<Event>& events, const std::vector<Vec3>& pos,
                              std::vector<Segment>& segments, const Cancel& cancel) {
    constexpr std::size_t kEventGrain = 4096;
    const std::size_t ne = events.size();
    auto same_pair = [&](std::size_t i, std::size_t j) {
        return events[i].s == events[j].s && events[i].t == events[j].t;
    };
    auto group_at_or_after = [&](std::size_t i) {
        while (i > 0 && i < ne && same_pair(i, i - 1)) ++i;
        return i;
    };
    std::vector<std::vector<Segment>> found((ne + kEventGrain - 1) / kEventGrain);
    std::atomic<bool> unbalanced{false};
    if (!parallel_blocks(ne, kEventGrain, cancel, [&](std::size_t b, std::size_t e) {
            std::vector<Segment>& mine = found[b / kEventGrain];
            std::vector<std::int32_t> starts, ends;
            for (std::size_t g = group_at_or_after(b), last = group_at_or_after(e); g < last;) {
                std::size_t end = g;
                while (end < ne && same_pair(end, g)) ++end;
                starts.clear();
                ends.clear();
                for (std::size_t k = g; k < end; ++k)
                    for (int c = 0; c < std::abs(events[k].mult); ++c)
                        (events[k].mult > 0 ? starts : ends).push_back(events[k].vert);
                if (starts.size() != ends.size()) {
                    unbalanced.store(true, std::memory_order_relaxed);
                    return;
                }
                if (starts.size() > 1) {
                    // Along the line where the two planes meet, in the direction the new edges
                    // take on s.
                    const Tri& ts = p.mesh.tri[events[g].s];
                    const Tri& tq = q.mesh.tri[events[g].t];
                    const Vec3 ns = cross(p.mesh.pos[ts[1]] - p.mesh.pos[ts[0]],
                                          p.mesh.pos[ts[2]] - p.mesh.pos[ts[0]]);
                    const Vec3 nt = cross(q.mesh.pos[tq[1]] - q.mesh.pos[tq[0]],
                                          q.mesh.pos[tq[2]] - q.mesh.pos[tq[0]]);
                    const Vec3 d = cross(ns, nt) * double(r.slope);
                    auto along = [&](std::int32_t a, std::int32_t b) {
                        const double da = dot(pos[a], d), db = dot(pos[b], d);
                        return da != db ? da < db : a < b;
                    };
                    std::sort(starts.begin(), starts.end(), along);
                    std::sort(ends.begin(), ends.end(), along);
                }
                for (std::size_t k = 0; k < starts.size(); ++k)
                    mine.push_back({events[g].s, events[g].t, starts[k], ends[k]});
                g = end;
            }
        }))
        return AssemblyOutcome::cancelled;
    if (unbalanced.load()) return AssemblyOutcome::broken;
    std::size_t total = 0;
    for (const auto& f : found) total += f.size();
    segments.reserve(total);
    for (const auto& f : found) segments.insert(segments.end(), f.begin(), f.end());
    return cancel() ? AssemblyOutcome::cancelled : AssemblyOutcome::assembled;
}

// Where surfaces touch, the crossings land on one another and on the operands' vertices.
// Points closer than the tolerance are one point: the crossings and the corners of cut
// triangles are the candidates to merge wherever they coincide, so that the two sides of a
// sliver are bounded by the same vertices and cancel, whichever triangles they came from.
bool merge_candidates(const Side& ps, const Side& qs, const TriangleSoup& out,
                      PoolList<char>& candidate, const Cancel& cancel) {
    candidate.clear();
    if (!pooled_resize(candidate, static_cast<std::size_t>(out.first_new), cancel, 0) ||
        !pooled_resize(candidate, out.pos.size(), cancel, 1))
        return false;
    for (const Side* side : {&ps, &qs}) {
        const MeshData& m = side->m.mesh;
        // Many cut faces mark one corner, all with the same value.
        if (!parallel_blocks(m.tri.size(), 1u << 13, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t f = b; f < e; ++f) {
                    bool cut = side->seg_first[f] != side->seg_first[f + 1];
                    for (int i = 0; i < 3 && !cut; ++i) {
                        const std::int32_t edge = side->m.top.halfedge_edge[3 * f + i];
                        cut = side->edge_first[edge] != side->edge_first[edge + 1];
                    }
                    if (cut)
                        for (int i = 0; i < 3; ++i)
                            std::atomic_ref<char>(candidate[m.tri[f][i] + side->vert_offset])
                                .store(1, std::memory_order_relaxed);
                }
            }))
            return false;
        // Contact points of an operand (two of its bodies touching along an edge, each with its
        // own vertex on one spot) join even where only one side is cut: turned off the axes,
        // the cut often reaches the faces of one body there and not the other's, and the
        // edge's four uses would be lost.
        for (const std::int32_t v : m.contacts) candidate[v + side->vert_offset] = 1;
        // A corner of the other touching an edge of this one joins the point split there.
        const Side* other = side == &ps ? &qs : &ps;
        for (const Crossing& c : side->cross)
            if (c.touch >= 0) candidate[c.touch + other->vert_offset] = 1;
    }
    return !cancel();
}

// Every face of both operands cut along its segments and triangulated into the soup, in face
// order. Broken when a face's rings do not close.
AssemblyOutcome cut_faces(const Side& ps, const Side& qs, TriangleSoup& out,
                          const PoolList<std::int32_t>& rep, const PoolList<char>& candidate,
                          const std::vector<Segment>& segments, const Cancel& cancel) {
    // The faces of both operands in stretches, each a task: a face cut along many new edges
    // alone (a plate's faces through its holes), the others a block at a time. The pieces are
    // gathered in face order whatever the stretches.
    struct Stretch {
        const Side* side;
        std::int32_t begin, end;
        std::size_t cost;  // the new edges its faces are cut along, and one per face
    };
    std::vector<Stretch> stretches;
    for (const Side* side : {&ps, &qs}) {
        const auto nt = static_cast<std::int32_t>(side->m.mesh.tri.size());
        // Few triangles may each be cut along a great many new edges: then every face is a
        // stretch of its own.
        const std::int32_t grain = nt > std::int32_t{kFaceGrain} ? std::int32_t{kFaceGrain} : 1;
        Stretch open{side, 0, 0, 0};
        for (std::int32_t f = 0; f < nt; ++f) {
            const auto cost =
                static_cast<std::size_t>(side->seg_first[f + 1] - side->seg_first[f]) + 1;
            if (cost > kLargeFace && open.end > open.begin) {
                stretches.push_back(open);
                open = {side, f, f, 0};
            }
            ++open.end;
            open.cost += cost;
            if (cost > kLargeFace || open.end - open.begin == grain) {
                stretches.push_back(open);
                open = {side, f + 1, f + 1, 0};
            }
        }
        if (open.end > open.begin) stretches.push_back(open);
    }
    // Handed out costliest first, one at a time to whichever thread is free: cut in index
    // order, the few large faces of one operand went to one thread while the others cut the
    // small ones and then waited for it.
    std::vector<std::size_t> order(stretches.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return stretches[x].cost > stretches[y].cost;
    });
    std::vector<SoupTriangles> parts(stretches.size());
    std::atomic<bool> failed{false}, stopped{false};
    std::atomic<std::size_t> next{0};
    const std::size_t takers = std::min<std::size_t>(
        stretches.size(), static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
    parallel_tasks(takers, [&](std::size_t) {
        FaceLists lists;
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
            const Stretch& s = stretches[order[k]];
            SoupTriangles& o = parts[order[k]];
            // A face cut along many new edges is a large polygon: the context is looked at
            // before every face and inside its retriangulation.
            for (std::int32_t f = s.begin; f < s.end; ++f) {
                if (stopped.load(std::memory_order_relaxed) || cancel()) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
                if (!face(*s.side, out.pos, rep, candidate, segments, f, cancel, lists, o))
                    (cancel() ? stopped : failed).store(true);
            }
        }
    });
    if (stopped.load()) return AssemblyOutcome::cancelled;
    if (failed.load()) return AssemblyOutcome::broken;
    if (cancel()) return AssemblyOutcome::cancelled;
    // The parts go to their places in the soup on the pool, and are let go there: copied and
    // freed on this thread, megabytes and thousands of lists would be a stretch with the
    // workers idle.
    std::vector<SoupTriangles*> all;
    all.reserve(parts.size());
    for (SoupTriangles& o : parts) all.push_back(&o);
    std::vector<std::size_t> start(all.size() + 1, 0);
    for (std::size_t k = 0; k < all.size(); ++k) start[k + 1] = start[k] + all[k]->tri.size();
    out.tris = {};
    if (!out.tris.resize(start.back(), cancel) ||
        !parallel_costly_blocks(all.size(), 16, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k) {
                for (std::size_t i = 0; i < all[k]->tri.size(); ++i)
                    out.tris.set(start[k] + i, *all[k], i);
                *all[k] = {};
            }
        }))
        return AssemblyOutcome::cancelled;
    return AssemblyOutcome::assembled;
}

}  // namespace

AssemblyOutcome assemble_faces(const Operand& p, const Operand& q, const Intersections& x,
                               OpType op, double tolerance, TriangleSoup& out,
                               const Cancel& cancel) {
    constexpr AssemblyOutcome cancelled = AssemblyOutcome::cancelled;
    const Retention r = Retention::of(op);
    const auto np = static_cast<std::int32_t>(p.mesh.pos.size());
    const auto nxp = static_cast<std::int32_t>(x.p_edges.size());
    if (!soup_positions(p, q, x, out, cancel)) return cancelled;

    // The crossings by pair of triangles, and the segments they pair into.
    std::vector<Event> events;
    if (!crossing_events(p, q, x, r, out.first_new, events, cancel)) return cancelled;
    std::vector<Segment> segments;
    if (const AssemblyOutcome paired = pair_segments(p, q, r, events, out.pos, segments, cancel);
        paired != AssemblyOutcome::assembled)
        return paired;

    Side ps{p,       x.p_edges, x.p_winding, 0,  0,  out.first_new, r.p_base,
            r.slope, false,     {},          {}, {}, false,         x.p_near};
    Side qs{q,
            x.q_edges,
            x.q_winding,
            np,
            static_cast<std::int32_t>(p.mesh.tri.size()),
            out.first_new + nxp,
            r.q_base,
            r.slope,
            op == OpType::Subtract,
            {},
            {},
            {},
            true,
            x.q_near};
    auto group = [&] {
        return group_segments(ps, segments, true, cancel) &&
               group_segments(qs, segments, false, cancel);
    };
    if (!edge_ranges(x.p_edges, p.top.num_edges(), ps.edge_first, cancel) ||
        !edge_ranges(x.q_edges, q.top.num_edges(), qs.edge_first, cancel) || !group())
        return cancelled;

    PoolList<char> candidate;
    if (!merge_candidates(ps, qs, out, candidate, cancel)) return cancelled;
    PoolList<std::int32_t> rep;
    if (!merge_coincident(out.pos, candidate, out.first_new, tolerance, rep, cancel))
        return cancelled;
    {
        const std::size_t before = segments.size();
        if (!split_along_edges(ps, qs, out.pos, rep, tolerance, segments, cancel)) return cancelled;
        if (segments.size() != before && !group()) return cancelled;
    }
    if (cancel()) return cancelled;
    return cut_faces(ps, qs, out, rep, candidate, segments, cancel);
}

}  // namespace tl::solid::detail
