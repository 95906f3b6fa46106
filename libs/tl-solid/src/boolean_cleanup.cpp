// Two steps. On the soup, before edges are paired: flat triangles go and the edges along
// their line are split where their corners lie. On the paired mesh: short edges collapse (their
// ends are one point within the tolerance, so only the topology must allow it); vertices that
// carry no shape collapse onto a neighbour (judged by the simplifier's fan test at the
// tolerance), round after round around the collapses of the round before until none is left;
// and pieces of no volume are dropped. Every collapse keeps the link condition, so the surface
// stays manifold and no vertex is pinched. The moves run in index order on one thread: the
// result does not depend on the thread count.
#include "boolean_cleanup.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include "disjoint_sets.hpp"
#include "polygon.hpp"
#include "simplify_fan.hpp"

namespace tl::solid::detail {

namespace {

std::int32_t next_he(std::int32_t h) {
    return h % 3 == 2 ? h - 2 : h + 1;
}
std::int32_t prev_he(std::int32_t h) {
    return h % 3 == 0 ? h + 2 : h - 1;
}

class Tidy {
  public:
    Tidy(MeshData& m, std::vector<std::int32_t>& pair, std::vector<std::int32_t>& origin,
         std::vector<char>& fresh, const std::vector<char>& contact, double tolerance)
        : m_(m),
          pair_(pair),
          origin_(origin),
          fresh_(fresh),
          contact_(contact),
          tol_(tolerance),
          vert_he_(m.pos.size(), -1),
          tri_alive_(m.tri.size(), 1),
          mark_(m.pos.size(), 0),
          dirty_(m.pos.size(), 0) {
        for (std::size_t h = 0; h < 3 * m.tri.size(); ++h) {
            const std::int32_t v = from(static_cast<std::int32_t>(h));
            if (vert_he_[v] < 0) vert_he_[v] = static_cast<std::int32_t>(h);
        }
    }

    bool run(const Cancel& cancel) {
        short_edges();
        if (cancel()) return false;
        // Vertices of fresh triangles first; then, round by round, those around a collapse.
        std::vector<std::int32_t> verts, next;
        for (std::size_t t = 0; t < m_.tri.size(); ++t)
            if (tri_alive_[t] && fresh_[t])
                for (std::int32_t v : m_.tri[t]) verts.push_back(v);
        if (!cancellable_sort(verts, std::less<>(), cancel)) return false;
        verts.erase(std::unique(verts.begin(), verts.end()), verts.end());
        // Steps are weighted by the valence they look at, so that a vertex of valence 100,000
        // counts as much as a thousand small ones between two looks at the context.
        std::size_t work = 0;
        std::vector<std::int32_t> planned;
        while (!verts.empty()) {
            // The fan tests of the round's vertices on the pool, on the mesh as the round
            // finds it; the collapses then run in order on this thread, and a vertex whose fan
            // an earlier collapse of the round changed is judged again there. So the moves are
            // exactly those of judging every vertex in turn, on any number of threads.
            if (!plan_round(verts, planned, cancel)) return false;
            ++round_;
            next.clear();
            for (std::size_t i = 0; i < verts.size(); ++i) {
                const std::int32_t v = verts[i];
                if (work > 8192) {
                    if (cancel()) return false;
                    work = 0;
                }
                if (vert_he_[v] < 0) continue;
                const std::int32_t u =
                    dirty_[v] == round_ ? remove(v) : remove_as_planned(v, planned[i]);
                work += 8 + work_.out.size();
                if (u < 0) continue;
                next.push_back(u);
                around(u, ring_);
                work += ring_.size();
                for (std::int32_t g : ring_) next.push_back(to(g));
            }
            if (!cancellable_sort(next, std::less<>(), cancel)) return false;
            next.erase(std::unique(next.begin(), next.end()), next.end());
            verts.swap(next);
        }
        if (cancel()) return false;
        return drop_empty_pieces(cancel) && !cancel();
    }

    void compact() {
        std::vector<std::int32_t> index(m_.pos.size(), -1);
        std::size_t out = 0;
        std::vector<Vec3> pos;
        for (std::size_t t = 0; t < m_.tri.size(); ++t) {
            if (!tri_alive_[t]) continue;
            Tri tri = m_.tri[t];
            for (std::int32_t& v : tri) {
                if (index[v] < 0) {
                    index[v] = static_cast<std::int32_t>(pos.size());
                    pos.push_back(m_.pos[v]);
                }
                v = index[v];
            }
            m_.tri[out] = tri;
            m_.tri_source[out] = m_.tri_source[t];
            origin_[out] = origin_[t];
            fresh_[out++] = fresh_[t];
        }
        m_.tri.resize(out);
        m_.tri_source.resize(out);
        origin_.resize(out);
        fresh_.resize(out);
        m_.pos = std::move(pos);
    }

  private:
    std::int32_t from(std::int32_t h) const { return m_.tri[h / 3][h % 3]; }
    std::int32_t to(std::int32_t h) const { return m_.tri[h / 3][(h % 3 + 1) % 3]; }
    Vec3 at(std::int32_t v) const { return m_.pos[v]; }

    // The outgoing halfedges of v in order around it: the triangle of out[i] is
    // (v, to(out[i]), to(out[i + 1])).
    void around(std::int32_t v, std::vector<std::int32_t>& out) const {
        out.clear();
        const std::int32_t first = vert_he_[v];
        std::int32_t h = first;
        do {
            out.push_back(h);
            h = pair_[prev_he(h)];
        } while (h != first && out.size() <= m_.tri.size());
    }

    // Whether v and u share neighbours other than a and b (the corners opposite their edge):
    // collapsing the edge would then pinch the surface or double an edge.
    bool link_blocked(std::int32_t v, std::int32_t u, std::int32_t a, std::int32_t b) {
        around(v, ring_);
        ++stamp_;
        for (std::int32_t g : ring_) mark_[to(g)] = stamp_;
        around(u, ring2_);
        for (std::int32_t g : ring2_) {
            const std::int32_t w = to(g);
            if (w != a && w != b && mark_[w] == stamp_) return true;
        }
        return false;
    }

