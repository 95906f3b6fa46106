#include "boolean_topology.hpp"

#include "boolean_collider.hpp"
#include "predicates.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace tl::solid::detail {

namespace {

// The outgoing halfedges of every vertex into `top`, and the incoming ones into `in` when
// given, each in halfedge order. False when cancelled.
bool list_halfedges(const MeshData& m, Topology& top, PoolList<std::int32_t>* in,
                    const Cancel& cancel) {
    const std::size_t nv = m.pos.size(), nt = m.tri.size(), nh = 3 * nt;
    // The passes run on the pool in a few fixed runs of triangles, each listing its halfedges
    // in order, so every list comes out in halfedge order on any number of threads. Each run
    // counts its corners per vertex; a triangle's heads are its tails turned round, so the one
    // count places both the outgoing and the incoming halfedges. A run looks at the context
    // every 64k triangles, as one long pass would. Each triangle is several scattered writes:
    // runs from a few thousand triangles, so that the meshes a batch union passes from one
    // Boolean to the next (tens of thousands of triangles) are built on the pool.
    const FixedRuns fixed(nt, 2048);
    const std::size_t runs = fixed.count;
    // corners[r * nv + v]: how many corners run r has at v, then where its first goes. Fills
    // of a halfedge list are megabytes of fresh memory at an apex: on the pool.
    PoolList<std::int32_t> corners;
    if (!pooled_resize(corners, runs * nv, cancel, 0) ||
        !fixed.each(cancel,
                    [&](std::size_t r, std::size_t k) {
                        std::int32_t* mine = &corners[r * nv];
                        for (int i = 0; i < 3; ++i) ++mine[m.tri[k][i]];
                    }) ||
        !place_run_counts(corners, runs, nv, top.vert_start, cancel))
        return false;
    // Both lists are a permutation of the halfedges: every entry is written below.
    resize_unwritten(top.vert_out, nh);
    if (!in)
        return fixed.each(cancel, [&](std::size_t r, std::size_t k) {
            std::int32_t* out = &corners[r * nv];
            const Tri& t = m.tri[k];
            for (int i = 0; i < 3; ++i)
                top.vert_out[out[t[i]]++] = static_cast<std::int32_t>(3 * k + i);
        });
    resize_unwritten(*in, nh);
    PoolList<std::int32_t> in_fill;
    resize_unwritten(in_fill, corners.size());
    return parallel_blocks(corners.size(), kPassBlock, cancel,
                           [&](std::size_t b, std::size_t e) {
                               std::copy(corners.begin() + b, corners.begin() + e,
                                         in_fill.begin() + b);
                           }) &&
           fixed.each(cancel, [&](std::size_t r, std::size_t k) {
               std::int32_t* out = &corners[r * nv];
               std::int32_t* in_at = &in_fill[r * nv];
               const Tri& t = m.tri[k];
               for (int i = 0; i < 3; ++i) {
                   const auto h = static_cast<std::int32_t>(3 * k + i);
                   top.vert_out[out[t[i]]++] = h;
                   (*in)[in_at[t[(i + 1) % 3]]++] = h;
               }
           });
}

// Numbers the edges by their forward halfedge (lower vertex to higher), in halfedge order, into
// `top.halfedge_edge`, whose backward entries are left for the caller to write; sizes the edge
// lists, which the caller fills. False when cancelled.
bool number_edges(const MeshData& m, Topology& top, const Cancel& cancel) {
    const std::size_t nt = m.tri.size();
    resize_unwritten(top.halfedge_edge, 3 * nt);
    // Each block counts its own, then numbers them from its place.
    const auto start = block_starts(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
        std::size_t n = 0;
        for (std::size_t k = b; k < e; ++k) {
            const Tri& t = m.tri[k];
            n += (t[0] < t[1]) + (t[1] < t[2]) + (t[2] < t[0]);
        }
        return n;
    });
    if (!start || !parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            auto id = static_cast<std::int32_t>((*start)[b / kPassBlock]);
            for (std::size_t k = b; k < e; ++k) {
                const Tri& t = m.tri[k];
                for (int i = 0; i < 3; ++i)
                    if (t[i] < t[(i + 1) % 3]) top.halfedge_edge[3 * k + i] = id++;
            }
        }))
        return false;
    resize_unwritten(top.edge_verts, start->back());
    resize_unwritten(top.edge_tris, start->back());
    return true;
}

