#include "boolean_intersect.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <optional>

#include "boolean_collider.hpp"
#include "boolean_shadows.hpp"
#include "disjoint_sets.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::solid::detail {

namespace {

// Edges per block of the crossing search: small, because one edge's queries can cost a great
// deal (long edges of coplanar bars meet many triangles) and blocks are spread over the pool
// whatever their number.
constexpr std::size_t kEdgeGrain = 64;

Vec3 plane_normal(Vec3 a, Vec3 b, Vec3 c) {
    return cross(b - a, c - a);
}

constexpr double kRounding = 1e-9;

// A segment a + t (b - a) and a triangle (A, B, C) seen along the triangle's normal n, the
// triangle's sides running anticlockwise.
struct SeenAlong {
    Vec2 p0, d, corner[3];
    SeenAlong(Vec3 a, Vec3 b, Vec3 A, Vec3 B, Vec3 C, Vec3 n) {
        const int k = std::abs(n.x) >= std::abs(n.y) && std::abs(n.x) >= std::abs(n.z) ? 0
                      : std::abs(n.y) >= std::abs(n.z)                                 ? 1
                                                                                       : 2;
        auto pr = [&](Vec3 v) {
            const double c[3] = {v.x, v.y, v.z};
            const int i = (k + 1) % 3, j = (k + 2) % 3;
            const double nk = k == 0 ? n.x : k == 1 ? n.y : n.z;
            return nk >= 0 ? Vec2{c[i], c[j]} : Vec2{c[j], c[i]};
        };
        p0 = pr(a);
        d = pr(b) - p0;
        corner[0] = pr(A);
        corner[1] = pr(B);
        corner[2] = pr(C);
    }

    // The part [lo, hi] of the segment, t in [0, 1], that lies in the triangle (the segment
    // lies in its plane). False when it misses.
    bool clip(double& lo, double& hi) const {
        lo = 0;
        hi = 1;
        for (int i = 0; i < 3; ++i) {
            const Vec2 e0 = corner[i], e = corner[(i + 1) % 3] - e0;
            // side(t) = cross(e, p0 + t d - e0) >= 0 inside.
            const double s0 = cross(e, p0 - e0), ds = cross(e, d);
            if (ds == 0) {
                if (s0 < 0) return false;
                continue;
            }
            const double root = -s0 / ds;
            if (ds > 0)
                lo = std::max(lo, root);
            else
                hi = std::min(hi, root);
        }
        return lo <= hi;
    }

    // Whether the segment's point at t lies outside the triangle by more than a rounding of
    // the segment's or the side's length. Measured across each side, not along the segment: a
    // segment along a side's line, as a radial side edge lies along a fan's diagonal, has a
    // root for that side anywhere along it, and by the parameter its end on the side's corner
    // would lie far outside.
    bool beyond(double t) const {
        const Vec2 at = p0 + d * t;
        const double ld = std::sqrt(d.x * d.x + d.y * d.y);
        for (int i = 0; i < 3; ++i) {
            const Vec2 e0 = corner[i], e = corner[(i + 1) % 3] - e0;
            const double side = cross(e, at - e0), le = std::sqrt(e.x * e.x + e.y * e.y);
            if (side < -kRounding * std::max(ld, le) * le) return true;
        }
        return false;
    }