    // Moves from(h) onto to(h); the two triangles on the edge vanish.
    bool collapse(std::int32_t h) {
        const std::int32_t v = from(h), u = to(h), h1 = pair_[h];
        const std::int32_t t0 = h / 3, t1 = h1 / 3;
        const std::int32_t a = to(next_he(h)), b = to(next_he(h1));
        if (a == b || link_blocked(v, u, a, b)) return false;
        around(v, ring_);
        // The fans that change: u's and those of v's neighbours (a and b among them).
        dirty_[u] = round_;
        for (std::int32_t g : ring_) {
            dirty_[to(g)] = round_;
            const std::int32_t t = g / 3;
            if (t == t0 || t == t1) continue;
            m_.tri[t][g % 3] = u;
            fresh_[t] = 1;
        }
        const std::int32_t ha = pair_[next_he(h)], hb = pair_[prev_he(h)];
        pair_[ha] = hb;
        pair_[hb] = ha;
        const std::int32_t hc = pair_[next_he(h1)], hd = pair_[prev_he(h1)];
        pair_[hc] = hd;
        pair_[hd] = hc;
        vert_he_[u] = hb;
        vert_he_[a] = ha;
        vert_he_[b] = hc;
        vert_he_[v] = -1;
        tri_alive_[t0] = tri_alive_[t1] = 0;
        return true;
    }

    void short_edges() {
        const double tol2 = tol_ * tol_;
        for (std::size_t t = 0; t < m_.tri.size(); ++t) {
            if (!tri_alive_[t] || !fresh_[t]) continue;
            for (int i = 0; i < 3 && tri_alive_[t]; ++i) {
                const auto h = static_cast<std::int32_t>(3 * t + i);
                const Vec3 d = at(to(h)) - at(from(h));
                if (dot(d, d) > tol2) continue;
                if (!collapse(h)) collapse(pair_[h]);
            }
        }
    }

    // What the fan test of one vertex needs: its own buffers, so that tests run side by side.
    struct FanWork {
        Fan fan;
        std::vector<std::int32_t> out;
        std::vector<std::pair<double, std::size_t>> order;
    };

    // Fills w.fan with the fan of v (its outgoing halfedges in w.out) and prepares it; false
    // when v must stay whatever its neighbours (a contact, or fewer than three triangles) or
    // no neighbour can pass. Reads the mesh only.
    bool prepare_fan(std::int32_t v, FanWork& w) const {
        if (contact_[v]) return false;
        around(v, w.out);
        const std::size_t k = w.out.size();
        if (k < 3) return false;
        Fan& fan = w.fan;
        fan.v = at(v);
        fan.a.resize(k);
        fan.id.resize(k);
        fan.err.assign(k, 0.0);
        for (std::size_t i = 0; i < k; ++i) {
            fan.a[i] = at(to(w.out[i]));
            fan.id[i] = m_.tri_source[w.out[i] / 3];
        }
        fan.quality = 1;
        for (std::size_t i = 0; i < k; ++i)
            fan.quality =
                std::min(fan.quality, triangle_quality(fan.v, fan.a[i], fan.a[(i + 1) % k]));
        fan.prepare();
        if (fan.hopeless(tol_)) return false;
        fan.targets(w.order);
        return true;
    }

    // The first neighbour (its place in v's ring) that the fan test lets v move onto, nearest
    // first; -1 when none. Reads the mesh only.
    std::int32_t first_target(std::int32_t v, FanWork& w) const {
        if (!prepare_fan(v, w)) return -1;
        for (const auto& [len2, j] : w.order)
            if (w.fan.collapse_error(j, tol_)) return static_cast<std::int32_t>(j);
        return -1;
    }

    // first_target of every vertex of a round, on the pool. False when cancelled.
    bool plan_round(const std::vector<std::int32_t>& verts, std::vector<std::int32_t>& planned,
                    const Cancel& cancel) const {
        planned.assign(verts.size(), -1);
        return parallel_costly_blocks(verts.size(), 64, cancel, [&](std::size_t b, std::size_t e) {
            FanWork w;
            for (std::size_t i = b; i < e; ++i)
                if (vert_he_[verts[i]] >= 0) planned[i] = first_target(verts[i], w);
        });
    }

    // Collapses v onto the nearest neighbour it can go to without changing the surface, if v
    // carries no shape; the neighbour, or -1.
    std::int32_t remove(std::int32_t v) {
        if (!prepare_fan(v, work_)) return -1;
        for (const auto& [len2, j] : work_.order) {
            if (!work_.fan.collapse_error(j, tol_)) continue;
            if (const std::int32_t u = try_collapse(j); u >= 0) return u;
        }
        return -1;
    }

    // remove(v) for a vertex whose fan is as it was when `target` (its first_target) was found.
    std::int32_t remove_as_planned(std::int32_t v, std::int32_t target) {
        if (target < 0) {
            work_.out.clear();
            return -1;
        }
        around(v, work_.out);
        if (const std::int32_t u = try_collapse(static_cast<std::size_t>(target)); u >= 0) return u;
        // The nearest target could not go: the others are tried as remove does.
        return remove(v);
    }

    // Collapses the j-th outgoing halfedge of the fan in work_.out where the corners around
    // allow it; its head, or -1.
    std::int32_t try_collapse(std::size_t j) {
        // The corners beside the edge lose an edge each: with three they would be left with
        // two triangles on one edge.
        const std::int32_t h = work_.out[j];
        if (valence(to(next_he(h))) <= 3 || valence(to(next_he(pair_[h]))) <= 3) return -1;
        const std::int32_t u = to(h);
        return collapse(h) ? u : -1;
    }

    std::size_t valence(std::int32_t v) {
        around(v, ring_);
        return ring_.size();
    }

