#include "boolean_result.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <expected>
#include <optional>
#include <utility>

#include "boolean_cleanup.hpp"
#include "disjoint_sets.hpp"

namespace tl::solid::detail {

namespace {

using Use = EdgeUse;

// Pairs the 2k uses of one edge: sorted by angle about the edge, each backward use opens a
// wedge of solid that the next forward use closes.
void pair_around(const std::vector<Vec3>& pos, const std::vector<Tri>& tri, const Use* uses,
                 std::size_t n, PoolList<std::int32_t>& pair) {
    const auto lo = static_cast<std::int32_t>(uses[0].key >> 32);
    const auto hi = static_cast<std::int32_t>(uses[0].key & 0xFFFFFFFFu);
    const Vec3 axis = pos[hi] - pos[lo];
    const double len = length(axis);
    struct Around {
        double angle;
        bool forward;
        std::int32_t halfedge;
    };
    std::vector<Around> around(n);
    const Vec3 a = len > 0 ? axis * (1 / len) : Vec3{1, 0, 0};
    const Vec3 helper = std::abs(a.x) <= std::abs(a.y) && std::abs(a.x) <= std::abs(a.z)
                            ? Vec3{1, 0, 0}
                        : std::abs(a.y) <= std::abs(a.z) ? Vec3{0, 1, 0}
                                                         : Vec3{0, 0, 1};
    Vec3 e1 = cross(a, helper);
    e1 = e1 * (1 / length(e1));
    const Vec3 e2 = cross(a, e1);
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t h = uses[k].halfedge;
        const Vec3 w = pos[tri[h / 3][(h % 3 + 2) % 3]] - pos[lo];
        around[k] = {std::atan2(dot(w, e2), dot(w, e1)), uses[k].backward == 0, h};
    }
    std::sort(around.begin(), around.end(), [](const Around& x, const Around& y) {
        if (x.angle != y.angle) return x.angle < y.angle;
        if (x.forward != y.forward) return x.forward;  // coincident faces: keep them apart
        return x.halfedge < y.halfedge;
    });
    // Start after the lowest prefix sum so that every forward use finds an open wedge.
    int sum = 0, lowest = 0;
    std::size_t start = 0;
    for (std::size_t k = 0; k < n; ++k) {
        sum += around[k].forward ? -1 : 1;
        if (sum < lowest) {
            lowest = sum;
            start = k + 1;
        }
    }
    std::vector<std::int32_t> open;
    for (std::size_t i = 0; i < n; ++i) {
        const Around& x = around[(start + i) % n];
        if (!x.forward) {
            open.push_back(x.halfedge);
        } else {
            const std::int32_t b = open.back();
            open.pop_back();
            pair[b] = x.halfedge;
            pair[x.halfedge] = b;
        }
    }
}

// Removes pairs of triangles on the same three vertices with opposite windings: a sheet of
// zero thickness that coincident faces leave. Their edges cancel, so the uses stay balanced.
// A triangle that shares all three vertices with another has its corners on fresh ones (an
// uncut triangle whose corners the merging joined with others is beside a cut one). False
// when cancelled (the soup is then unchanged).
bool cancel_opposites(SoupTriangles& soup, const Cancel& cancel) {
    std::vector<Tri>& tris = soup.tri;
    struct Key {
        std::array<std::int32_t, 3> sorted;
        bool odd;  // winding relative to the sorted order
        std::int32_t index;
        using OrderIsTotal [[maybe_unused]] = std::true_type;  // by index: all different
        bool operator<(const Key& y) const {
            // Element by element: comparing the arrays as a whole costs a library call.
            for (int i = 0; i < 3; ++i)
                if (sorted[i] != y.sorted[i]) return sorted[i] < y.sorted[i];
            if (odd != y.odd) return odd < y.odd;
            return index < y.index;
        }
    };
    // The passes run on the pool in fixed blocks; the keys are listed in triangle order.
    const std::size_t nt = tris.size();
    std::vector<std::int32_t> block_top(pass_blocks(nt), -1);
    if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::int32_t most = -1;
            for (std::size_t k = b; k < e; ++k)
                most = std::max({most, tris[k][0], tris[k][1], tris[k][2]});
            block_top[b / kPassBlock] = most;
        }))
        return false;
    const std::int32_t top =
        block_top.empty() ? -1 : *std::max_element(block_top.begin(), block_top.end());
    PoolList<char> near_fresh;
    if (!pooled_resize(near_fresh, static_cast<std::size_t>(top + 1), cancel, 0)) return false;
    // Many triangles mark one vertex, all with the same value.
    if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k)
                if (soup.fresh[k])
                    for (const std::int32_t v : tris[k])
                        std::atomic_ref<char>(near_fresh[v]).store(1, std::memory_order_relaxed);
        }))
        return false;
    auto keyed = [&](std::size_t k) {
        const Tri& t = tris[k];
        return soup.fresh[k] || (near_fresh[t[0]] && near_fresh[t[1]] && near_fresh[t[2]]);
    };
    const auto start = block_starts(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
        std::size_t n = 0;
        for (std::size_t k = b; k < e; ++k) n += keyed(k);
        return n;
    });
    if (!start) return false;
    PoolList<Key> keys;
    resize_unwritten(keys, start->back());
    if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t at = (*start)[b / kPassBlock];
            for (std::size_t k = b; k < e; ++k) {
                if (!keyed(k)) continue;
                // Rotate the smallest vertex first; the order of the other two gives the
                // winding.
                const Tri& t = tris[k];
                const int m = t[0] < t[1] ? (t[0] < t[2] ? 0 : 2) : (t[1] < t[2] ? 1 : 2);
                const std::int32_t b1 = t[(m + 1) % 3], c = t[(m + 2) % 3];
                keys[at++] = {
                    {t[m], std::min(b1, c), std::max(b1, c)}, b1 > c, static_cast<std::int32_t>(k)};
            }
        }))
        return false;
    // The keys are all different (by index), so every sort puts them in the same order. A cut
    // keys a few thousand triangles of a large mesh: sorted in pieces and merged, they take a
    // fraction of the counting sort, whose passes go over every vertex and are on one thread
    // below 32k keys.
    const auto nv = static_cast<std::size_t>(top + 1);
    if (keys.size() <= std::size_t{1} << 15) {
        if (!sort_on_pool(keys, cancel)) return false;
    } else {
        PoolList<Key> sorted;
        if (!sort_by_vertex(
                keys.size(), nv, [&](std::size_t k) { return keys[k]; },
                [](const Key& k) { return static_cast<std::size_t>(k.sorted[0]); }, sorted, cancel))
            return false;
        keys = std::move(sorted);
    }
    PoolList<char> drop;
    if (!pooled_resize(drop, tris.size(), cancel, 0)) return false;
    // Each block pairs the groups of equal corners that start in it; a group's triangles are
    // its own, so the blocks mark disjoint entries.
    auto same = [](const Key& x, const Key& y) {
        return x.sorted[0] == y.sorted[0] && x.sorted[1] == y.sorted[1] &&
               x.sorted[2] == y.sorted[2];
    };
    const std::size_t nk = keys.size();
    std::vector<char> block_any(pass_blocks(nk), 0);
    if (!parallel_blocks(nk, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t g = b;
            while (g > 0 && g < e && same(keys[g - 1], keys[g])) ++g;
            while (g < e) {
                std::size_t end = g + 1, mid = g;
                while (end < nk && same(keys[end], keys[g])) ++end;
                while (mid < end && !keys[mid].odd) ++mid;
                const std::size_t pairs = std::min(mid - g, end - mid);
                for (std::size_t k = 0; k < pairs; ++k)
                    drop[keys[g + k].index] = drop[keys[mid + k].index] = 1;
                if (pairs > 0) block_any[b / kPassBlock] = 1;
                g = end;
            }
        }))
        return false;
    if (std::find(block_any.begin(), block_any.end(), 1) == block_any.end()) return true;
    SoupTriangles kept;
    if (!keep_in_order(
            nullptr, soup, [&](std::size_t k) { return !drop[k]; }, kept, cancel))
        return false;
    soup = std::move(kept);
    return true;
}