std::int32_t head(const MeshData& m, std::int32_t h) {
    return m.tri[h / 3][h % 3 == 2 ? 0 : h % 3 + 1];
}
std::int32_t tail(const MeshData& m, std::int32_t h) {
    return m.tri[h / 3][h % 3];
}

// The twins found by searching the uses of each vertex pair.
std::optional<Topology> search_twins(const MeshData& m, const Cancel& cancel, bool& cancelled) {
    const std::size_t nh = 3 * m.tri.size();
    Topology top;
    // Incoming halfedges of every vertex, also in halfedge order: the uses of a vertex pair can
    // then be found at whichever end has fewer, so an apex of valence k costs O(k), not O(k²).
    PoolList<std::int32_t> in_list;
    if (!list_halfedges(m, top, &in_list, cancel) || !number_edges(m, top, cancel)) {
        cancelled = true;
        return std::nullopt;
    }
    const std::vector<std::int32_t>& in_start = top.vert_start;
    // Every edge has one backward halfedge per forward one (the k-th use pairs with the k-th),
    // so the blocks write distinct entries.
    std::atomic<bool> broken{false};
    if (!parallel_blocks(nh, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t h = b; h < e; ++h) {
                const auto hh = static_cast<std::int32_t>(h);
                const std::int32_t u = tail(m, hh), v = head(m, hh);
                // A triangle that repeats a vertex has no edge there.
                if (u == v) {
                    broken.store(true, std::memory_order_relaxed);
                    continue;
                }
                if (u < v) {
                    const std::int32_t id = top.halfedge_edge[h];
                    top.edge_verts[id] = {u, v};
                    top.edge_tris[id][0] = hh / 3;
                    continue;
                }
                // The twin runs v -> u and is the forward halfedge of the edge. Where an edge is
                // used more than twice, the k-th use u -> v pairs with the k-th use v -> u.
                // Both kinds of use are listed at u (out to v, in from v) and at v (in from u,
                // out to u): they are counted at the end with fewer.
                const bool at_u = top.vert_start[u + 1] - top.vert_start[u] <=
                                  top.vert_start[v + 1] - top.vert_start[v];
                const std::int32_t w = at_u ? u : v, other = at_u ? v : u;
                std::int32_t rank = 0, forward = 0, backward = 0, twin = -1;
                // Uses u -> v: at u the outgoing ones to v, at v the incoming ones from u.
                const std::int32_t* uv_begin =
                    at_u ? &top.vert_out[top.vert_start[w]] : &in_list[in_start[w]];
                const std::int32_t* uv_end =
                    at_u ? uv_begin + (top.vert_start[w + 1] - top.vert_start[w])
                         : uv_begin + (in_start[w + 1] - in_start[w]);
                for (const std::int32_t* k = uv_begin; k != uv_end; ++k) {
                    const std::int32_t end = at_u ? head(m, *k) : tail(m, *k);
                    if (end != other) continue;
                    if (*k < hh) ++rank;
                    ++backward;
                }
                // Uses v -> u: at u the incoming ones from v, at v the outgoing ones to u.
                const std::int32_t* vu_begin =
                    at_u ? &in_list[in_start[w]] : &top.vert_out[top.vert_start[w]];
                const std::int32_t* vu_end =
                    at_u ? vu_begin + (in_start[w + 1] - in_start[w])
                         : vu_begin + (top.vert_start[w + 1] - top.vert_start[w]);
                for (const std::int32_t* k = vu_begin; k != vu_end; ++k) {
                    const std::int32_t end = at_u ? tail(m, *k) : head(m, *k);
                    if (end == other && forward++ == rank) twin = *k;
                }
                if (forward != backward || twin < 0) {
                    broken.store(true, std::memory_order_relaxed);
                    continue;
                }
                const std::int32_t id = top.halfedge_edge[twin];
                top.halfedge_edge[h] = id;
                top.edge_tris[id][1] = hh / 3;
            }
        })) {
        cancelled = true;
        return std::nullopt;
    }
    if (broken.load()) return std::nullopt;
    return top;
}

}  // namespace