    // Drops the pieces that hold no volume (within the tolerance over their area): sheets of
    // two coincident faces wound both ways, which cancel once their triangulations differ.
    // Three serial passes over the whole mesh, which took 20 ms of CPU time at 200,000
    // triangles: the context is looked at every 64k steps. False when cancelled.
    bool drop_empty_pieces(const Cancel& cancel) {
        DisjointSets piece(m_.tri.size());
        for (std::size_t h = 0; h < pair_.size(); ++h) {
            if ((h & 0xFFFF) == 0 && cancel()) return false;
            if (tri_alive_[h / 3]) piece.unite(static_cast<std::int32_t>(h / 3), pair_[h] / 3);
        }
        std::vector<double> volume(m_.tri.size(), 0.0), area(m_.tri.size(), 0.0);
        std::vector<char> touched(m_.tri.size(), 0);
        for (std::size_t t = 0; t < m_.tri.size(); ++t) {
            if ((t & 0xFFFF) == 0 && cancel()) return false;
            if (!tri_alive_[t]) continue;
            const std::int32_t root = piece.find(static_cast<std::int32_t>(t));
            // Relative to a point of the piece, so that far from the origin nothing cancels.
            const Vec3 o = at(m_.tri[root][0]);
            const Vec3 a = at(m_.tri[t][0]) - o, b = at(m_.tri[t][1]) - o, c = at(m_.tri[t][2]) - o;
            volume[root] += dot(a, cross(b, c)) / 6;
            area[root] += length(cross(b - a, c - a)) / 2;
            touched[root] = touched[root] || fresh_[t];
        }
        for (std::size_t t = 0; t < m_.tri.size(); ++t) {
            if ((t & 0xFFFF) == 0 && cancel()) return false;
            if (!tri_alive_[t]) continue;
            const std::int32_t root = piece.find(static_cast<std::int32_t>(t));
            if (touched[root] && std::abs(volume[root]) <= tol_ * area[root]) {
                tri_alive_[t] = 0;
                for (std::int32_t v : m_.tri[t]) vert_he_[v] = -1;
            }
        }
        return true;
    }

    MeshData& m_;
    std::vector<std::int32_t>& pair_;
    std::vector<std::int32_t>& origin_;
    std::vector<char>& fresh_;
    const std::vector<char>& contact_;
    double tol_;
    std::vector<std::int32_t> vert_he_;
    std::vector<char> tri_alive_;
    std::vector<std::uint32_t> mark_;
    std::uint32_t stamp_ = 0;
    std::vector<std::int32_t> ring_, ring2_;
    FanWork work_;
    // Vertices whose fan a collapse of round `round_` changed hold that round.
    std::vector<std::uint32_t> dirty_;
    std::uint32_t round_ = 1;
};

// Corners apart but on one line: a triangle with two corners on one spot is a needle, which
// the collapses deal with.
bool is_flat(Vec3 a, Vec3 b, Vec3 c, double tolerance) {
    const Vec3 e[3] = {b - a, c - b, a - c};
    double longest = 0, shortest = INFINITY;
    for (const Vec3& x : e) {
        longest = std::max(longest, dot(x, x));
        shortest = std::min(shortest, dot(x, x));
    }
    return shortest > tolerance * tolerance &&
           length(cross(e[0], e[2])) <= tolerance * std::sqrt(longest);
}

// The flat triangles in groups that share edges, each group on one line, and its corners in
// order along that line: the vertices inside an edge of a group are the group's corners
// between the edge's ends.
class Lines {
  public:
    Lines(const std::vector<Vec3>& pos, const std::vector<Tri>& tris,
          const std::vector<std::int32_t>& flat, double tolerance)
        : pos_(pos) {
        // Flat triangles that share a vertex pair share a line.
        for (std::size_t k = 0; k < flat.size(); ++k)
            for (int i = 0; i < 3; ++i)
                edges_.push_back({edge_key(tris[flat[k]][i], tris[flat[k]][(i + 1) % 3]),
                                  static_cast<std::int32_t>(k)});
        std::sort(edges_.begin(), edges_.end());
        DisjointSets groups(flat.size());
        for (std::size_t e = 1; e < edges_.size(); ++e)
            if (edges_[e].first == edges_[e - 1].first)
                groups.unite(edges_[e].second, edges_[e - 1].second);
        // Each edge names its group; each group keeps its corners sorted along its line.
        std::vector<std::int32_t> group_of(flat.size(), -1);
        for (std::size_t k = 0; k < flat.size(); ++k) {
            const std::int32_t root = groups.find(static_cast<std::int32_t>(k));
            if (group_of[root] < 0) {
                group_of[root] = static_cast<std::int32_t>(lines_.size());
                const Tri& t = tris[flat[root]];
                // Along the triangle's longest edge.
                Vec3 dir{};
                for (int i = 0; i < 3; ++i) {
                    const Vec3 d = pos[t[(i + 1) % 3]] - pos[t[i]];
                    if (dot(d, d) > dot(dir, dir)) dir = d;
                }
                lines_.push_back({pos[t[0]], dir, {}});
            }
            group_of[k] = group_of[root];
            Line& line = lines_[group_of[k]];
            for (std::int32_t v : tris[flat[k]]) line.verts.push_back({along(line, v), v});
        }
        for (Line& line : lines_) {
            std::sort(line.verts.begin(), line.verts.end());
            line.verts.erase(std::unique(line.verts.begin(), line.verts.end()), line.verts.end());
            const double apart = tolerance * length(line.dir);
            for (std::size_t k = 1; k < line.verts.size(); ++k)
                if (line.verts[k].first - line.verts[k - 1].first <= apart) distinct_ = false;
        }
        for (auto& e : edges_) e.second = group_of[e.second];
    }