// Where coincident faces fold over one another, one fan can reach the same neighbour through
// two different edges. Each such repeated edge but the first is split at its midpoint, which
// keeps the surface and its shape and makes every edge a distinct pair of vertices.
void split_repeated_edges(MeshData& m, PoolList<std::int32_t>& pair,
                          std::vector<std::int32_t>& origin, std::vector<char>& fresh) {
    for (int pass = 0;; ++pass) {
        std::vector<std::pair<std::uint64_t, std::int32_t>> directed(3 * m.tri.size());
        for (std::size_t h = 0; h < directed.size(); ++h) {
            const Tri& t = m.tri[h / 3];
            directed[h] = {
                (std::uint64_t(std::uint32_t(t[h % 3])) << 32) | std::uint32_t(t[(h % 3 + 1) % 3]),
                static_cast<std::int32_t>(h)};
        }
        std::sort(directed.begin(), directed.end());
        std::vector<char> touched(m.tri.size(), 0);
        bool repeated = false, split = false;
        for (std::size_t k = 1; k < directed.size(); ++k) {
            if (directed[k].first != directed[k - 1].first) continue;
            repeated = true;
            const std::int32_t h = directed[k].second, o = pair[h];
            if (touched[h / 3] || touched[o / 3]) continue;
            touched[h / 3] = touched[o / 3] = 1;
            split = true;
            const auto mid = static_cast<std::int32_t>(m.pos.size());
            const Tri a = m.tri[h / 3], b = m.tri[o / 3];
            const int i = h % 3, j = o % 3;
            m.pos.push_back((m.pos[a[i]] + m.pos[a[(i + 1) % 3]]) * 0.5);
            // a = (u, v, c) -> (u, mid, c) + (mid, v, c); b = (v, u, d) -> (v, mid, d) + (mid, u,
            // d).
            Tri a1 = a, a2 = a, b1 = b, b2 = b;
            a1[(i + 1) % 3] = mid;
            a2[i] = mid;
            b1[(j + 1) % 3] = mid;
            b2[j] = mid;
            m.tri[h / 3] = a1;
            m.tri[o / 3] = b1;
            m.tri.push_back(a2);
            m.tri_source.push_back(m.tri_source[h / 3]);
            origin.push_back(origin[h / 3]);
            m.tri.push_back(b2);
            m.tri_source.push_back(m.tri_source[o / 3]);
            origin.push_back(origin[o / 3]);
            fresh[h / 3] = fresh[o / 3] = 1;
            fresh.push_back(1);
            fresh.push_back(1);
            touched.resize(m.tri.size(), 1);  // new triangles wait for the next pass
            // The new halfedges' partners, for later passes: a1's (mid -> c) pairs a2's (c ->
            // mid)...
            const auto ta2 = static_cast<std::int32_t>(m.tri.size() - 2), tb2 = ta2 + 1;
            pair.resize(3 * m.tri.size(), 0);
            const std::int32_t a_mid_c = h / 3 * 3 + (i + 1) % 3, a2_c_mid = 3 * ta2 + (i + 2) % 3;
            const std::int32_t b_mid_d = o / 3 * 3 + (j + 1) % 3, b2_d_mid = 3 * tb2 + (j + 2) % 3;
            const std::int32_t a2_v_c = 3 * ta2 + (i + 1) % 3,
                               a_v_c_old = pair[h / 3 * 3 + (i + 1) % 3];
            const std::int32_t b2_u_d = 3 * tb2 + (j + 1) % 3,
                               b_u_d_old = pair[o / 3 * 3 + (j + 1) % 3];
            // a2 keeps a's old edge v -> c, b2 keeps b's old edge u -> d.
            pair[a2_v_c] = a_v_c_old;
            pair[a_v_c_old] = a2_v_c;
            pair[b2_u_d] = b_u_d_old;
            pair[b_u_d_old] = b2_u_d;
            pair[a_mid_c] = a2_c_mid;
            pair[a2_c_mid] = a_mid_c;
            pair[b_mid_d] = b2_d_mid;
            pair[b2_d_mid] = b_mid_d;
            // u -> mid (a1) with mid -> u (b2), mid -> v (a2) with v -> mid (b1).
            pair[h] = 3 * tb2 + j;
            pair[3 * tb2 + j] = h;
            pair[3 * ta2 + i] = o;
            pair[o] = 3 * ta2 + i;
        }
        if (!repeated || !split || pass > 64) return;
    }
}

