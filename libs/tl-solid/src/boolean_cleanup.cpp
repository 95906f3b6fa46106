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
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <span>

#include "boolean_sheets.hpp"
#include "disjoint_sets.hpp"
#include "simplify_fan.hpp"

namespace tl::solid::detail {

namespace {

std::int32_t next_he(std::int32_t h) {
    return h % 3 == 2 ? h - 2 : h + 1;
}
std::int32_t prev_he(std::int32_t h) {
    return h % 3 == 0 ? h + 2 : h - 1;
}

// Lowers x to value where value is less, x below zero counting as not yet set: the least of
// the values that many threads offer, whatever their order.
void lower_to(std::atomic_ref<std::int32_t> x, std::int32_t value) {
    std::int32_t seen = x.load(std::memory_order_relaxed);
    while ((seen < 0 || value < seen) &&
           !x.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Vertices planned at a time: the fewer, the fewer fans the collapses of the stretch change
// before their turn comes; the more, the fewer times the pool is woken.
constexpr std::size_t kPlanStretch = 512;

class Tidy {
  public:
    Tidy(MeshData& m, PoolList<std::int32_t>& pair, std::vector<std::int32_t>& origin,
         std::vector<char>& fresh, const std::vector<char>& contact, double tolerance)
        : m_(m),
          pair_(pair),
          origin_(origin),
          fresh_(fresh),
          contact_(contact),
          tol_(tolerance) {
        // The per-vertex and per-triangle lists start filled on the pool, in one pass.
        const std::size_t nv = m.pos.size(), nt = m.tri.size();
        resize_unwritten(vert_he_, nv);
        resize_unwritten(mark_, nv);
        resize_unwritten(dirty_, nv);
        resize_unwritten(listed_, nv);
        resize_unwritten(settled_, nv);
        resize_unwritten(tri_alive_, nt);
        parallel_blocks(std::max(nv, nt), kPassBlock, Cancel(), [&](std::size_t b, std::size_t e) {
            const std::size_t ve = std::min(e, nv), te = std::min(e, nt);
            if (b < ve) {
                std::fill(vert_he_.begin() + b, vert_he_.begin() + ve, -1);
                for (auto* list : {&mark_, &dirty_})
                    std::fill(list->begin() + b, list->begin() + ve, 0u);
                for (auto* list : {&listed_, &settled_})
                    std::fill(list->begin() + b, list->begin() + ve, char(0));
            }
            if (b < te) std::fill(tri_alive_.begin() + b, tri_alive_.begin() + te, char(1));
        });
        // Each vertex starts at its first outgoing halfedge: the least, found on the pool.
        parallel_blocks(3 * m.tri.size(), 1u << 13, Cancel(), [&](std::size_t b, std::size_t e) {
            for (std::size_t h = b; h < e; ++h) {
                const auto hh = static_cast<std::int32_t>(h);
                lower_to(std::atomic_ref<std::int32_t>(vert_he_[from(hh)]), hh);
            }
        });
    }

    bool run(const Cancel& cancel) {
        if (!short_edges(cancel)) return false;
        // Vertices of fresh triangles first; then, round by round, those around a collapse.
        std::vector<std::int32_t> verts, next;
        // Sized exactly and written on the pool, each block at its place: growing, a list of a
        // million corners would copy and touch megabytes in one step, and a reserve for every
        // corner would leave megabytes never written, which later allocations there fault in
        // page by page.
        const std::size_t nt = m_.tri.size();
        auto listed = [&](std::size_t t) { return tri_alive_[t] && fresh_[t]; };
        const auto start = block_starts(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t n = 0;
            for (std::size_t t = b; t < e; ++t) n += listed(t) ? 3 : 0;
            return n;
        });
        if (!start || !cancellable_resize(verts, start->back(), cancel) ||
            !parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                std::size_t at = (*start)[b / kPassBlock];
                for (std::size_t t = b; t < e; ++t)
                    if (listed(t))
                        for (std::int32_t v : m_.tri[t]) verts[at++] = v;
            }) ||
            !sort_unique(verts, cancel))
            return false;
        // Steps are weighted by the valence they look at, so that a vertex of valence 100,000
        // counts as much as a thousand small ones between two looks at the context.
        std::size_t work = 0;
        std::vector<std::int32_t> planned;
        std::vector<char> three;
        while (!verts.empty()) {
            // The fan tests of a stretch of the round's vertices on the pool, on the mesh as
            // the collapses before that stretch left it; the collapses then run in order on
            // this thread, and a vertex whose fan an earlier collapse of the stretch changed
            // is judged again there. So the moves are exactly those of judging every vertex in
            // turn, on any number of threads. Planned for the whole round at once, most fans
            // were changed by the time their turn came (a cut's rims, where every other corner
            // goes) and judged twice.
            next.clear();
            for (std::size_t first = 0; first < verts.size(); first += kPlanStretch) {
                const std::size_t last = std::min(verts.size(), first + kPlanStretch);
                if (!plan_round(std::span(verts).subspan(first, last - first), planned, three,
                                cancel))
                    return false;
                ++round_;
                for (std::size_t i = first; i < last; ++i) {
                    const std::int32_t v = verts[i];
                    if (work > 8192) {
                        if (cancel()) return false;
                        work = 0;
                    }
                    if (vert_he_[v] < 0) continue;
                    const bool stale = dirty_[v] == round_;
                    std::int32_t u = -1;
                    if (!settled_[v])
                        u = stale ? remove(v) : remove_as_planned(v, planned[i - first]);
                    work += 8 + work_.out.size();
                    if (u >= 0) {
                        // The collapse joined the rings of both ends, which it walked before
                        // it: u's ring now holds their vertices but v.
                        next.push_back(u);
                        for (std::int32_t g : work_.out) next.push_back(to(g));
                        for (std::int32_t g : ring2_)
                            if (to(g) != v) next.push_back(to(g));
                        work += ring2_.size();
                        continue;
                    }
                    u = unfold(v, stale ? exactly_three(v) : three[i - first]);
                    if (u < 0) continue;
                    next.push_back(u);
                    around(u, ring_);
                    work += ring_.size();
                    for (std::int32_t g : ring_) next.push_back(to(g));
                }
            }
            if (!sort_unique(next, cancel)) return false;
            verts.swap(next);
        }
        if (cancel()) return false;
        return drop_empty_pieces(cancel) && !cancel();
    }