    // The corners strictly inside the edge (a, b), ordered from a to b; none unless the edge
    // is one of a group's.
    void inside(std::int32_t a, std::int32_t b, std::vector<std::int32_t>& out) const {
        out.clear();
        const std::uint64_t key = edge_key(a, b);
        const auto it = std::lower_bound(edges_.begin(), edges_.end(),
                                         std::pair<std::uint64_t, std::int32_t>{key, INT32_MIN});
        if (it == edges_.end() || it->first != key) return;
        const Line& line = lines_[it->second];
        const double ta = along(line, a), tb = along(line, b);
        const double lo = std::min(ta, tb), hi = std::max(ta, tb);
        auto first = std::upper_bound(line.verts.begin(), line.verts.end(),
                                      std::pair<double, std::int32_t>{lo, INT32_MAX});
        for (auto v = first; v != line.verts.end() && v->first < hi; ++v)
            if (v->second != a && v->second != b) out.push_back(v->second);
        if (ta > tb) std::reverse(out.begin(), out.end());
    }

    // Whether the corners on each line are distinct points, as the splitting needs.
    bool distinct() const { return distinct_; }

  private:
    struct Line {
        Vec3 origin, dir;
        std::vector<std::pair<double, std::int32_t>> verts;  // by position along the line
    };
    double along(const Line& line, std::int32_t v) const {
        return dot(pos_[v] - line.origin, line.dir);
    }
    const std::vector<Vec3>& pos_;
    std::vector<std::pair<std::uint64_t, std::int32_t>> edges_;  // vertex pair -> group
    std::vector<Line> lines_;
    bool distinct_ = true;
};

// Triangle (c[0], c[1], c[2]) with the vertices on[i] inside its edge from c[i] to c[i + 1],
// cut into triangles that use them all: at the middle vertex of some edge, towards the
// opposite corner, until no edge holds one. The edge and the vertex are chosen by vertex
// indices alone, so a triangle and its reverse are cut alike and still cancel.
void split_at(Tri c, std::array<std::vector<std::int32_t>, 3> on, std::vector<Tri>& out) {
    int i = -1;
    for (int e = 0; e < 3; ++e) {
        if (on[e].empty()) continue;
        auto key = [&](int k) {
            return std::pair(std::min(c[k], c[(k + 1) % 3]), std::max(c[k], c[(k + 1) % 3]));
        };
        if (i < 0 || key(e) < key(i)) i = e;
    }
    if (i < 0) {
        out.push_back(c);
        return;
    }
    const std::vector<std::int32_t>& edge = on[i];
    const std::size_t n = edge.size();
    // The middle vertex counted from the edge's lower end.
    const std::size_t m = c[i] < c[(i + 1) % 3] ? (n - 1) / 2 : n - 1 - (n - 1) / 2;
    const std::int32_t mid = edge[m];
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // (c[i], mid, c[k]) and (mid, c[j], c[k]).
    std::array<std::vector<std::int32_t>, 3> first, second;
    first[0].assign(edge.begin(), edge.begin() + m);
    first[2] = on[k];
    second[0].assign(edge.begin() + m + 1, edge.end());
    second[1] = on[j];
    split_at({c[i], mid, c[k]}, std::move(first), out);
    split_at({mid, c[j], c[k]}, std::move(second), out);
}

// The signed distance of p from the line through a and b, positive on its left.
double side(Vec2 a, Vec2 b, Vec2 p) {
    const Vec2 e = b - a;
    const double l = std::hypot(e.x, e.y);
    return l > 0 ? cross(e, p - a) / l : 0;
}

Vec3 normal_of(const std::vector<Vec3>& pos, const Tri& t) {
    return cross(pos[t[1]] - pos[t[0]], pos[t[2]] - pos[t[0]]);
}

// Whether triangles a and b, seen in `frame`, share an area: no edge of either separates them
// by more than `tol` (both taken counter-clockwise).
bool share_area(const std::vector<Vec3>& pos, const Frame& frame, const Tri& a, const Tri& b,
                double tol) {
    Vec2 p[2][3];
    for (int i = 0; i < 3; ++i) {
        p[0][i] = frame(pos[a[i]]);
        p[1][i] = frame(pos[b[i]]);
    }
    for (int w = 0; w < 2; ++w) {
        if (cross(p[w][1] - p[w][0], p[w][2] - p[w][0]) < 0) std::swap(p[w][1], p[w][2]);
    }
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 3; ++i) {
            double most = -INFINITY;
            for (int j = 0; j < 3; ++j)
                most = std::max(most, side(p[w][i], p[w][(i + 1) % 3], p[1 - w][j]));
            if (most <= tol) return false;
        }
    return true;
}

// The common part of triangle a (counter-clockwise in `frame`) and triangle b (clockwise in
// it): a convex polygon, counter-clockwise, of corners of either and of points where their
// edges cross (appended to `pos` unless a corner of b lies within the tolerance). Clipped
// edge by edge of b.
std::vector<std::int32_t> common_part(std::vector<Vec3>& pos, const Tri& a, const Tri& b,
                                      const Frame& frame, double tol) {
    std::vector<std::int32_t> poly(a.begin(), a.end()), out;
    const std::int32_t clip[3] = {b[0], b[2], b[1]};
    for (int i = 0; i < 3 && poly.size() >= 3; ++i) {
        const std::int32_t u = clip[i], w = clip[(i + 1) % 3];
        const Vec2 pu = frame(pos[u]), pw = frame(pos[w]);
        out.clear();
        const std::size_t n = poly.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::int32_t p = poly[k], q = poly[(k + 1) % n];
            const double sp = side(pu, pw, frame(pos[p])), sq = side(pu, pw, frame(pos[q]));
            if (sp >= -tol) out.push_back(p);
            if ((sp > tol && sq < -tol) || (sp < -tol && sq > tol)) {
                const Vec3 x = pos[p] + (pos[q] - pos[p]) * (sp / (sp - sq));
                std::int32_t v = -1;
                for (const std::int32_t c : {u, w}) {
                    const Vec3 d = pos[c] - x;
                    if (dot(d, d) <= tol * tol) v = c;
                }
                if (v < 0) {
                    v = static_cast<std::int32_t>(pos.size());
                    pos.push_back(x);
                }
                out.push_back(v);
            }
        }
        poly.clear();
        for (const std::int32_t v : out)
            if (poly.empty() || poly.back() != v) poly.push_back(v);
        while (poly.size() > 1 && poly.front() == poly.back()) poly.pop_back();
    }
    if (poly.size() < 3) return {};
    double area = 0, perimeter = 0;
    for (std::size_t k = 0; k < poly.size(); ++k) {
        const Vec2 p = frame(pos[poly[k]]), q = frame(pos[poly[(k + 1) % poly.size()]]);
        area += cross(p, q) / 2;
        perimeter += std::hypot(q.x - p.x, q.y - p.y);
    }
    if (!(area > tol * perimeter)) return {};
    return poly;
}