// Extra vertex properties of every corner, from the input triangle the result triangle lies
// in: its own corners' rows where the corner is one of them, barycentric blends elsewhere. A
// mesh with fewer properties contributes zeros for the missing ones. Each triangle writes its
// own rows, on the pool; the two lists grow side by side first. False when cancelled.
bool interpolate_properties(MeshData& m, const std::vector<std::int32_t>& origin, const MeshData& p,
                            const MeshData& q, const Cancel& cancel) {
    m.num_prop = std::max(p.num_prop, q.num_prop);
    const std::size_t extra = m.extra();
    const std::size_t nt = m.tri.size();
    m.prop.clear();
    m.prop.reserve(3 * nt * extra);
    m.tri_prop.reserve(nt);
    bool grown = false, rows = false;
    parallel_invoke(
        nt, [&] { grown = cancellable_resize(m.prop, 3 * nt * extra, cancel); },
        [&] { rows = cancellable_resize(m.tri_prop, nt, cancel); });
    if (!grown || !rows) return false;
    const auto np = static_cast<std::int32_t>(p.tri.size());
    return parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            const bool from_p = origin[t] < np;
            const MeshData& src = from_p ? p : q;
            const std::int32_t f = from_p ? origin[t] : origin[t] - np;
            const Tri& corners = src.tri[f];
            const Vec3 a = src.pos[corners[0]], b = src.pos[corners[1]], c = src.pos[corners[2]];
            const Vec3 n = cross(b - a, c - a);
            const double nn = dot(n, n);
            for (int i = 0; i < 3; ++i) {
                const auto row = static_cast<std::int32_t>(3 * t + i);
                m.tri_prop[t][i] = row;
                if (src.num_prop <= 3) continue;
                const Vec3 x = m.pos[m.tri[t][i]];
                double w[3] = {0, 0, 0};
                int exact = -1;
                for (int k = 0; k < 3; ++k)
                    if (src.pos[corners[k]] == x) exact = k;
                if (exact >= 0) {
                    w[exact] = 1;
                } else if (nn > 0) {
                    w[0] = std::max(0.0, dot(cross(b - x, c - x), n) / nn);
                    w[1] = std::max(0.0, dot(cross(c - x, a - x), n) / nn);
                    w[2] = std::max(0.0, dot(cross(a - x, b - x), n) / nn);
                    const double sum = w[0] + w[1] + w[2];
                    for (double& v : w) v = sum > 0 ? v / sum : 1.0 / 3;
                } else {
                    w[0] = 1;
                }
                double* out = &m.prop[static_cast<std::size_t>(row) * extra];
                for (int k = 0; k < 3; ++k) {
                    const double* in =
                        &src.prop[static_cast<std::size_t>(src.tri_prop[f][k]) * src.extra()];
                    for (std::size_t e = 0; e < src.extra(); ++e) out[e] += w[k] * in[e];
                }
            }
        }
    });
}