std::optional<Topology> topology_from_pairing(const MeshData& m,
                                              const PoolList<std::int32_t>& twin,
                                              const Cancel& cancel, bool& cancelled) {
    cancelled = false;
    const std::size_t nv = m.pos.size(), nh = 3 * m.tri.size();
    if (twin.size() != nh || nh == 0) return std::nullopt;
    Topology top;
    if (!list_halfedges(m, top, nullptr, cancel)) {
        cancelled = true;
        return std::nullopt;
    }
    // The search pairs the k-th use u -> v with the k-th use v -> u. When no vertex has two
    // outgoing halfedges to one neighbour, each vertex pair is used at most once each way; a
    // kept twin that runs back along its halfedge, and whose twin it is in turn, is then the
    // one use the search finds. Both are checked here, so the structure is the search's
    // whatever made the pairing. A vertex of many triangles sorts its neighbours.
    std::atomic<bool> unusable{false};
    if (!parallel_costly_blocks(nv, 1024, cancel, [&](std::size_t b, std::size_t e) {
            std::vector<std::int32_t> heads;
            for (std::size_t v = b; v < e && !unusable.load(std::memory_order_relaxed); ++v) {
                const std::int32_t* first = &top.vert_out[top.vert_start[v]];
                const std::size_t n = top.vert_start[v + 1] - top.vert_start[v];
                heads.resize(n);
                for (std::size_t k = 0; k < n; ++k) heads[k] = head(m, first[k]);
                bool repeated = false;
                if (n <= 16) {
                    for (std::size_t i = 1; i < n && !repeated; ++i)
                        for (std::size_t j = 0; j < i; ++j)
                            repeated = repeated || heads[i] == heads[j];
                } else {
                    std::sort(heads.begin(), heads.end());
                    repeated = std::adjacent_find(heads.begin(), heads.end()) != heads.end();
                }
                if (repeated) unusable.store(true, std::memory_order_relaxed);
            }
        })) {
        cancelled = true;
        return std::nullopt;
    }
    if (unusable.load()) return std::nullopt;
    if (!number_edges(m, top, cancel)) {
        cancelled = true;
        return std::nullopt;
    }
    // Only the forward halfedges are looked at: when each one's twin runs back and has it as
    // its twin, the twins are distinct backward halfedges, and with as many forward halfedges
    // as backward ones (none that repeats a vertex) they are all the backward halfedges. So
    // each writes its edge and its twin's entry, and the blocks write distinct entries.
    if (2 * top.num_edges() != nh) return std::nullopt;
    if (!parallel_blocks(m.tri.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k) {
                const Tri& t = m.tri[k];
                for (int i = 0; i < 3; ++i) {
                    const std::int32_t u = t[i], v = t[i == 2 ? 0 : i + 1];
                    if (u >= v) continue;
                    const auto h = static_cast<std::int32_t>(3 * k + i);
                    const std::int32_t o = twin[h];
                    if (o < 0 || static_cast<std::size_t>(o) >= nh || twin[o] != h ||
                        tail(m, o) != v || head(m, o) != u) {
                        unusable.store(true, std::memory_order_relaxed);
                        continue;
                    }
                    const std::int32_t id = top.halfedge_edge[h];
                    top.edge_verts[id] = {u, v};
                    top.edge_tris[id] = {static_cast<std::int32_t>(k), o / 3};
                    top.halfedge_edge[o] = id;
                }
            }
        })) {
        cancelled = true;
        return std::nullopt;
    }
    if (unusable.load()) return std::nullopt;
    return top;
}

std::optional<Topology> build_topology(const MeshData& m, const Cancel& cancel, bool& cancelled) {
    cancelled = false;
    if (const PoolList<std::int32_t> twin = m.pairing.take(); !twin.empty()) {
        std::optional<Topology> top = topology_from_pairing(m, twin, cancel, cancelled);
        if (top || cancelled) return top;
    }
    return search_twins(m, cancel, cancelled);
}