// The corners of polygon c strictly inside each edge of t, in order along it.
std::array<std::vector<std::int32_t>, 3> corners_on_edges(const std::vector<Vec3>& pos,
                                                          const Tri& t,
                                                          const std::vector<std::int32_t>& c,
                                                          double tol) {
    std::array<std::vector<std::int32_t>, 3> on;
    for (int i = 0; i < 3; ++i) {
        const Vec3 a = pos[t[i]], e = pos[t[(i + 1) % 3]] - a;
        const double len2 = dot(e, e);
        if (!(len2 > 0)) continue;
        std::vector<std::pair<double, std::int32_t>> found;
        for (const std::int32_t v : c) {
            if (v == t[i] || v == t[(i + 1) % 3]) continue;
            const double s = dot(pos[v] - a, e) / len2;
            const Vec3 d = pos[v] - (a + e * s);
            const double len = std::sqrt(len2);
            if (dot(d, d) <= tol * tol && s * len > tol && (1 - s) * len > tol)
                found.push_back({s, v});
        }
        std::sort(found.begin(), found.end());
        for (const auto& [s, v] : found) on[i].push_back(v);
    }
    return on;
}

// Triangle t without the convex polygon c inside it (wound like t), as triangles wound like
// t; the corners of c on t's edges are `on`. False when the rings do not close.
bool cut_out(const std::vector<Vec3>& pos, const Tri& t, const std::vector<std::int32_t>& c,
             const std::array<std::vector<std::int32_t>, 3>& on, std::vector<Tri>& out) {
    std::vector<std::pair<std::array<std::int32_t, 2>, int>> counted;
    auto add = [&](std::int32_t a, std::int32_t b) {
        if (a == b) return;
        if (a < b)
            counted.push_back({{a, b}, 1});
        else
            counted.push_back({{b, a}, -1});
    };
    for (int i = 0; i < 3; ++i) {
        std::int32_t from = t[i];
        for (const std::int32_t v : on[i]) {
            add(from, v);
            from = v;
        }
        add(from, t[(i + 1) % 3]);
    }
    for (std::size_t k = 0; k < c.size(); ++k) add(c[(k + 1) % c.size()], c[k]);
    std::vector<std::array<std::int32_t, 2>> edges = net_edges(counted);
    if (edges.empty()) return true;
    const Frame frame(normal_of(pos, t), false);
    Polygons rings;
    std::vector<std::int32_t> ring_vert;
    if (!close_rings(edges, pos, frame, rings, ring_vert)) return false;
    for (const Triangle& tri : triangulate_rings(rings, -1))
        out.push_back({ring_vert[tri[0]], ring_vert[tri[1]], ring_vert[tri[2]]});
    return true;
}

constexpr std::size_t kMostSheetPairs = 4096;
// The netting of whole planes compares every edge of a plane with every corner in it.
constexpr std::size_t kMostSheetPlanes = 64;
constexpr std::size_t kMostPlaneTriangles = 4096;

// Whether every edge is used as often one way as the other.
bool balanced(const SoupTriangles& soup) {
    std::vector<std::pair<std::uint64_t, int>> uses;
    uses.reserve(3 * soup.tri.size());
    for (const Tri& t : soup.tri)
        for (int i = 0; i < 3; ++i)
            uses.push_back({edge_key(t[i], t[(i + 1) % 3]), t[i] < t[(i + 1) % 3] ? 1 : -1});
    std::sort(uses.begin(), uses.end());
    for (std::size_t k = 0; k < uses.size();) {
        int sum = 0;
        std::size_t end = k;
        for (; end < uses.size() && uses[end].first == uses[k].first; ++end)
            sum += uses[end].second;
        if (sum != 0) return false;
        k = end;
    }
    return true;
}

struct PlaneOf {
    int axis;
    std::int64_t q1, q2;  // the other two components of the unit normal, coarsely
    double offset;
    bool flipped;  // the normal was turned so that its largest component is positive
    std::int32_t tri;
    Vec3 n;
};