// Each step below answers what it made, or Status::Cancelled once the context is cancelled,
// or the fault of the result. Fills look at the context as they go (a fill of a million corners
// is tens of milliseconds of first touches), and vectors filled in such a pass are reserved:
// one growth would copy and touch megabytes in a single step. Buffers go as soon as they are
// done with: the next ones are then cut from memory already paged in rather than from fresh
// pages, each a fault of some 15 µs on these machines.

// The vertices in use, numbered in index order (each block's place counted first), and the
// triangles renumbered to them, on the pool. Most of the soup's vertices are in use: the list
// grows to all of them on a task of its own while they are counted (a std::vector's growth
// clears it on one thread), and then drops the rest.
std::expected<std::vector<Vec3>, Status> used_vertices(const std::vector<Vec3>& soup_pos,
                                                       std::vector<Tri>& tris, const Cancel& cancel) {
    const std::size_t nv = soup_pos.size();
    std::vector<Vec3> pos;
    pos.reserve(nv);  // from this thread's heap
    PoolList<std::int32_t> index;
    if (!pooled_resize(index, nv, cancel, -1)) return std::unexpected(Status::Cancelled);
    std::optional<std::vector<std::size_t>> used;
    bool grown = false;
    parallel_invoke(
        nv, [&] { grown = cancellable_resize(pos, nv, cancel); },
        [&] {
            // Many corners mark one vertex, all with the same value.
            if (!parallel_blocks(tris.size(), kPassBlock, cancel,
                                 [&](std::size_t b, std::size_t e) {
                                     for (std::size_t k = b; k < e; ++k)
                                         for (std::int32_t v : tris[k])
                                             std::atomic_ref<std::int32_t>(index[v]).store(
                                                 0, std::memory_order_relaxed);
                                 }))
                return;
            used = block_starts(nv, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                return static_cast<std::size_t>(
                    std::count(index.begin() + b, index.begin() + e, 0));
            });
        });
    if (!grown || !used) return std::unexpected(Status::Cancelled);
    pos.resize(used->back());
    if (!parallel_blocks(nv, kPassBlock, cancel,
                         [&](std::size_t b, std::size_t e) {
                             std::size_t at = (*used)[b / kPassBlock];
                             for (std::size_t v = b; v < e; ++v)
                                 if (index[v] == 0) {
                                     index[v] = static_cast<std::int32_t>(at);
                                     pos[at++] = soup_pos[v];
                                 }
                         }) ||
        !parallel_blocks(tris.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k)
                for (std::int32_t& v : tris[k]) v = index[v];
        }))
        return std::unexpected(Status::Cancelled);
    return pos;
}