namespace {

// A vertex grows along its normal, which moves each face round it towards its front only when
// the normal leans into every face. Where a face meets walls that fold back (the wall of a
// notch ending on a face), the angle-weighted normal can lean away from one of them: growing
// there moves that face backwards, into its own solid, and a face it shares with another
// operand then stays on both sides of the union. There the direction is replaced by the one
// that leans furthest into every face round the vertex, the centre of the smallest cap of the
// sphere holding their normals (found among the caps through one, two or three of them);
// if no direction leans into every face, or there are too many planes to search, the
// angle-weighted normal stays.
constexpr std::size_t kMostPlanesSearched = 16;

double worst_lean(const std::vector<Vec3>& normals, Vec3 d) {
    double worst = 2;
    for (const Vec3& n : normals) worst = std::min(worst, dot(n, d));
    return worst;
}

constexpr double kLean = 1e-9;

// The unit normal of the triangle of v's outgoing halfedge k, false for a triangle all but flat,
// whose normal is rounding noise and does not count.
bool fan_normal(const MeshData& m, const Topology& top, std::int32_t k, Vec3& n) {
    const Tri& t = m.tri[top.vert_out[k] / 3];
    const Vec3 a = m.pos[t[1]] - m.pos[t[0]], b = m.pos[t[2]] - m.pos[t[0]],
               c = m.pos[t[2]] - m.pos[t[1]];
    const Vec3 face = cross(a, b);
    const double len = length(face);
    const double longest = std::max({dot(a, a), dot(b, b), dot(c, c)});
    if (!(len > 1e-9 * longest)) return false;
    n = face * (1 / len);
    return true;
}

// The distinct planes round v by their unit normals; nothing when there are more than the
// search is worth (an apex).
std::optional<std::vector<Vec3>> planes_round(const MeshData& m, const Topology& top,
                                              std::int32_t v) {
    std::vector<Vec3> normals;
    Vec3 n;
    for (std::int32_t k = top.vert_start[v]; k < top.vert_start[v + 1]; ++k) {
        if (!fan_normal(m, top, k, n)) continue;
        bool known = false;
        for (const Vec3& o : normals) known = known || dot(n, o) > 1 - 1e-12;
        if (known) continue;
        if (normals.size() == kMostPlanesSearched) return std::nullopt;
        normals.push_back(n);
    }
    return normals;
}

// Hands `consider` the centre of every cap through one, two or three of `planes` (unit
// normals), each once and unnormalised: a normal, the sum of two, and the direction equally far
// from three, on the line through their circumcentre on the normals' side. The order is fixed
// (i < j < k, each set before its supersets), so the first best one found is always the same.
template <class Consider>
void for_each_cap_centre(const std::vector<Vec3>& planes, Consider&& consider) {
    const std::size_t count = planes.size();
    for (std::size_t i = 0; i < count; ++i) {
        consider(planes[i]);
        for (std::size_t j = i + 1; j < count; ++j) {
            consider(planes[i] + planes[j]);
            for (std::size_t k = j + 1; k < count; ++k) {
                const Vec3 c = cross(planes[j] - planes[i], planes[k] - planes[i]);
                consider(dot(c, planes[i]) >= 0 ? c : -c);
            }
        }
    }
}

// Among the centres of the caps through one, two or three of `planes`, the direction that leans
// furthest into every one of `into`; `start` unless one leans further than `start_lean` and
// than kLean.
Vec3 leaning_most(const std::vector<Vec3>& planes, const std::vector<Vec3>& into, Vec3 start,
                  double start_lean) {
    Vec3 best = start;
    double best_lean = start_lean;
    auto consider = [&](Vec3 d) {
        const double len = length(d);
        if (!(len > 0)) return;
        d = d * (1 / len);
        const double lean = worst_lean(into, d);
        if (lean > best_lean) {
            best = d;
            best_lean = lean;
        }
    };
    for_each_cap_centre(planes, consider);
    if (best_lean <= kLean) return start;
    for (double* c : {&best.x, &best.y, &best.z})
        if (std::abs(*c) < 1e-12) *c = 0;
    return best;
}

// `unit`, or the direction leaning furthest into every face round v where `unit` does not;
// `saddle` is set where none does.
Vec3 facing_every_face(const MeshData& m, const Topology& top, std::int32_t v, Vec3 unit,
                       bool& saddle) {
    saddle = false;
    double worst = 2;
    Vec3 n;
    for (std::int32_t k = top.vert_start[v]; k < top.vert_start[v + 1]; ++k)
        if (fan_normal(m, top, k, n)) worst = std::min(worst, dot(n, unit));
    if (worst > kLean) return unit;
    const std::optional<std::vector<Vec3>> planes = planes_round(m, top, v);
    if (!planes) return unit;
    const Vec3 best = leaning_most(*planes, *planes, unit, worst);
    saddle = worst_lean(*planes, best) <= kLean;
    return best;
}

}  // namespace