    // False when cancelled (the mesh is then left as it was). Vertices are numbered in the
    // order of their first corner among the live triangles, as one pass in triangle order would
    // number them, but on the pool: each vertex's first corner is found first (the least of its
    // corners), then each block of triangles knows where its triangles and its first corners go.
    bool compact(const Cancel& cancel) {
        constexpr std::int32_t kUnused = INT32_MAX;
        const std::size_t nt = m_.tri.size(), nv = m_.pos.size();
        PoolList<std::int32_t> first;
        if (!pooled_resize(first, nv, cancel, kUnused)) return false;
        if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t t = b; t < e; ++t) {
                    if (!tri_alive_[t]) continue;
                    for (int i = 0; i < 3; ++i) {
                        lower_to(std::atomic_ref<std::int32_t>(first[m_.tri[t][i]]),
                                 static_cast<std::int32_t>(3 * t + i));
                    }
                }
            }))
            return false;
        const std::size_t blocks = pass_blocks(nt);
        std::vector<std::size_t> tri_at(blocks + 1, 0), vert_at(blocks + 1, 0);
        if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                std::size_t tris = 0, verts = 0;
                for (std::size_t t = b; t < e; ++t) {
                    if (!tri_alive_[t]) continue;
                    ++tris;
                    for (int i = 0; i < 3; ++i)
                        verts += first[m_.tri[t][i]] == static_cast<std::int32_t>(3 * t + i);
                }
                tri_at[b / kPassBlock + 1] = tris;
                vert_at[b / kPassBlock + 1] = verts;
            }))
            return false;
        for (std::size_t k = 0; k < blocks; ++k) {
            tri_at[k + 1] += tri_at[k];
            vert_at[k + 1] += vert_at[k];
        }
        // Every entry of these that is read is written below (the index of each vertex in use).
        PoolList<std::int32_t> index;
        resize_unwritten(index, nv);
        // The kept vertices and triangles are gathered on the pool into lists that nothing
        // clears first, then copied to the front of the mesh's own lists, which then shrink:
        // moved within those lists at once, a block would overwrite entries that the block
        // before it has still to read, and fresh lists of the mesh's own kinds are each cleared
        // in full on this thread before they are written.
        const std::size_t used = vert_at[blocks];
        struct Spot {  // a Vec3 that is not cleared when made
            double x, y, z;
            operator Vec3() const { return {x, y, z}; }
        };
        PoolList<Spot> pos;
        resize_unwritten(pos, used);
        if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                std::size_t at = vert_at[b / kPassBlock];
                for (std::size_t t = b; t < e; ++t) {
                    if (!tri_alive_[t]) continue;
                    for (int i = 0; i < 3; ++i) {
                        const std::int32_t v = m_.tri[t][i];
                        if (first[v] != static_cast<std::int32_t>(3 * t + i)) continue;
                        index[v] = static_cast<std::int32_t>(at);
                        const Vec3 p = m_.pos[v];
                        pos[at++] = {p.x, p.y, p.z};
                    }
                }
            }))
            return false;
        const std::size_t kept = tri_at[blocks];
        PoolList<Tri> tri;
        PoolList<std::uint32_t> source;
        PoolList<std::int32_t> origin;
        PoolList<char> fresh;
        resize_unwritten(tri, kept);
        resize_unwritten(source, kept);
        resize_unwritten(origin, kept);
        resize_unwritten(fresh, kept);
        PoolList<std::int32_t> moved;  // each triangle's new index, -1 for those that go
        resize_unwritten(moved, nt);
        if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                std::size_t out = tri_at[b / kPassBlock];
                for (std::size_t t = b; t < e; ++t) {
                    moved[t] = tri_alive_[t] ? static_cast<std::int32_t>(out) : -1;
                    if (!tri_alive_[t]) continue;
                    const Tri& x = m_.tri[t];
                    tri[out] = {index[x[0]], index[x[1]], index[x[2]]};
                    source[out] = m_.tri_source[t];
                    origin[out] = origin_[t];
                    fresh[out++] = fresh_[t];
                }
            }))
            return false;
        // The pairing follows the triangles (a twin on a triangle that went becomes -1).
        PoolList<std::int32_t> pair;
        resize_unwritten(pair, 3 * kept);
        if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t t = b; t < e; ++t) {
                    if (moved[t] < 0) continue;
                    for (int i = 0; i < 3; ++i) {
                        const std::int32_t o = pair_[3 * t + i], to = moved[o / 3];
                        pair[3 * moved[t] + i] = to < 0 ? -1 : 3 * to + o % 3;
                    }
                }
            }))
            return false;
        pair_ = std::move(pair);
        auto copy_back = [&](const auto& from, auto& to) {
            return parallel_blocks(from.size(), kPassBlock, cancel,
                                   [&](std::size_t b, std::size_t e) {
                                       std::copy(from.begin() + b, from.begin() + e,
                                                 to.begin() + b);
                                   });
        };
        if (!copy_back(tri, m_.tri) || !copy_back(source, m_.tri_source) ||
            !copy_back(origin, origin_) || !copy_back(fresh, fresh_) || !copy_back(pos, m_.pos))
            return false;
        m_.tri.resize(kept);
        m_.tri_source.resize(kept);
        origin_.resize(kept);
        fresh_.resize(kept);
        m_.contacts.clear();
        for (std::size_t v = 0; v < nv; ++v)
            if (v < contact_.size() && contact_[v] && first[v] != kUnused)
                m_.contacts.push_back(index[v]);
        m_.pos.resize(used);
        return true;
    }

  private:
    std::int32_t from(std::int32_t h) const { return m_.tri[h / 3][h % 3]; }
    std::int32_t to(std::int32_t h) const {
        const std::int32_t i = h % 3;
        return m_.tri[h / 3][i == 2 ? 0 : i + 1];
    }
    Vec3 at(std::int32_t v) const { return m_.pos[v]; }

    // The fan of v is no longer the one it was last judged on.
    void changed(std::int32_t v) {
        dirty_[v] = round_;
        settled_[v] = 0;
    }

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

    // Whether v (its outgoing halfedges in `ring`, as around gives them) and u share
    // neighbours other than a and b (the corners opposite their edge): collapsing the edge
    // would then pinch the surface or double an edge. Leaves u's ring in ring2_.
    bool link_blocked(const std::vector<std::int32_t>& ring, std::int32_t u, std::int32_t a,
                      std::int32_t b) {
        ++stamp_;
        for (std::int32_t g : ring) mark_[to(g)] = stamp_;
        around(u, ring2_);
        for (std::int32_t g : ring2_) {
            const std::int32_t w = to(g);
            if (w != a && w != b && mark_[w] == stamp_) return true;
        }
        return false;
    }

    // Moves from(h) onto to(h), `ring` holding around(from(h)); the two triangles on the edge
    // vanish. The heads of the halfedges in `ring` and ring2_ (u's ring before) stay as they
    // were.
    bool collapse(std::int32_t h, const std::vector<std::int32_t>& ring) {
        const std::int32_t v = from(h), u = to(h), h1 = pair_[h];
        const std::int32_t t0 = h / 3, t1 = h1 / 3;
        const std::int32_t a = to(next_he(h)), b = to(next_he(h1));
        if (a == b || link_blocked(ring, u, a, b)) return false;
        // The fans that change: u's and those of v's neighbours (a and b among them).
        changed(u);
        for (std::int32_t g : ring) {
            changed(to(g));
            const std::int32_t t = g / 3;
            if (t == t0 || t == t1) continue;
            m_.tri[t][g % 3] = u;
            fresh_[t] = 1;
            if (reshaped_) reshaped_->push_back(t);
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

    // Collapses the short edges of fresh triangles, triangle by triangle in index order. Only
    // a collapse changes a triangle, so the triangles with a short edge are found first on the
    // pool, and those a collapse reshapes further on join them: the walk then makes the moves
    // of a pass over every triangle. A collapse walks the fans of both ends, so steps are
    // weighted by what they walk, as in run. False when cancelled.
    bool short_edges(const Cancel& cancel) {
        const double tol2 = tol_ * tol_;
        const std::size_t nt = m_.tri.size();
        auto has_short_edge = [&](std::size_t t) {
            if (!tri_alive_[t] || !fresh_[t]) return false;
            for (int i = 0; i < 3; ++i) {
                const auto h = static_cast<std::int32_t>(3 * t + i);
                const Vec3 d = at(to(h)) - at(from(h));
                if (dot(d, d) <= tol2) return true;
            }
            return false;
        };
        const auto start = block_starts(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t n = 0;
            for (std::size_t t = b; t < e; ++t) n += has_short_edge(t);
            return n;
        });
        std::vector<std::int32_t> found;
        if (!start || !cancellable_resize(found, start->back(), cancel) ||
            !parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                std::size_t at = (*start)[b / kPassBlock];
                for (std::size_t t = b; t < e; ++t)
                    if (has_short_edge(t)) found[at++] = static_cast<std::int32_t>(t);
            }))
            return false;
        std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> later;
        std::vector<std::int32_t> reshaped;
        reshaped_ = &reshaped;
        std::size_t next = 0, work = 0;
        std::int32_t last = -1;
        while (next < found.size() || !later.empty()) {
            std::int32_t t;
            if (later.empty() || (next < found.size() && found[next] < later.top())) {
                t = found[next++];
            } else {
                t = later.top();
                later.pop();
            }
            if (t <= last) continue;
            last = t;
            if (++work > 8192) {
                if (cancel()) break;
                work = 0;
            }
            if (!tri_alive_[t] || !fresh_[t]) continue;
            for (int i = 0; i < 3 && tri_alive_[t]; ++i) {
                const auto h = static_cast<std::int32_t>(3 * t + i);
                const Vec3 d = at(to(h)) - at(from(h));
                if (dot(d, d) > tol2) continue;
                reshaped.clear();
                around(from(h), ring_);
                if (!collapse(h, ring_)) {
                    around(to(h), ring_);
                    collapse(pair_[h], ring_);
                }
                for (const std::int32_t r : reshaped)
                    if (r > t) later.push(r);
                work += ring_.size() + ring2_.size();
            }
        }
        reshaped_ = nullptr;
        return !cancel();
    }

    // The distinct vertices of `list` in increasing order, as a sort and unique leave them. A
    // collapse lists its vertex and the ring around it, so a round's list holds most vertices
    // several times over: marked and read off in index order, it costs a pass over the
    // vertices rather than a sort. Short lists are sorted. False when cancelled.
    bool sort_unique(std::vector<std::int32_t>& list, const Cancel& cancel) {
        const std::size_t nv = listed_.size();
        if (list.size() < nv / 8) {
            if (!cancellable_sort(list, std::less<>(), cancel)) return false;
            list.erase(std::unique(list.begin(), list.end()), list.end());
            return true;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if ((i & 0xFFFF) == 0 && cancel()) return false;
            listed_[list[i]] = 1;
        }
        list.clear();
        for (std::size_t v = 0; v < nv; ++v) {
            if ((v & 0xFFFF) == 0 && cancel()) return false;
            if (!listed_[v]) continue;
            listed_[v] = 0;
            list.push_back(static_cast<std::int32_t>(v));
        }
        return true;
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
        fan.prepare();
        if (fan.hopeless(tol_)) return false;
        // Only the collapses read it, and most fans are refused before any is tried.
        fan.quality = 1;
        for (std::size_t i = 0; i < k; ++i)
            fan.quality =
                std::min(fan.quality, triangle_quality(fan.v, fan.a[i], fan.a[(i + 1) % k]));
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

    // first_target of every vertex of a round, and whether it has exactly three triangles
    // (walking round costs a wait on memory at every step), on the pool. False when cancelled.
    bool plan_round(std::span<const std::int32_t> verts, std::vector<std::int32_t>& planned,
                    std::vector<char>& three, const Cancel& cancel) const {
        planned.assign(verts.size(), -1);
        three.resize(verts.size());
        return parallel_costly_blocks(verts.size(), 64, cancel, [&](std::size_t b, std::size_t e) {
            FanWork w;
            for (std::size_t i = b; i < e; ++i) {
                const std::int32_t v = verts[i];
                three[i] = vert_he_[v] >= 0 && exactly_three(v);
                if (vert_he_[v] >= 0 && !settled_[v]) planned[i] = first_target(v, w);
            }
        });
    }

    // Collapses v onto the nearest neighbour it can go to without changing the surface, if v
    // carries no shape; the neighbour, or -1.
    std::int32_t remove(std::int32_t v) {
        bool passed = false;
        if (prepare_fan(v, work_))
            for (const auto& [len2, j] : work_.order) {
                if (!work_.fan.collapse_error(j, tol_)) continue;
                passed = true;
                if (const std::int32_t u = try_collapse(j); u >= 0) return u;
            }
        settled_[v] = !passed;
        return -1;
    }

    // remove(v) for a vertex whose fan is as it was when `target` (its first_target) was found.
    std::int32_t remove_as_planned(std::int32_t v, std::int32_t target) {
        if (target < 0) {
            work_.out.clear();
            settled_[v] = 1;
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
        if (at_most_three(to(next_he(h))) || at_most_three(to(next_he(pair_[h])))) return -1;
        const std::int32_t u = to(h);
        return collapse(h, work_.out) ? u : -1;
    }

    // A vertex of three triangles in one plane, one of them turned back over the others: the
    // corner of a sheet folded onto itself where three source faces meet, which the fan test
    // keeps (it never moves a corner between three sources). The three make way for the one
    // triangle of its neighbours, which covers what they cover counted with their ways; it
    // takes the source of the largest that faces as it does. `three`: whether v has exactly
    // three triangles. One of the neighbours, or -1.
    std::int32_t unfold(std::int32_t v, bool three) {
        if (contact_[v] || !three) return -1;
        around(v, ring_);
        const std::array<std::int32_t, 3> out{ring_[0], ring_[1], ring_[2]};
        std::array<std::int32_t, 3> a;
        for (int i = 0; i < 3; ++i) a[i] = to(out[i]);
        if (a[0] == a[1] || a[1] == a[2] || a[0] == a[2]) return -1;
        const Vec3 n = cross(at(a[1]) - at(a[0]), at(a[2]) - at(a[0]));
        const double len = length(n);
        if (!(len > 0) || !(std::abs(dot(at(v) - at(a[0]), n)) <= tol_ * len)) return -1;
        int keep = -1;
        double best = 0;
        bool folded = false;
        for (int i = 0; i < 3; ++i) {
            const double d = dot(cross(at(a[i]) - at(v), at(a[(i + 1) % 3]) - at(v)), n);
            folded = folded || d < 0;
            if (d > best) {
                best = d;
                keep = i;
            }
        }
        if (!folded || keep < 0) return -1;
        for (int i = 0; i < 3; ++i)
            if (at_most_three(a[i])) return -1;
        // The link's halfedges, a[i] to a[i + 1], are the far sides of the three triangles.
        std::array<std::int32_t, 3> far;
        for (int i = 0; i < 3; ++i) far[i] = pair_[next_he(out[i])];
        const std::int32_t t = out[keep] / 3;
        m_.tri[t] = {a[0], a[1], a[2]};
        for (int i = 0; i < 3; ++i) {
            const std::int32_t h = 3 * t + i;
            pair_[h] = far[i];
            pair_[far[i]] = h;
            vert_he_[a[i]] = h;
            changed(a[i]);
        }
        for (int i = 0; i < 3; ++i)
            if (out[i] / 3 != t) tri_alive_[out[i] / 3] = 0;
        fresh_[t] = 1;
        vert_he_[v] = -1;
        return a[0];
    }

    // Whether v has exactly three triangles.
    bool exactly_three(std::int32_t v) const {
        const std::int32_t first = vert_he_[v];
        std::int32_t h = first;
        for (int n = 1; n <= 4; ++n) {
            h = pair_[prev_he(h)];
            if (h == first) return n == 3;
        }
        return false;
    }

    // Whether v has three triangles or fewer: a few steps around it, however large its fan.
    bool at_most_three(std::int32_t v) const {
        const std::int32_t first = vert_he_[v];
        std::int32_t h = first;
        for (int n = 0; n < 3; ++n) {
            h = pair_[prev_he(h)];
            if (h == first) return true;
        }
        return false;
    }

    // Drops the pieces that hold no volume (within the tolerance over their area): sheets of
    // two coincident faces wound both ways, which cancel once their triangulations differ.
    // A piece is judged on its sums in triangle order, as one pass would make them. They are
    // made on the pool in another order: each block sums its runs of triangles of one piece,
    // and the runs join per piece in block order. A piece whose judgement that order's
    // rounding cannot turn (judge_emptiness) is judged on the joined sums; the rest (sheets
    // near the threshold) are summed again in triangle order. False when cancelled.
    bool drop_empty_pieces(const Cancel& cancel) {
        const std::size_t nt = m_.tri.size();
        ConcurrentDisjointSets piece(nt, cancel);
        if (cancel()) return false;
        if (!parallel_blocks(pair_.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t h = b; h < e; ++h)
                    if (tri_alive_[h / 3])
                        piece.unite(static_cast<std::int32_t>(h / 3), pair_[h] / 3);
            }))
            return false;
        // Every share is written below (none for a dead triangle), and the live ones' roots.
        PoolList<std::int32_t> root;
        PoolList<double> volume, area;
        resize_unwritten(root, nt);
        resize_unwritten(volume, nt);
        resize_unwritten(area, nt);
        struct Sums {
            std::int32_t root, first;  // a run's piece and its first triangle
            std::int64_t count = 0;
            double volume = 0, size = 0, area = 0;  // size: the sum of the shares' magnitudes
            bool touched = false;
            bool empty = false, again = false;  // again: summed once more in triangle order
            void add(const Sums& x) {
                count += x.count;
                volume += x.volume;
                size += x.size;
                area += x.area;
                touched = touched || x.touched;
            }
        };
        std::vector<std::vector<Sums>> runs(pass_blocks(nt));
        if (!parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                std::vector<Sums>& mine = runs[b / kPassBlock];
                for (std::size_t t = b; t < e; ++t) {
                    if (!tri_alive_[t]) {
                        volume[t] = area[t] = 0;
                        continue;
                    }
                    const std::int32_t r = piece.find(static_cast<std::int32_t>(t));
                    root[t] = r;
                    // Relative to a point of the piece, so that far from the origin nothing
                    // cancels.
                    const Vec3 o = at(m_.tri[r][0]);
                    const Vec3 a = at(m_.tri[t][0]) - o, b = at(m_.tri[t][1]) - o,
                               c = at(m_.tri[t][2]) - o;
                    volume[t] = dot(a, cross(b, c)) / 6;
                    area[t] = length(cross(b - a, c - a)) / 2;
                    if (mine.empty() || mine.back().root != r)
                        mine.push_back({r, static_cast<std::int32_t>(t)});
                    Sums& run = mine.back();
                    ++run.count;
                    run.volume += volume[t];
                    run.size += std::abs(volume[t]);
                    run.area += area[t];
                    run.touched = run.touched || fresh_[t];
                }
            }))
            return false;
        // A piece's root is its first triangle, so its first run is the one that starts there.
        std::vector<Sums> pieces;
        PoolList<std::int32_t> piece_at;  // at each root, its piece's place in `pieces`
        resize_unwritten(piece_at, nt);
        for (const std::vector<Sums>& block : runs)
            for (const Sums& run : block) {
                if (run.first == run.root) {
                    piece_at[run.root] = static_cast<std::int32_t>(pieces.size());
                    pieces.push_back(run);
                } else {
                    pieces[piece_at[run.root]].add(run);
                }
            }
        runs = {};
        bool unsure = false, any_empty = false;
        for (Sums& p : pieces) {
            if (!p.touched) continue;
            switch (judge_emptiness(p.count, p.volume, p.size, p.area, tol_)) {
                case Emptiness::empty: p.empty = any_empty = true; break;
                case Emptiness::full: break;
                case Emptiness::unsure: p.again = unsure = true; break;
            }
        }
        if (unsure) {
            // In place at each root: when triangle t is added, its root already holds the
            // shares of the piece's triangles before t.
            for (std::size_t t = 0; t < nt; ++t) {
                if ((t & 0xFFFF) == 0 && cancel()) return false;
                if (!tri_alive_[t]) continue;
                const std::int32_t r = root[t];
                if (r == static_cast<std::int32_t>(t) || !pieces[piece_at[r]].again) continue;
                volume[r] += volume[t];
                area[r] += area[t];
            }
            for (Sums& p : pieces)
                if (p.again) {
                    p.empty = std::abs(volume[p.root]) <= tol_ * area[p.root];
                    any_empty = any_empty || p.empty;
                }
        }
        if (!any_empty) return true;
        // Many triangles clear one vertex, all with the same value.
        return parallel_blocks(nt, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t t = b; t < e; ++t) {
                if (!tri_alive_[t] || !pieces[piece_at[root[t]]].empty) continue;
                tri_alive_[t] = 0;
                for (std::int32_t v : m_.tri[t])
                    std::atomic_ref<std::int32_t>(vert_he_[v]).store(-1, std::memory_order_relaxed);
            }
        });
    }

    MeshData& m_;
    PoolList<std::int32_t>& pair_;
    std::vector<std::int32_t>& origin_;
    std::vector<char>& fresh_;
    const std::vector<char>& contact_;
    double tol_;
    PoolList<std::int32_t> vert_he_;
    PoolList<char> tri_alive_;
    PoolList<std::uint32_t> mark_;
    PoolList<char> listed_;  // clear between sort_unique calls
    std::uint32_t stamp_ = 0;
    std::vector<std::int32_t> ring_, ring2_;
    FanWork work_;
    // Vertices whose fan a collapse changed since the last plan hold `round_`, which counts
    // the plans.
    PoolList<std::uint32_t> dirty_;
    std::uint32_t round_ = 1;
    // Vertices whose fan no neighbour passed on, unchanged since: judged again, it would fail
    // again (the fan test reads only the fan), so only the collapses that also read the
    // corners around are retried, for the vertices whose fan changed.
    PoolList<char> settled_;
    // While short_edges walks: the triangles each collapse gives new corners.
    std::vector<std::int32_t>* reshaped_ = nullptr;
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

}  // namespace