// The opposite use of every half-edge, and whether some edge is used more than twice.
struct EdgePairs {
    PoolList<std::int32_t> pair;
    bool shared_edges = false;
};

// Pairs the uses of every edge: NotManifold when an edge's uses do not go as often one way as
// the other. The sorted uses are left in `uses` for the caller to free.
std::expected<EdgePairs, Status> pair_edges(const std::vector<Vec3>& pos,
                                            const std::vector<Tri>& tris, PoolList<Use>& uses,
                                            const Cancel& cancel) {
    const std::size_t nh = 3 * tris.size();
    if (!sort_by_vertex(
            nh, pos.size(),
            [&](std::size_t h) {
                const Tri& t = tris[h / 3];
                const std::size_t i = h % 3;
                return EdgeUse::of(t[i], t[(i + 1) % 3], static_cast<std::int32_t>(h));
            },
            [](const Use& u) { return static_cast<std::size_t>(u.key >> 32); }, uses, cancel))
        return std::unexpected(Status::Cancelled);
    EdgePairs out;
    if (!pooled_resize(out.pair, nh, cancel, -1)) return std::unexpected(Status::Cancelled);
    // Each block pairs the edges whose uses start in it: an edge's uses are its own, so the
    // blocks write disjoint entries.
    std::atomic<bool> unbalanced{false}, shared{false};
    if (!parallel_blocks(nh, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t g = b;
            while (g > 0 && g < e && uses[g - 1].key == uses[g].key) ++g;
            while (g < e) {
                std::size_t end = g, mid = g;
                while (end < nh && uses[end].key == uses[g].key) ++end;
                while (mid < end && uses[mid].backward == 0) ++mid;
                if (mid - g != end - mid) {
                    unbalanced.store(true, std::memory_order_relaxed);
                } else if (end - g == 2) {
                    out.pair[uses[g].halfedge] = uses[g + 1].halfedge;
                    out.pair[uses[g + 1].halfedge] = uses[g].halfedge;
                } else {
                    pair_around(pos, tris, &uses[g], end - g, out.pair);
                    shared.store(true, std::memory_order_relaxed);
                }
                g = end;
            }
        }))
        return std::unexpected(Status::Cancelled);
    if (unbalanced.load()) return std::unexpected(Status::NotManifold);
    out.shared_edges = shared.load();
    if (cancel()) return std::unexpected(Status::Cancelled);
    return out;
}