// Pairs of triangles marked `look`, in one plane, facing opposite ways, that share an area.
std::vector<std::pair<std::int32_t, std::int32_t>> facing_pairs(const std::vector<Vec3>& pos,
                                                                const SoupTriangles& soup,
                                                                const std::vector<char>& look,
                                                                std::int32_t p_tris, double tol,
                                                                const Cancel& cancel) {
    const std::size_t n = soup.tri.size();
    std::vector<PlaneOf> all(n);
    std::vector<char> valid(n, 0);
    if (!parallel_blocks(n, 1u << 14, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t t = b; t < e; ++t) {
                if (!look[t]) continue;
                Vec3 nrm = normal_of(pos, soup.tri[t]);
                const double len = length(nrm);
                if (!(len > 0)) continue;
                nrm = nrm * (1 / len);
                const double c[3] = {std::abs(nrm.x), std::abs(nrm.y), std::abs(nrm.z)};
                const int k = c[0] >= c[1] && c[0] >= c[2] ? 0 : c[1] >= c[2] ? 1 : 2;
                const double nk = k == 0 ? nrm.x : k == 1 ? nrm.y : nrm.z;
                const bool flipped = nk < 0;
                if (flipped) nrm = -nrm;
                const double v[3] = {nrm.x, nrm.y, nrm.z};
                all[t] = {k,
                          std::llround(v[(k + 1) % 3] * 1e4),
                          std::llround(v[(k + 2) % 3] * 1e4),
                          dot(nrm, pos[soup.tri[t][0]]),
                          flipped,
                          static_cast<std::int32_t>(t),
                          nrm};
                valid[t] = 1;
            }
        }))
        return {};
    std::vector<PlaneOf> planes;
    for (std::size_t t = 0; t < n; ++t)
        if (valid[t]) planes.push_back(all[t]);
    if (!cancellable_sort(
            planes,
            [](const PlaneOf& a, const PlaneOf& b) {
                return std::tie(a.axis, a.q1, a.q2, a.offset, a.tri) <
                       std::tie(b.axis, b.q1, b.q2, b.offset, b.tri);
            },
            cancel))
        return {};
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (std::size_t g = 0; g < planes.size();) {
        // A run of one plane: offsets apart by no more than the tolerance step by step.
        std::size_t end = g + 1;
        bool both = false;
        while (end < planes.size() && planes[end].axis == planes[g].axis &&
               planes[end].q1 == planes[g].q1 && planes[end].q2 == planes[g].q2 &&
               planes[end].offset <= planes[end - 1].offset + tol) {
            both = both || planes[end].flipped != planes[g].flipped;
            ++end;
        }
        if (both) {
            // Swept by the boxes' low ends along the frame's first axis.
            const Frame frame(planes[g].n, false);
            struct Span {
                double lo, hi, low, high;
                std::size_t at;
            };
            std::vector<Span> spans;
            for (std::size_t i = g; i < end; ++i) {
                Span sp{INFINITY, -INFINITY, INFINITY, -INFINITY, i};
                for (const std::int32_t v : soup.tri[planes[i].tri]) {
                    const Vec2 p = frame(pos[v]);
                    sp.lo = std::min(sp.lo, p.x);
                    sp.hi = std::max(sp.hi, p.x);
                    sp.low = std::min(sp.low, p.y);
                    sp.high = std::max(sp.high, p.y);
                }
                spans.push_back(sp);
            }
            std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
                return a.lo != b.lo ? a.lo < b.lo : a.at < b.at;
            });
            for (std::size_t si = 0; si < spans.size(); ++si)
                for (std::size_t sj = si + 1;
                     sj < spans.size() && spans[sj].lo < spans[si].hi - tol; ++sj) {
                    if (spans[sj].low >= spans[si].high - tol ||
                        spans[si].low >= spans[sj].high - tol)
                        continue;
                    const std::size_t i = std::min(spans[si].at, spans[sj].at),
                                      j = std::max(spans[si].at, spans[sj].at);
                    const PlaneOf &x = planes[i], &y = planes[j];
                    // A sheet is where the two operands meet.
                    if (x.flipped == y.flipped ||
                        (soup.origin[x.tri] < p_tris) == (soup.origin[y.tri] < p_tris))
                        continue;
                    bool coplanar = true;
                    for (int c = 0; c < 3 && coplanar; ++c)
                        coplanar = std::abs(dot(x.n, pos[soup.tri[y.tri][c]]) - x.offset) <= tol &&
                                   std::abs(dot(y.n, pos[soup.tri[x.tri][c]]) - y.offset) <= tol;
                    if (!coplanar) continue;
                    const Frame frame(x.n, false);
                    if (share_area(pos, frame, soup.tri[x.tri], soup.tri[y.tri], tol))
                        out.push_back({x.tri, y.tri});
                }
        }
        g = end;
    }
    return out;
}