bool drop_flat_triangles(const std::vector<Vec3>& pos, const SoupTriangles& in, SoupTriangles& out,
                         double tolerance, const Cancel& cancel) {
    const std::vector<Tri>& tris = in.tri;
    // Flat triangles are few: the pass that finds them counts each block's, and they are
    // listed (in order) and their vertices marked on the pool only when there are some.
    PoolList<char> flat;  // every entry written by the pass
    resize_unwritten(flat, tris.size());
    const auto flat_start =
        block_starts(tris.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t n = 0;
            for (std::size_t t = b; t < e; ++t) {
                flat[t] = in.fresh[t] &&
                          is_flat(pos[tris[t][0]], pos[tris[t][1]], pos[tris[t][2]], tolerance);
                n += flat[t] ? 1 : 0;
            }
            return n;
        });
    if (!flat_start || flat_start->back() == 0) return false;
    std::vector<std::int32_t> flats(flat_start->back());
    PoolList<char> on_line;
    if (!pooled_resize(on_line, pos.size(), cancel, 0)) return false;
    // Many flat triangles mark one vertex, all with the same value.
    if (!parallel_blocks(tris.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
            std::size_t at = (*flat_start)[b / kPassBlock];
            for (std::size_t t = b; t < e; ++t)
                if (flat[t]) {
                    flats[at++] = static_cast<std::int32_t>(t);
                    for (const std::int32_t v : tris[t])
                        std::atomic_ref<char>(on_line[v]).store(1, std::memory_order_relaxed);
                }
        }))
        return false;
    const Lines line(pos, tris, flats, tolerance);
    if (!line.distinct() || cancel()) return false;
    // Each triangle's pieces at its place in the output, which keeps the soup's order: the
    // pieces are counted on the pool, then written there.
    auto split = [&](std::size_t t, std::array<std::vector<std::int32_t>, 3>& on,
                     std::vector<Tri>& pieces) {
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
        return any;
    };
    const auto start = block_starts(tris.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
        std::array<std::vector<std::int32_t>, 3> on;
        std::vector<Tri> pieces;
        std::size_t n = 0;
        for (std::size_t t = b; t < e; ++t)
            if (!flat[t]) {
                split(t, on, pieces);
                n += pieces.size();
            }
        return n;
    });
    if (!start) return false;
    out = {};
    const std::size_t total = start->back();
    if (!out.resize(total, cancel)) return false;
    return parallel_blocks(tris.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
        std::array<std::vector<std::int32_t>, 3> on;
        std::vector<Tri> pieces;
        std::size_t at = (*start)[b / kPassBlock];
        for (std::size_t t = b; t < e; ++t) {
            if (flat[t]) continue;
            const bool any = split(t, on, pieces);
            for (const Tri& piece : pieces) {
                out.tri[at] = piece;
                out.source[at] = in.source[t];
                out.origin[at] = in.origin[t];
                out.fresh[at++] = any ? 1 : in.fresh[t];
            }
        }
    });
}

Emptiness judge_emptiness(std::int64_t shares, double volume, double size, double area,
                          double tolerance) {
    constexpr double eps = std::numeric_limits<double>::epsilon();
    // Any two orders of summing n shares round within 2n·ε·Σ|share| of each other, and the few
    // roundings of the comparison itself are within 4ε of each side.
    const double margin = 2 * static_cast<double>(shares) * eps;
    const double v = std::abs(volume), dv = margin * size, da = margin * area;
    if ((v + dv) * (1 + 4 * eps) < tolerance * (area - da) * (1 - 4 * eps)) return Emptiness::empty;
    if ((v - dv) * (1 - 4 * eps) > tolerance * (area + da) * (1 + 4 * eps)) return Emptiness::full;
    return Emptiness::unsure;
}

bool tidy_result(MeshData& mesh, PoolList<std::int32_t>& pair, std::vector<std::int32_t>& origin,
                 std::vector<char>& fresh, const std::vector<char>& contact, double tolerance,
                 const Cancel& cancel) {
    Tidy tidy(mesh, pair, origin, fresh, contact, tolerance);
    return tidy.run(cancel) && tidy.compact(cancel);
}

}  // namespace tl::solid::detail