// One vertex per fan of corners joined through paired edges, numbered in the order of the
// fans' first corners (the roots of their sets), into `mesh`'s positions and triangles;
// answers which of its vertices are contacts. `spent`, the pairing's uses, is freed on the way.
std::expected<std::vector<char>, Status> fan_vertices(const std::vector<Vec3>& pos,
                                                      const std::vector<Tri>& tris,
                                                      const PoolList<std::int32_t>& pair,
                                                      PoolList<Use> spent, MeshData& mesh,
                                                      const Cancel& cancel) {
    const std::size_t nh = 3 * tris.size();
    const auto cancelled = std::unexpected(Status::Cancelled);
    // The mesh's lists are std::vectors, whose growth clears them on one thread, and the uses
    // are tens of megabytes whose unmapping is a millisecond: all of that is one task beside
    // the passes that find the fans. Every point in use has a fan at least, so the vertices
    // start as many as the points and grow below in the rare case of more. Reserved here, so
    // that the memory comes from this thread's heap.
    std::vector<char> contact;
    mesh.tri.reserve(tris.size());
    mesh.pos.reserve(pos.size());
    contact.reserve(pos.size());
    bool grown = false;
    auto grow = [&] {
        PoolList<Use>().swap(spent);  // `= {}` would keep the memory
        grown = cancellable_resize(mesh.tri, tris.size(), cancel) &&
                cancellable_resize(mesh.pos, pos.size(), cancel) &&
                cancellable_resize(contact, pos.size(), cancel);
    };
    // The passes' own lists are made here too: made on a pool thread, they would come from
    // that thread's heap.
    std::optional<ConcurrentDisjointSets> sets(std::in_place, nh, cancel);
    PoolList<std::int32_t> fan_vert;  // every entry written by the pass
    resize_unwritten(fan_vert, nh);
    PoolList<std::int32_t> fans_at;
    if (!pooled_resize(fans_at, pos.size(), cancel, 0)) return cancelled;
    std::optional<std::vector<std::size_t>> fan_start;
    auto root = [&](std::size_t c) { return fan_vert[c] == static_cast<std::int32_t>(c); };
    auto point = [&](std::size_t c) { return tris[c / 3][c % 3]; };
    auto find_fans = [&] {
        ConcurrentDisjointSets& fans = *sets;
        if (!parallel_blocks(nh, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t h = b; h < e; ++h) {
                    const std::int32_t o = pair[h];
                    fans.unite(static_cast<std::int32_t>(h), 3 * (o / 3) + (o % 3 + 1) % 3);
                }
            }))
            return;
        // A point where surfaces touch becomes one vertex per fan: all of them are contacts,
        // which the tidy keeps, so that a later Boolean finds the point on every surface
        // through it. Numbered in corner order, each block's place counted first; on the
        // pool. One pass finds every corner's root, counts the fans at each point and counts
        // each block's roots: three short passes would each wait for the pool to wake.
        fan_start = block_starts(nh, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t n = 0;
            for (std::size_t c = b; c < e; ++c) {
                fan_vert[c] = fans.find(static_cast<std::int32_t>(c));
                if (!root(c)) continue;
                ++n;
                std::atomic_ref<std::int32_t>(fans_at[point(c)])
                    .fetch_add(1, std::memory_order_relaxed);
            }
            return n;
        });
    };
    parallel_invoke(nh, grow, find_fans);
    if (!grown || !fan_start || !cancellable_resize(mesh.pos, fan_start->back(), cancel) ||
        !cancellable_resize(contact, fan_start->back(), cancel) ||
        !parallel_blocks(nh, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t at = (*fan_start)[b / kPassBlock];
            for (std::size_t c = b; c < e; ++c) {
                if (!root(c)) continue;
                const std::int32_t p = point(c);
                fan_vert[c] = static_cast<std::int32_t>(at);
                mesh.pos[at] = pos[p];
                contact[at++] = fans_at[p] > 1;
            }
        }))
        return cancelled;
    // Roots come first in their sets, so each corner's root now holds its fan's vertex.
    ConcurrentDisjointSets& fans = *sets;
    if (!parallel_blocks(nh, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t c = b; c < e; ++c) {
                const std::int32_t root = fans.find(static_cast<std::int32_t>(c));
                mesh.tri[c / 3][c % 3] = fan_vert[root];
            }
        }))
        return cancelled;
    return contact;
}