std::optional<std::vector<Vec3>> vertex_normals(const MeshData& m, const Topology& top,
                                                const Cancel& cancel, const Box* region,
                                                bool inward, std::vector<std::int32_t>* saddles) {
    std::mutex saddles_mutex;
    // A std::vector's growth clears it on one thread: a task of its own, beside the pass that
    // finds the triangles near the region. Reserved here, so that the memory comes from this
    // thread's heap.
    std::vector<Vec3> n;
    n.reserve(m.pos.size());
    PoolList<char> near;  // every entry written by the pass
    if (region) resize_unwritten(near, m.tri.size());
    bool grown = false, found = true;
    parallel_invoke(
        m.pos.size(), [&] { grown = cancellable_resize(n, m.pos.size(), cancel); },
        [&] {
            if (!region) return;
            // Triangles near the region, on the pool; a vertex is wanted when one
            // of its own is.
            found = parallel_blocks(
                m.tri.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                    for (std::size_t k = b; k < e; ++k) {
                        const Tri& t = m.tri[k];
                        const Vec3 a = m.pos[t[0]], p = m.pos[t[1]], c = m.pos[t[2]];
                        const Box box{{std::min({a.x, p.x, c.x}), std::min({a.y, p.y, c.y}),
                                       std::min({a.z, p.z, c.z})},
                                      {std::max({a.x, p.x, c.x}), std::max({a.y, p.y, c.y}),
                                       std::max({a.z, p.z, c.z})}};
                        near[k] = boxes_meet(box, *region);
                    }
                });
        });
    if (!grown || !found) return std::nullopt;
    auto wanted = [&](std::size_t v) {
        if (!region) return true;
        for (std::int32_t k = top.vert_start[v]; k < top.vert_start[v + 1]; ++k)
            if (near[top.vert_out[k] / 3]) return true;
        return false;
    };
    // Each vertex sums its corners in halfedge order, as one pass over the triangles would.
    // An arc cosine per corner: on the pool from a few thousand vertices.
    if (!parallel_costly_blocks(m.pos.size(), 512, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t v = b; v < e; ++v) {
                if (!wanted(v)) {
                    if (inward) n[v] = -n[v];
                    continue;
                }
                Vec3 sum{};
                for (std::int32_t k = top.vert_start[v]; k < top.vert_start[v + 1]; ++k) {
                    const std::int32_t h = top.vert_out[k];
                    const Tri& t = m.tri[h / 3];
                    const int i = h % 3;
                    const Vec3 face = cross(m.pos[t[1]] - m.pos[t[0]], m.pos[t[2]] - m.pos[t[0]]);
                    const double len = length(face);
                    if (!(len > 0)) continue;
                    const Vec3 a = m.pos[t[(i + 1) % 3]] - m.pos[t[i]],
                               c = m.pos[t[(i + 2) % 3]] - m.pos[t[i]];
                    const double la = length(a), lc = length(c);
                    if (!(la > 0) || !(lc > 0)) continue;
                    const double angle = std::acos(std::clamp(dot(a, c) / (la * lc), -1.0, 1.0));
                    sum = sum + face * (1 / len) * angle;
                }
                const double len = length(sum);
                Vec3 unit = len > 0 ? sum * (1 / len) : Vec3{};
                // Components that rounding left where symmetry cancels them are zero, so that
                // ties on them go to the fixed rule the same way for every such vertex.
                for (double* c : {&unit.x, &unit.y, &unit.z})
                    if (std::abs(*c) < 1e-12) *c = 0;
                bool saddle = false;
                const Vec3 normal =
                    facing_every_face(m, top, static_cast<std::int32_t>(v), unit, saddle);
                n[v] = inward ? -normal : normal;
                if (saddle && saddles) {
                    const std::lock_guard lock(saddles_mutex);
                    saddles->push_back(static_cast<std::int32_t>(v));
                }
            }
        }))
        return std::nullopt;
    if (saddles) std::sort(saddles->begin(), saddles->end());
    return n;
}