    // t, or t brought within the triangle where it lies beyond it by more than a rounding.
    double kept_inside(double t) const {
        double lo, hi;
        return beyond(t) && clip(lo, hi) ? std::clamp(t, lo, hi) : t;
    }
};

// Where segment (a, b) passes the plane of (A, B, C), as a parameter in [0, 1]. `ka`, `kb` give
// the first-order heights of a and b over the plane from the perturbation, used when the
// segment lies in the plane.
double crossing_parameter(Vec3 a, Vec3 b, Vec3 A, Vec3 B, Vec3 C, double ka, double kb) {
    const Vec3 n = plane_normal(A, B, C);
    const double ha = dot(n, a - A), hb = dot(n, b - A);
    if ((ha < 0 && hb > 0) || (ha > 0 && hb < 0)) {
        const double t = ha / (ha - hb);
        // A segment within some 1e-6 of the plane's direction (one lying in it but for
        // rounding) passes it anywhere along its length: kept within the triangle, as below.
        const Vec3 d = b - a;
        if ((ha - hb) * (ha - hb) <= 1e-12 * dot(n, n) * dot(d, d))
            return SeenAlong(a, b, A, B, C, n).kept_inside(t);
        return t;
    }
    if (ha != 0 || hb != 0) {
        // An end on the plane, or both ends on one side in floating point, yet the exact
        // decision crosses: where the segment lies in the plane but for rounding (a face turned
        // off the axes on another's), the end nearer the plane may lie far outside the triangle,
        // and a crossing there puts a corner outside the face it cuts, which then folds over
        // itself. That end, brought within the triangle where it lies beyond it by more than
        // a rounding (exact input keeps its crossings on its vertices).
        const double t = ha == 0 ? 0.0 : hb == 0 ? 1.0 : std::abs(ha) <= std::abs(hb) ? 0.0 : 1.0;
        return SeenAlong(a, b, A, B, C, n).kept_inside(t);
    }
    // In the plane: where the perturbed segment passes it, kept within the triangle.
    double t = 0.5;
    if ((ka < 0 && kb > 0) || (ka > 0 && kb < 0)) t = ka / (ka - kb);
    double lo, hi;
    if (SeenAlong(a, b, A, B, C, n).clip(lo, hi)) t = std::clamp(t, lo, hi);
    return t;
}

Vec3 at(Vec3 a, Vec3 b, double t) {
    if (t == 0) return a;
    if (t == 1) return b;
    return a + (b - a) * t;
}

// The crossing's position on its edge (a, b) through the triangle of `other`; ka and kb give
// the first-order heights of a and b over the triangle's plane (from its normal and the point).
template <class Ka, class Kb>
void place(Crossing& c, Vec3 a, Vec3 b, const MeshData& other, Ka&& ka, Kb&& kb) {
    const Tri& t = other.tri[c.tri];
    const Vec3 A = other.pos[t[0]], B = other.pos[t[1]], C = other.pos[t[2]];
    const Vec3 n = plane_normal(A, B, C);
    c.t = crossing_parameter(a, b, A, B, C, ka(n, a), kb(n, b));
    c.pos = at(a, b, c.t);
    // On a plane square to an axis the crossing takes the plane's coordinate exactly: rounded
    // off it, a face made of such points is no longer flat, two triangulations of it enclose
    // slivers of volume, and the exact decisions rightly keep both sides of a shared face.
    if (A.x == B.x && B.x == C.x) c.pos.x = A.x;
    if (A.y == B.y && B.y == C.y) c.pos.y = A.y;
    if (A.z == B.z && B.z == C.z) c.pos.z = A.z;
}

// Where edge (u, v) of one operand lies in the plane of triangle t of the other within the
// tolerance, without crossing it (`crosses` false), the edge's faces and t are marked near.
// Marks are only ever set, so racing stores agree. Crossing it or not, a corner of t inside the
// edge within the tolerance is listed in `touches` as a point of the edge: two bodies turned off
// the axes that touch along part of an edge are rounded a hair apart or a hair into each other,
// often both along one contact, and with the edge whole beside such a corner the contact would
// have no vertices of its own there, and a later Boolean would keep material joined through it.
void mark_if_near(const Operand& from, std::int32_t edge, const Operand& to, std::int32_t t,
                  bool crosses, double tolerance, PoolList<char>& from_near,
                  PoolList<char>& to_near, std::vector<Crossing>& touches) {
    const Tri& c = to.mesh.tri[t];
    const Vec3 A = to.mesh.pos[c[0]];
    const Vec3 n = plane_normal(A, to.mesh.pos[c[1]], to.mesh.pos[c[2]]);
    // Heights compared squared: this runs for every candidate pair of the crossing search.
    const double limit2 = tolerance * tolerance * dot(n, n);
    if (!(limit2 > 0)) return;
    const auto [u, v] = from.top.edge_verts[edge];
    const Vec3 U = from.mesh.pos[u], V = from.mesh.pos[v];
    const double hu = dot(n, U - A), hv = dot(n, V - A);
    if (!(hu * hu <= limit2) || !(hv * hv <= limit2)) return;
    auto mark = [](PoolList<char>& near, std::int32_t f) {
        std::atomic_ref<char> flag(near[f]);
        if (!flag.load(std::memory_order_relaxed)) flag.store(1, std::memory_order_relaxed);
    };
    if (!crosses) {
        mark(to_near, t);
        for (const std::int32_t f : from.top.edge_tris[edge]) mark(from_near, f);
    }
    const Vec3 d = V - U;
    const double dd = dot(d, d), tol2 = tolerance * tolerance;
    const std::size_t listed = touches.size();
    for (const std::int32_t w : c) {
        const Vec3 r = to.mesh.pos[w] - U;
        const double along = dot(r, d);
        if (!(along > 0 && along < dd)) continue;
        // Distances by cross products: the difference of squares loses them.
        const Vec3 off = cross(r, d);
        if (dot(off, off) > tol2 * dd) continue;
        const Vec3 to_v = to.mesh.pos[w] - V;
        if (dot(r, r) <= tol2 || dot(to_v, to_v) <= tol2) continue;
        Crossing x;
        x.edge = edge;
        x.tri = t;
        x.t = along / dd;
        x.pos = to.mesh.pos[w];
        x.touch = w;
        touches.push_back(x);
    }
    if (touches.size() == listed) return;
    // Not where t folds onto one of the edge's faces (or the faces onto each other): corners
    // of one side's triangulation of a shared face, or of slivers along it, on the other side's
    // edges are the sheet cut's to join, and split here they keep it from netting the sheet.
    // Seen along the edge, each face leaves it towards its far corner.
    auto leaving = [&](const Tri& tri, const std::vector<Vec3>& at) {
        Vec3 far = at[tri[0]];
        double most = -1;
        for (const std::int32_t k : tri) {
            const Vec3 off = cross(at[k] - U, d);
            if (dot(off, off) > most) {
                most = dot(off, off);
                far = at[k];
            }
        }
        const Vec3 o = cross(d, cross(far - U, d));  // the offset square to the edge, scaled
        const double l = length(o);
        return l > 0 ? o * (1 / l) : Vec3{};
    };
    const auto& faces = from.top.edge_tris[edge];
    const Vec3 l0 = leaving(from.mesh.tri[faces[0]], from.mesh.pos);
    const Vec3 l1 = leaving(from.mesh.tri[faces[1]], from.mesh.pos);
    const Vec3 lt = leaving(c, to.mesh.pos);
    constexpr double kFolded = 0.9;  // cosine: within some 25 degrees
    if (dot(l0, l1) > kFolded || dot(lt, l0) > kFolded || dot(lt, l1) > kFolded)
        touches.resize(listed);
}

// Whether edge (U, V) certainly misses triangle t of `to`, with an end beyond the tolerance from
// its plane (so that `mark_if_near` has nothing to mark): both ends on one side, or the edge
// passing the plane squarely at a point outside the triangle by far more than any rounding.
// No perturbation then makes them cross, and the crossing count, which composes a dozen
// predicates to say so, need not be asked. Most candidate pairs are of this kind where faces
// with many holes have been cut into long slivers, whose boxes reach far beyond them.
bool misses_clearly(Vec3 U, Vec3 V, const MeshData& to, std::int32_t t, double tolerance) {
    const Tri& c = to.tri[t];
    const Vec3 A = to.pos[c[0]], B = to.pos[c[1]], C = to.pos[c[2]];
    // The plane and heights as `mark_if_near` works them out, so that its early return is sure.
    const Vec3 n = plane_normal(A, B, C);
    const double nn = dot(n, n), limit2 = tolerance * tolerance * nn;
    if (!(limit2 > 0)) return false;
    const double hu = dot(n, U - A), hv = dot(n, V - A);
    // Heights beyond the tolerance are far beyond their rounding: their signs are exact.
    if (!(hu * hu > limit2) || !(hv * hv > limit2)) return false;
    if ((hu < 0) == (hv < 0)) return true;
    // Squarely: the edge leaves the plane at more than some 0.06 degrees, so that the crossing
    // point below is good to a thousand roundings of the coordinates.
    const Vec3 d = V - U;
    const double rise = hu - hv;
    if (!(rise * rise >= 1e-6 * nn * dot(d, d))) return false;
    const Vec3 x = U + d * (hu / rise);
    // The tolerance is 1e-12 of the largest coordinate of either operand: the margin is far
    // beyond the crossing point's rounding and below any gap that matters.
    const double margin = 1e4 * tolerance;
    // Seen along the normal's largest axis, sides anticlockwise: outside one side's line by
    // the margin is outside the triangle.
    const double ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
    const int k = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    const bool flip = (k == 0 ? n.x : k == 1 ? n.y : n.z) < 0;
    auto seen = [&](Vec3 v) {
        const Vec2 w = k == 0 ? Vec2{v.y, v.z} : k == 1 ? Vec2{v.z, v.x} : Vec2{v.x, v.y};
        return flip ? Vec2{w.y, w.x} : w;
    };
    const Vec2 corner[3] = {seen(A), seen(B), seen(C)}, px = seen(x);
    for (int i = 0; i < 3; ++i) {
        const Vec2 e0 = corner[i], e = corner[i == 2 ? 0 : i + 1] - e0;
        const double side = cross(e, px - e0);
        if (side < 0 && side * side > margin * margin * (e.x * e.x + e.y * e.y)) return true;
    }
    return false;
}

template <class Compute>
bool crossings(const Operand& from, const Operand& to, const Collider& collider, double reach,
               std::vector<Crossing>& out, const Cancel& cancel, Compute&& compute) {
    const std::size_t ne = from.top.num_edges();
    // A small operand has few edges, each of which may meet many triangles of the large one
    // (long slivers of a face with many holes): its blocks are smaller, so that some 256 of them
    // keep every thread busy. The crossings come out in edge order whatever the blocks.
    const std::size_t grain = std::clamp<std::size_t>(ne / 256, 1, kEdgeGrain);
    const std::size_t blocks = (ne + grain - 1) / grain;
    std::vector<std::vector<Crossing>> found(blocks);
    // One edge may meet a great many triangles (an edge of a cube around an apex meets every
    // triangle of the fan, and 1,024 of those tests took up to 30 ms on a loaded machine), so
    // the context is also looked at every 64 candidates, and a stop ends the walk of the tree.
    std::atomic<bool> stopped{false};
    if (!parallel_costly_blocks(ne, grain, cancel,
                                [&](std::size_t b, std::size_t e) {
                                    std::vector<Crossing>& mine = found[b / grain];
                                    Shadows::Memo memo;
                                    std::size_t seen = 0;
                                    for (std::size_t f = b; f < e; ++f) {
                                        const auto [u, v] = from.top.edge_verts[f];
                                        // Grown by the reach of `mark_if_near`: a face square
                                        // to an axis, rounded a hair off the other operand's,
                                        // has boxes a hair apart, and exact ones would never
                                        // meet it, leaving the faces a sheet.
                                        const Box box = grown(
                                            box_of(from.mesh.pos[u], from.mesh.pos[v]), reach);
                                        if (!boxes_meet(box, to.mesh.bbox)) continue;
                                        const std::size_t first = mine.size();
                                        collider.query(box, [&](std::int32_t t) {
                                            if ((++seen & 63) == 0 && cancel())
                                                stopped.store(true, std::memory_order_relaxed);
                                            if (stopped.load(std::memory_order_relaxed))
                                                return false;
                                            Crossing c;
                                            c.edge = static_cast<std::int32_t>(f);
                                            c.tri = t;
                                            c.winding = compute(c, mine, memo);
                                            if (c.winding != 0) mine.push_back(c);
                                            return true;
                                        });
                                        if (stopped.load(std::memory_order_relaxed)) return;
                                        std::sort(mine.begin() + first, mine.end(),
                                                  [](const Crossing& x, const Crossing& y) {
                                                      return x.t != y.t       ? x.t < y.t
                                                             : x.tri != y.tri ? x.tri < y.tri
                                                                              : x.touch < y.touch;
                                                  });
                                        // A corner touching the edge is met through each of
                                        // its triangles, at one position: one point of the edge.
                                        const auto start = mine.begin() + first;
                                        auto keep = start;
                                        for (auto k = start; k != mine.end(); ++k) {
                                            bool seen = false;
                                            for (auto y = keep; !seen && k->touch >= 0 &&
                                                                y != start && (y - 1)->t == k->t;
                                                 --y)
                                                seen = (y - 1)->touch == k->touch;
                                            if (!seen) *keep++ = *k;
                                        }
                                        mine.erase(keep, mine.end());
                                    }
                                }) ||
        stopped.load())
        return false;
    // Joined with looks: a crossing per edge of a 100,000-segment fan is megabytes.
    std::size_t total = 0;
    for (const auto& f : found) total += f.size();
    out.reserve(total);
    for (const auto& f : found) {
        if (cancel()) return false;
        out.insert(out.end(), f.begin(), f.end());
    }
    return true;
}

// Winding numbers of one mesh's vertices with respect to the other. Vertices joined by edges
// that no crossing changes the winding along share it: those edges are contracted on the pool
// (each class is named by its smallest vertex), and the winding is walked over the classes
// through the other edges, from a ray cast at the first vertex of every connected piece, as
// walking every vertex from there would give.
template <class RayCast>
bool windings(const Operand& m, const std::vector<Crossing>& cross_list, const Box& other_box,
              PoolList<std::int32_t>& w, const Cancel& cancel, RayCast&& ray_cast) {
    const std::size_t nv = m.mesh.pos.size(), ne = m.top.num_edges();
    // The operand's lists are set up on the pool, and the serial steps below visit only the
    // crossed edges and the classes: the cut reaches few of a large operand's edges.
    PoolList<std::int32_t> delta;
    if (!pooled_resize(delta, ne, cancel, 0)) return false;
    for (const Crossing& c : cross_list) delta[c.edge] += c.winding;
    ConcurrentDisjointSets same(nv, cancel);
    if (cancel()) return false;
    constexpr std::size_t kGrain = 1u << 14;
    if (!parallel_blocks(ne, kGrain, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k)
                if (delta[k] == 0) same.unite(m.top.edge_verts[k][0], m.top.edge_verts[k][1]);
        }))
        return false;
    PoolList<std::int32_t> cls;
    resize_unwritten(cls, nv);
    if (!parallel_blocks(nv, kGrain, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t v = b; v < e; ++v) cls[v] = same.find(static_cast<std::int32_t>(v));
        }))
        return false;
    // The edges between classes, both ways, grouped by the class they leave.
    struct Step {
        std::int32_t from, to, delta;
        using OrderIsTotal [[maybe_unused]] = std::true_type;  // read by cancellable_sort
        bool operator<(const Step& o) const {
            return from != o.from ? from < o.from : to != o.to ? to < o.to : delta < o.delta;
        }
    };
    // Reserved, and looked at as it goes: growing, the list would copy and touch megabytes in
    // one step.
    // Only crossed edges can change the winding: they are the crossings' edges, in order.
    std::vector<Step> steps;
    steps.reserve(2 * cross_list.size());
    for (std::size_t i = 0; i < cross_list.size(); ++i) {
        if ((i & 0xFFFF) == 0 && cancel()) return false;
        const std::int32_t k = cross_list[i].edge;
        if ((i > 0 && cross_list[i - 1].edge == k) || delta[k] == 0) continue;
        const std::int32_t a = cls[m.top.edge_verts[k][0]], b = cls[m.top.edge_verts[k][1]];
        steps.push_back({a, b, delta[k]});
        steps.push_back({b, a, -delta[k]});
    }
    if (!sort_on_pool(steps, cancel)) return false;
    // The classes, each at its smallest vertex, in order.
    const auto start = block_starts(nv, kGrain, cancel, [&](std::size_t b, std::size_t e) {
        std::size_t roots = 0;
        for (std::size_t v = b; v < e; ++v) roots += cls[v] == static_cast<std::int32_t>(v);
        return roots;
    });
    if (!start) return false;
    std::vector<std::int32_t> roots(start->back());
    if (!parallel_blocks(nv, kGrain, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t at = (*start)[b / kGrain];
            for (std::size_t v = b; v < e; ++v)
                if (cls[v] == static_cast<std::int32_t>(v))
                    roots[at++] = static_cast<std::int32_t>(v);
        }))
        return false;
    // The winding of every class, at its smallest vertex.
    PoolList<std::int32_t> wc;
    if (!pooled_resize(wc, nv, cancel, INT_MIN)) return false;
    std::vector<std::int32_t> queue;
    std::size_t visited = 0;
    for (const std::int32_t s : roots) {
        if (wc[s] != INT_MIN) continue;
        const Vec3 p = m.mesh.pos[s];
        const bool outside = p.x < other_box.min.x || p.x > other_box.max.x ||
                             p.y < other_box.min.y || p.y > other_box.max.y ||
                             p.z < other_box.min.z || p.z > other_box.max.z;
        wc[s] = outside ? 0 : ray_cast(static_cast<std::int32_t>(s));
        queue.assign(1, static_cast<std::int32_t>(s));
        while (!queue.empty()) {
            const std::int32_t c = queue.back();
            queue.pop_back();
            if ((++visited & 0xFFF) == 0 && cancel()) return false;
            auto k = std::lower_bound(steps.begin(), steps.end(), Step{c, INT_MIN, INT_MIN});
            for (; k != steps.end() && k->from == c; ++k) {
                if (wc[k->to] != INT_MIN) continue;
                // Along an edge from its lower vertex, the winding changes by its delta.
                wc[k->to] = wc[c] + k->delta;
                queue.push_back(k->to);
            }
        }
    }
    resize_unwritten(w, nv);
    return parallel_blocks(nv, kGrain, cancel, [&](std::size_t b, std::size_t e) {
        for (std::size_t v = b; v < e; ++v) w[v] = wc[cls[v]];
    });
}

}  // namespace