// Where the faces of the two operands in one plane cover the same region both ways, whatever
// their triangulations, every triangle of that plane goes at once: their edges, split at the
// plane's corners lying on them, net to nothing. Cutting such a sheet pair by pair leaves
// pieces that still overlap other partners, and the pairs multiply round by round. The other
// uses of the split edges are split there too; false (and `soup` untouched) when no plane
// cancels or the uses would not balance.
bool drop_cancelled_planes(const std::vector<Vec3>& pos, SoupTriangles& soup,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
                           double tolerance, const Cancel& cancel) {
    struct Plane {
        Vec3 n;
        double d;
    };
    std::vector<Plane> planes;
    for (const auto& [x, y] : pairs) {
        Vec3 n = normal_of(pos, soup.tri[x]);
        n = n * (1 / length(n));
        const double c[3] = {std::abs(n.x), std::abs(n.y), std::abs(n.z)};
        const int k = c[0] >= c[1] && c[0] >= c[2] ? 0 : c[1] >= c[2] ? 1 : 2;
        if ((k == 0 ? n.x : k == 1 ? n.y : n.z) < 0) n = -n;
        const double d = dot(n, pos[soup.tri[x][0]]);
        bool known = false;
        for (const Plane& q : planes)
            known = known || (length(q.n - n) < 1e-9 && std::abs(q.d - d) <= tolerance);
        if (!known) planes.push_back({n, d});
        if (planes.size() > kMostSheetPlanes) return false;
    }
    std::vector<char> dead(soup.tri.size(), 0);
    std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>> splits;
    bool any = false;
    for (const Plane& plane : planes) {
        if (cancel()) return false;
        std::vector<std::int32_t> members, verts;
        for (std::size_t t = 0; t < soup.tri.size(); ++t) {
            if (dead[t]) continue;
            bool in = true;
            for (int c = 0; c < 3 && in; ++c)
                in = std::abs(dot(plane.n, pos[soup.tri[t][c]]) - plane.d) <= tolerance;
            if (!in) continue;
            members.push_back(static_cast<std::int32_t>(t));
            for (const std::int32_t v : soup.tri[t]) verts.push_back(v);
        }
        if (members.size() > kMostPlaneTriangles) continue;
        std::sort(verts.begin(), verts.end());
        verts.erase(std::unique(verts.begin(), verts.end()), verts.end());
        std::vector<std::pair<std::array<std::int32_t, 2>, int>> counted;
        std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>> mine;
        // Directed uses netted as the face assembly nets them.
        auto count = [&](std::int32_t a, std::int32_t b) {
            counted.push_back(a < b ? std::pair{std::array{a, b}, 1} : std::pair{std::array{b, a}, -1});
        };
        for (const std::int32_t t : members)
            for (int i = 0; i < 3; ++i) {
                const std::int32_t u = soup.tri[t][i], w = soup.tri[t][(i + 1) % 3];
                const Vec3 a = pos[u], e = pos[w] - a;
                const double ee = dot(e, e);
                std::vector<std::pair<double, std::int32_t>> inside;
                for (const std::int32_t v : verts) {
                    if (v == u || v == w) continue;
                    const double s = dot(pos[v] - a, e) / ee;
                    if (!(s > 0 && s < 1)) continue;
                    const Vec3 off = pos[v] - (a + e * s);
                    if (dot(off, off) <= tolerance * tolerance) inside.push_back({s, v});
                }
                std::sort(inside.begin(), inside.end());
                std::int32_t from = u;
                std::vector<std::int32_t> list;
                for (const auto& [s, v] : inside) {
                    list.push_back(v);
                    count(from, v);
                    from = v;
                }
                count(from, w);
                if (list.empty()) continue;
                if (u > w) std::reverse(list.begin(), list.end());
                mine.push_back({edge_key(u, w), std::move(list)});
            }
        if (!net_edges(counted).empty()) continue;
        for (const std::int32_t t : members) dead[t] = 1;
        for (auto& split : mine) splits.push_back(std::move(split));
        any = true;
    }
    if (!any) return false;
    std::sort(splits.begin(), splits.end());
    splits.erase(std::unique(splits.begin(), splits.end(),
                             [](const auto& p, const auto& q) { return p.first == q.first; }),
                 splits.end());
    SoupTriangles next;
    std::vector<Tri> parts;
    std::array<std::vector<std::int32_t>, 3> on;
    for (std::size_t t = 0; t < soup.tri.size(); ++t) {
        if (dead[t]) continue;
        const Tri& c = soup.tri[t];
        bool split = false;
        for (int i = 0; i < 3; ++i) {
            on[i].clear();
            const std::int32_t u = c[i], w = c[(i + 1) % 3];
            const auto it = std::lower_bound(
                splits.begin(), splits.end(), edge_key(u, w),
                [](const auto& p, std::uint64_t key) { return p.first < key; });
            if (it == splits.end() || it->first != edge_key(u, w)) continue;
            on[i] = it->second;
            if (u > w) std::reverse(on[i].begin(), on[i].end());
            split = true;
        }
        if (!split) {
            next.push(c, soup.source[t], soup.origin[t], soup.fresh[t]);
            continue;
        }
        parts.clear();
        split_at(c, on, parts);
        for (const Tri& p : parts)
            if (p[0] != p[1] && p[1] != p[2] && p[0] != p[2])
                next.push(p, soup.source[t], soup.origin[t], 1);
    }
    if (!balanced(next)) return false;
    soup = std::move(next);
    return true;
}
}  // namespace

bool drop_flat_triangles(const std::vector<Vec3>& pos, const SoupTriangles& in, SoupTriangles& out,
                         double tolerance, const Cancel& cancel) {
    const std::vector<Tri>& tris = in.tri;
    std::vector<char> flat(tris.size(), 0);
    parallel_blocks(tris.size(), 1u << 14, Cancel(), [&](std::size_t b, std::size_t e) {
        for (std::size_t t = b; t < e; ++t)
            flat[t] = in.fresh[t] &&
                      is_flat(pos[tris[t][0]], pos[tris[t][1]], pos[tris[t][2]], tolerance);
    });
    std::vector<char> on_line(pos.size(), 0);
    std::vector<std::int32_t> flats;
    for (std::size_t t = 0; t < tris.size(); ++t)
        if (flat[t]) {
            flats.push_back(static_cast<std::int32_t>(t));
            for (std::int32_t v : tris[t]) on_line[v] = 1;
        }
    if (flats.empty() || cancel()) return false;
    const Lines line(pos, tris, flats, tolerance);
    if (!line.distinct() || cancel()) return false;
    out = {};
    std::vector<Tri> pieces;
    std::array<std::vector<std::int32_t>, 3> on;
    for (std::size_t t = 0; t < tris.size(); ++t) {
        if ((t & 0xFFFF) == 0 && cancel()) return false;
        if (flat[t]) continue;
        const Tri& c = tris[t];
        bool any = false;
        for (int i = 0; i < 3; ++i) {
            on[i].clear();
            if (on_line[c[i]] && on_line[c[(i + 1) % 3]]) line.inside(c[i], c[(i + 1) % 3], on[i]);
            any = any || !on[i].empty();
        }
        pieces.clear();
        if (any)
            split_at(c, on, pieces);
        else
            pieces.push_back(c);
        for (const Tri& piece : pieces)
            out.push(piece, in.source[t], in.origin[t], any ? 1 : in.fresh[t]);
    }
    return true;
}