// The rest of finish_soup, on one set of triangles whose opposite pairs have gone: the
// vertices in use, the edges paired, one vertex per fan, then the tidy.
std::shared_ptr<MeshData> close_up(const std::vector<Vec3>& soup_pos, SoupTriangles soup,
                                   const MeshData& p, const MeshData& q, double tolerance,
                                   Status& fault, const Cancel& cancel, bool& cancelled) {
    fault = Status::NoError;
    cancelled = false;
    std::vector<Tri>& tris = soup.tri;
    if (tris.empty()) return nullptr;
    auto halt = [&](Status why) -> std::shared_ptr<MeshData> {
        if (why == Status::Cancelled)
            cancelled = true;
        else
            fault = why;
        return nullptr;
    };
    auto pos = used_vertices(soup_pos, tris, cancel);
    if (!pos) return halt(pos.error());
    if (!fits(static_cast<std::int64_t>(tris.size()), static_cast<std::int64_t>(pos->size())))
        return halt(Status::ResultTooLarge);
    PoolList<Use> uses;
    auto pairs = pair_edges(*pos, tris, uses, cancel);
    if (!pairs) return halt(pairs.error());
    auto mesh = std::make_shared<MeshData>();
    auto contact = fan_vertices(*pos, tris, pairs->pair, std::move(uses), *mesh, cancel);
    if (!contact) return halt(contact.error());
    *pos = {};
    tris = {};
    mesh->tri_source = std::move(soup.source);
    // With every vertex pair used once each way, fans cannot repeat an edge.
    if (pairs->shared_edges) split_repeated_edges(*mesh, pairs->pair, soup.origin, soup.fresh);
    // Serial passes over every triangle look at the context: a pass over a million triangles
    // takes some 10 ms.
    if (cancel()) return halt(Status::Cancelled);
    contact->resize(mesh->pos.size(), 0);
    if (!tidy_result(*mesh, pairs->pair, soup.origin, soup.fresh, *contact, tolerance, cancel))
        return halt(Status::Cancelled);
    if (mesh->tri.empty()) return nullptr;
    // The next Boolean reads the edges from it where it finds each vertex pair used once each
    // way, as the tidy leaves them.
    mesh->pairing.keep(std::move(pairs->pair));
    if (cancel()) return halt(Status::Cancelled);
    if ((p.num_prop > 3 || q.num_prop > 3) &&
        !interpolate_properties(*mesh, soup.origin, p, q, cancel))
        return halt(Status::Cancelled);
    mesh->update_bbox();
    return mesh;
}

}  // namespace

std::shared_ptr<MeshData> finish_soup(TriangleSoup& soup, const MeshData& p, const MeshData& q,
                                      double tolerance, Status& fault, const Cancel& cancel,
                                      bool& cancelled) {
    const SoupTriangles& in = soup.tris;
    SoupTriangles all;
    if (!keep_in_order(
            &soup.tris, in,
            [&](std::size_t k) {
                const Tri t = in.tri[k];
                return t[0] != t[1] && t[1] != t[2] && t[0] != t[2];
            },
            all, cancel)) {
        cancelled = true;
        return nullptr;
    }
    SoupTriangles unflat;
    if (!cancel_opposites(all, cancel) ||
        !cut_coplanar_overlaps(soup.pos, all, static_cast<std::int32_t>(p.tri.size()), tolerance,
                               cancel)) {
        cancelled = true;
        return nullptr;
    }
    if (drop_flat_triangles(soup.pos, all, unflat, tolerance, cancel)) {
        if (!cancel_opposites(unflat, cancel)) {
            cancelled = true;
            return nullptr;
        }
        std::shared_ptr<MeshData> mesh =
            close_up(soup.pos, std::move(unflat), p, q, tolerance, fault, cancel, cancelled);
        // Corners of flat triangles that are distinct vertices on one spot (input vertices
        // that coincide) can leave the split edges unbalanced: then the triangles are paired
        // as they came.
        if (fault != Status::NotManifold || cancelled) return mesh;
    }
    if (cancel()) {
        cancelled = true;
        return nullptr;
    }
    return close_up(soup.pos, std::move(all), p, q, tolerance, fault, cancel, cancelled);
}

}  // namespace tl::solid::detail