bool intersect(const Operand& p, const std::vector<Vec3>& p_dir, const Operand& q, double tolerance,
               Intersections& out, const Cancel& cancel) {
    if (!pooled_resize(out.p_near, p.mesh.tri.size(), cancel, char(0)) ||
        !pooled_resize(out.q_near, q.mesh.tri.size(), cancel, char(0)))
        return false;
    const Shadows shadows(p.mesh, p.top, p_dir, q.mesh, q.top);
    std::optional<Collider> p_collider, q_collider;
    // Each hierarchy holds only the triangles the other operand's queries can reach.
    const Box p_region = query_region(p.mesh, q.mesh, tolerance),
              q_region = query_region(q.mesh, p.mesh, tolerance);
    // One after the other, each on the pool, so that their buffers come from this thread's heap
    // (see build_topology's call).
    p_collider.emplace(p.mesh, cancel, &p_region);
    q_collider.emplace(q.mesh, cancel, &q_region);
    if (cancel()) return false;
    // The two directions read only the operands and the hierarchies: side by side.
    bool ok_p = false, ok_q = false;
    auto p_edges = [&] {
        ok_p = crossings(p, q, *q_collider, tolerance, out.p_edges, cancel,
                         [&](Crossing& c, auto& touches, Shadows::Memo& memo) {
            const auto [u, v] = p.top.edge_verts[c.edge];
            if (misses_clearly(p.mesh.pos[u], p.mesh.pos[v], q.mesh, c.tri, tolerance)) return 0;
            const int x = shadows.x12(c.edge, c.tri, memo);
            mark_if_near(p, c.edge, q, c.tri, x != 0, tolerance, out.p_near, out.q_near, touches);
            if (x == 0) return 0;
            place(
                c, p.mesh.pos[u], p.mesh.pos[v], q.mesh,
                [&](Vec3 n, Vec3) { return dot(n, p_dir[u]); },
                [&](Vec3 n, Vec3) { return dot(n, p_dir[v]); });
            return x;
        });
    };
    auto q_edges = [&] {
        ok_q = crossings(q, p, *p_collider, tolerance, out.q_edges, cancel,
                         [&](Crossing& c, auto& touches, Shadows::Memo& memo) {
            const auto [u, v] = q.top.edge_verts[c.edge];
            if (misses_clearly(q.mesh.pos[u], q.mesh.pos[v], p.mesh, c.tri, tolerance)) return 0;
            const int x = shadows.x21(c.edge, c.tri, memo);
            mark_if_near(q, c.edge, p, c.tri, x != 0, tolerance, out.q_near, out.p_near, touches);
            if (x == 0) return 0;
            const Tri& t = p.mesh.tri[c.tri];
            // The plane moves, the segment stays: heights relative to the moved plane.
            auto shift = [&](Vec3 n, Vec3 x_pos) {
                const Vec3 A = p.mesh.pos[t[0]], B = p.mesh.pos[t[1]], C = p.mesh.pos[t[2]];
                const double nn = dot(n, n);
                if (!(nn > 0)) return 0.0;
                const double la = dot(cross(B - x_pos, C - x_pos), n) / nn;
                const double lb = dot(cross(C - x_pos, A - x_pos), n) / nn;
                return -(la * dot(n, p_dir[t[0]]) + lb * dot(n, p_dir[t[1]]) +
                         (1 - la - lb) * dot(n, p_dir[t[2]]));
            };
            place(c, q.mesh.pos[u], q.mesh.pos[v], p.mesh, shift, shift);
            return x;
        });
    };
    parallel::parallel_invoke(p_edges, q_edges);
    if (!ok_p || !ok_q) return false;

    // Each operand's windings read its own crossings and the other's hierarchy. One after the
    // other, each on the pool, for the same reason as the hierarchies.
    bool wound_p = false, wound_q = false;
    auto p_windings = [&] {
        wound_p = windings(p, out.p_edges, q.mesh.bbox, out.p_winding, cancel, [&](std::int32_t v) {
            const Vec3 x = p.mesh.pos[v];
            int w = 0;
            q_collider->query({x, {x.x, x.y, std::max(x.z, q.mesh.bbox.max.z)}},
                              [&](std::int32_t t) { w += shadows.s02(v, t); });
            return w;
        });
    };
    auto q_windings = [&] {
        wound_q = windings(q, out.q_edges, p.mesh.bbox, out.q_winding, cancel, [&](std::int32_t v) {
            const Vec3 x = q.mesh.pos[v];
            int w = 0;
            p_collider->query({x, {x.x, x.y, std::max(x.z, p.mesh.bbox.max.z)}},
                              [&](std::int32_t s) { w += shadows.s20(v, s); });
            return w;
        });
    };
    p_windings();
    if (wound_p) q_windings();
    return wound_p && wound_q;
}

}  // namespace tl::solid::detail