bool cut_coplanar_overlaps(std::vector<Vec3>& pos, SoupTriangles& soup, std::int32_t p_tris,
                           double tolerance, const Cancel& cancel) {
    for (int round = 0; round < 16; ++round) {
        if (cancel()) return false;
        const std::size_t first_new_point = pos.size();
        // The fresh triangles first; where some of them face each other, every triangle in
        // their planes (an uncut triangle can be one side of such a sheet).
        std::vector<char> look(soup.fresh.begin(), soup.fresh.end());
        auto pairs = facing_pairs(pos, soup, look, p_tris, tolerance, cancel);
        if (cancel()) return false;
        if (pairs.empty()) return true;
        std::vector<std::pair<Vec3, double>> sheets;
        for (const auto& [x, y] : pairs) {
            const Vec3 n = normal_of(pos, soup.tri[x]);
            const Vec3 unit = n * (1 / length(n));
            if (sheets.empty() || !(sheets.back().first == unit))
                sheets.push_back({unit, dot(unit, pos[soup.tri[x][0]])});
            if (sheets.size() > 64) break;
        }
        bool more = false;
        for (std::size_t t = 0; t < soup.tri.size(); ++t) {
            if ((t & 0xFFFF) == 0 && cancel()) return false;
            if (look[t]) continue;
            for (const auto& [n, d] : sheets) {
                bool in = true;
                for (int c = 0; c < 3 && in; ++c)
                    in = std::abs(dot(n, pos[soup.tri[t][c]]) - d) <= tolerance;
                if (in) {
                    look[t] = 1;
                    more = true;
                    break;
                }
            }
        }
        if (more) pairs = facing_pairs(pos, soup, look, p_tris, tolerance, cancel);
        if (cancel()) return false;
        if (drop_cancelled_planes(pos, soup, pairs, tolerance, cancel)) continue;
        if (cancel()) return false;
        // What is left are sheets where faces of the two operands meet at a corner or an edge,
        // or parts of planes that the two sides do not cover alike. Past this count they are
        // left to the rest of the tidying rather than cut round by round.
        if (pairs.size() > kMostSheetPairs) return true;
        std::vector<char> dead(soup.tri.size(), 0);
        std::unordered_set<std::uint64_t> used;  // edges of the triangles cut this round
        auto touches = [&](const Tri& t) {
            for (int i = 0; i < 3; ++i)
                if (used.contains(edge_key(t[i], t[(i + 1) % 3])))
                    return true;
            return false;
        };
        // Edge -> the corners put inside it, in order from its lower vertex.
        std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>> splits;
        SoupTriangles pieces;
        bool cut = false;
        for (const auto& [x, y] : pairs) {
            if (dead[x] || dead[y]) continue;
            const Tri a = soup.tri[x], b = soup.tri[y];
            if (touches(a) || touches(b)) continue;
            const Frame frame(normal_of(pos, a), false);
            const std::vector<std::int32_t> c = common_part(pos, a, b, frame, tolerance);
            if (c.empty()) continue;
            const auto on_a = corners_on_edges(pos, a, c, tolerance);
            const auto on_b = corners_on_edges(pos, b, c, tolerance);
            const std::vector<std::int32_t> c_b(c.rbegin(), c.rend());
            std::vector<Tri> rest_a, rest_b;
            if (!cut_out(pos, a, c, on_a, rest_a) || !cut_out(pos, b, c_b, on_b, rest_b)) continue;
            dead[x] = dead[y] = 1;
            cut = true;
            for (const Tri& t : rest_a) pieces.push(t, soup.source[x], soup.origin[x], 1);
            for (const Tri& t : rest_b) pieces.push(t, soup.source[y], soup.origin[y], 1);
            for (const auto* side : {&a, &b}) {
                const auto& on = side == &a ? on_a : on_b;
                for (int i = 0; i < 3; ++i) {
                    const std::int32_t u = (*side)[i], w = (*side)[(i + 1) % 3];
                    used.insert(edge_key(u, w));
                    if (on[i].empty()) continue;
                    std::vector<std::int32_t> list = on[i];
                    if (u > w) std::reverse(list.begin(), list.end());
                    splits.push_back({edge_key(u, w), std::move(list)});
                }
            }
        }
        // A triangle and its exact reverse leave no pieces, yet both go.
        if (!cut) return true;
        std::sort(splits.begin(), splits.end());
        // Two cut triangles on one edge put the same corners inside it: one list is enough.
        splits.erase(std::unique(splits.begin(), splits.end(),
                                 [](const auto& p, const auto& q) { return p.first == q.first; }),
                     splits.end());
        SoupTriangles next;
        std::vector<Tri> parts;
        std::array<std::vector<std::int32_t>, 3> on;
        for (std::size_t t = 0; t < soup.tri.size(); ++t) {
            if ((t & 0xFFFF) == 0 && cancel()) return false;
            if (dead[t]) continue;
            const Tri& c = soup.tri[t];
            bool any = false;
            for (int i = 0; i < 3; ++i) {
                on[i].clear();
                const std::int32_t u = c[i], w = c[(i + 1) % 3];
                const auto it = std::lower_bound(
                    splits.begin(), splits.end(), edge_key(u, w),
                    [](const auto& p, std::uint64_t key) { return p.first < key; });
                if (it == splits.end() || it->first != edge_key(u, w)) continue;
                on[i] = it->second;
                if (u > w) std::reverse(on[i].begin(), on[i].end());
                any = true;
            }
            if (!any) {
                next.push(c, soup.source[t], soup.origin[t], soup.fresh[t]);
                continue;
            }
            parts.clear();
            split_at(c, on, parts);
            // A flat triangle with a corner on the split edge leaves pieces that repeat a
            // vertex: their edges cancel, and they go.
            for (const Tri& p : parts)
                if (p[0] != p[1] && p[1] != p[2] && p[0] != p[2])
                    next.push(p, soup.source[t], soup.origin[t], 1);
        }
        next.append(pieces);
        // Where the tolerance reads a corner as on an edge for one triangle and off it for
        // another, the uses may not balance: then the round is undone and the sheet stays.
        if (!balanced(next)) {
            pos.resize(first_new_point);
            return true;
        }
        soup = std::move(next);
    }
    return true;
}

bool tidy_result(MeshData& mesh, std::vector<std::int32_t>& pair, std::vector<std::int32_t>& origin,
                 std::vector<char>& fresh, const std::vector<char>& contact, double tolerance,
                 const Cancel& cancel) {
    Tidy tidy(mesh, pair, origin, fresh, contact, tolerance);
    if (!tidy.run(cancel)) return false;
    tidy.compact();
    return true;
}

}  // namespace tl::solid::detail