namespace {

// Whether two triangles of one plane overlap in more than a boundary, decided exactly in the
// projection along the normal's largest axis: they do unless a side of one has all of the
// other on or beyond it.
bool overlap_in_plane(const std::array<Vec3, 3>& s, const std::array<Vec3, 3>& t) {
    const Vec3 n = cross(s[1] - s[0], s[2] - s[0]);
    const int drop = std::abs(n.x) >= std::abs(n.y) && std::abs(n.x) >= std::abs(n.z) ? 0
                     : std::abs(n.y) >= std::abs(n.z)                                 ? 1
                                                                                      : 2;
    auto flat = [&](Vec3 x) {
        return drop == 0 ? Vec2{x.y, x.z} : drop == 1 ? Vec2{x.z, x.x} : Vec2{x.x, x.y};
    };
    std::array<Vec2, 3> a{flat(s[0]), flat(s[1]), flat(s[2])},
        b{flat(t[0]), flat(t[1]), flat(t[2])};
    for (auto* tri : {&a, &b}) {
        const double turn = orient2d((*tri)[0], (*tri)[1], (*tri)[2]);
        if (turn == 0) return false;
        if (turn < 0) std::swap((*tri)[1], (*tri)[2]);
    }
    auto separates = [](const std::array<Vec2, 3>& ring, const std::array<Vec2, 3>& other) {
        for (int i = 0; i < 3; ++i) {
            const Vec2 from = ring[i], to = ring[i == 2 ? 0 : i + 1];
            if (orient2d(from, to, other[0]) <= 0 && orient2d(from, to, other[1]) <= 0 &&
                orient2d(from, to, other[2]) <= 0)
                return true;
        }
        return false;
    };
    return !separates(a, b) && !separates(b, a);
}

// Of the directions that lean into every one of `first`, the one leaning least far away from
// any of `planes`: the normal tipped towards `first` by growing amounts, and the centres of the
// caps through one, two or three of the planes. Nothing when none leans into them all.
// Leaning furthest into `first` alone turned the other faces round a saddle fully backwards,
// and a band beside them then crossed the other solid: (A ∪ B) − A lost a sliver of B.
std::optional<Vec3> leaning_least_away(const std::vector<Vec3>& planes,
                                       const std::vector<Vec3>& first, Vec3 normal) {
    std::optional<Vec3> best;
    double best_rest = -3;
    auto consider = [&](Vec3 d) {
        const double len = length(d);
        if (!(len > 0)) return;
        d = d * (1 / len);
        if (!(worst_lean(first, d) > kLean)) return;
        const double rest = worst_lean(planes, d);
        if (!best || rest > best_rest) {
            best = d;
            best_rest = rest;
        }
    };
    Vec3 towards{0, 0, 0};
    for (const Vec3& n : first) towards = towards + n;
    for (const double t : {1e-4, 1e-3, 1e-2, 0.03, 0.1, 0.3, 1.0, 3.0, 10.0})
        consider(normal + towards * t);
    for_each_cap_centre(planes, consider);
    return best;
}

}  // namespace

void lean_into_shared_planes(const MeshData& p, const Topology& pt, const MeshData& q,
                             const std::vector<std::int32_t>& saddles, bool inward,
                             std::vector<Vec3>& dir, const Cancel& cancel) {
    if (saddles.empty()) return;
    Box around{p.pos[saddles[0]], p.pos[saddles[0]]};
    for (std::int32_t v : saddles) {
        const Vec3 x = p.pos[v];
        around.min = {std::min(around.min.x, x.x), std::min(around.min.y, x.y),
                      std::min(around.min.z, x.z)};
        around.max = {std::max(around.max.x, x.x), std::max(around.max.y, x.y),
                      std::max(around.max.z, x.z)};
    }
    const Collider near_q(q, cancel, &around);
    for (std::size_t i = 0; i < saddles.size(); ++i) {
        if (i % 64 == 0 && cancel()) return;
        const std::int32_t v = saddles[i];
        const Vec3 at = p.pos[v];
        // The normals of v's faces that lie on a Q triangle through v, facing its way.
        std::vector<Vec3> shared;
        near_q.query(box_of(at, at), [&](std::int32_t t) {
            const Tri& qt = q.tri[t];
            const Vec3 a = q.pos[qt[0]], b = q.pos[qt[1]], c = q.pos[qt[2]];
            if (orient3d(a, b, c, at) != 0) return;
            Vec3 n;
            for (std::int32_t k = pt.vert_start[v]; k < pt.vert_start[v + 1]; ++k) {
                const Tri& f = p.tri[pt.vert_out[k] / 3];
                if (orient3d(a, b, c, p.pos[f[0]]) != 0 || orient3d(a, b, c, p.pos[f[1]]) != 0 ||
                    orient3d(a, b, c, p.pos[f[2]]) != 0 || !fan_normal(p, pt, k, n) ||
                    !(dot(n, cross(b - a, c - a)) > 0) ||
                    !overlap_in_plane({p.pos[f[0]], p.pos[f[1]], p.pos[f[2]]}, {a, b, c}))
                    continue;
                bool known = false;
                for (const Vec3& o : shared) known = known || dot(n, o) > 1 - 1e-12;
                if (!known) shared.push_back(n);
            }
        });
        if (shared.empty()) continue;
        const std::optional<std::vector<Vec3>> planes = planes_round(p, pt, v);
        if (!planes) continue;
        const Vec3 unit = inward ? -dir[v] : dir[v];
        if (const std::optional<Vec3> best = leaning_least_away(*planes, shared, unit))
            dir[v] = inward ? -*best : *best;
    }
}

}  // namespace tl::solid::detail
