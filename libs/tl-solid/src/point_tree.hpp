// A 2-D tree over a set of points, for the ear clipper's question "which corners lie near this
// ear": built once by median splits alternating x and y, queried by box. Points taken out stay
// where they are, but every subtree counts the points still in it and a query skips the empty
// ones: a clipper eats a ring away from one place, and the long open sides it leaves would
// otherwise look at the whole eaten part again for every ear.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tl-solid/vec.hpp"

namespace tl::solid::detail {

class PointTree {
  public:
    // Holds the ids of `ids` at the positions `at(id)` gives. Ties in a coordinate split by
    // id, so the same points always give the same tree.
    template <class At>
    void build(const std::vector<int>& ids, At at) {
        items_.clear();
        items_.reserve(ids.size());
        int base = ids.empty() ? 0 : ids.front(), top = base;
        for (const int id : ids) {
            items_.push_back({at(id), id});
            base = std::min(base, id);
            top = std::max(top, id);
        }
        base_ = base;
        where_.assign(static_cast<std::size_t>(top - base) + 1, 0);
        std::size_t levels = 0;
        for (std::size_t s = items_.size(); s > kLeaf; s /= 2) ++levels;
        live_.assign(std::size_t{2} << levels, 0);
        split(0, items_.size(), 0, 1);
    }

    // Takes point `id` out of every later query.
    void remove(int id) {
        const std::size_t pos = where_[static_cast<std::size_t>(id - base_)];
        std::size_t lo = 0, hi = items_.size(), node = 1;
        while (true) {
            --live_[node];
            if (hi - lo <= kLeaf) break;
            const std::size_t mid = lo + (hi - lo) / 2;
            if (pos == mid) break;
            if (pos < mid) {
                hi = mid;
                node = 2 * node;
            } else {
                lo = mid + 1;
                node = 2 * node + 1;
            }
        }
    }

    // Calls `visit(id)` for every point within about `grow` of the counter-clockwise triangle
    // (a, b, c): on or left of each side's line moved out by `grow`. Subtrees whose region lies
    // wholly beyond one of the lines are skipped, so a thin triangle along a ring does not look
    // at the ring's corners just outside it. Returns how many points it looked at.
    template <class Visit>
    std::size_t query_triangle(Vec2 a, Vec2 b, Vec2 c, double grow, Visit visit) const {
        if (items_.empty()) return 0;
        struct Line {
            Vec2 o, d;
            double limit;
        };
        auto line = [&](Vec2 u, Vec2 v) {
            const Vec2 d = v - u;
            return Line{u, d, -grow * std::sqrt(d.x * d.x + d.y * d.y)};
        };
        const Line lines[3] = {line(a, b), line(b, c), line(c, a)};
        auto beyond = [&](const Line& l, Vec2 p) {
            return l.d.x * (p.y - l.o.y) - l.d.y * (p.x - l.o.x) < l.limit;
        };
        // A box lies beyond a line when its corner farthest to the line's left does.
        auto box_beyond = [&](const Line& l, const Rect& r) {
            return beyond(l, {l.d.y < 0 ? r.max.x : r.min.x, l.d.x > 0 ? r.max.y : r.min.y});
        };
        auto inside = [&](Vec2 p) {
            return !beyond(lines[0], p) && !beyond(lines[1], p) && !beyond(lines[2], p);
        };
        struct Range {
            std::size_t lo, hi, node;
            int axis;
            Rect region;
        };
        const Rect box{{std::min({a.x, b.x, c.x}) - grow, std::min({a.y, b.y, c.y}) - grow},
                       {std::max({a.x, b.x, c.x}) + grow, std::max({a.y, b.y, c.y}) + grow}};
        std::array<Range, 80> stack;
        std::size_t top = 0, looked = 0;
        stack[top++] = {0, items_.size(), 1, 0, box};
        while (top > 0) {
            const Range g = stack[--top];
            if (live_[g.node] == 0 || g.region.min.x > g.region.max.x ||
                g.region.min.y > g.region.max.y)
                continue;
            if (box_beyond(lines[0], g.region) || box_beyond(lines[1], g.region) ||
                box_beyond(lines[2], g.region))
                continue;
            auto in_box = [&](Vec2 p) {
                return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y &&
                       p.y <= box.max.y;
            };
            if (g.hi - g.lo <= kLeaf) {
                looked += g.hi - g.lo;
                for (std::size_t i = g.lo; i < g.hi; ++i)
                    if (in_box(items_[i].p) && inside(items_[i].p)) visit(items_[i].id);
                continue;
            }
            const std::size_t mid = g.lo + (g.hi - g.lo) / 2;
            const Item& m = items_[mid];
            ++looked;
            if (in_box(m.p) && inside(m.p)) visit(m.id);
            Rect low = g.region, high = g.region;
            if (g.axis) {
                low.max.y = std::min(low.max.y, m.p.y);
                high.min.y = std::max(high.min.y, m.p.y);
            } else {
                low.max.x = std::min(low.max.x, m.p.x);
                high.min.x = std::max(high.min.x, m.p.x);
            }
            stack[top++] = {mid + 1, g.hi, 2 * g.node + 1, g.axis ^ 1, high};
            stack[top++] = {g.lo, mid, 2 * g.node, g.axis ^ 1, low};
        }
        return looked;
    }

    // The point nearest to `c` that `accept(id)` takes, closer than `r`; -1 when there is none.
    // Adds how many points it looked at to `looked`. Nearer subtrees go first, and subtrees
    // whose region lies farther away than the best so far are skipped.
    template <class Accept>
    int nearest(Vec2 c, double r, Accept accept, std::size_t& looked) const {
        if (items_.empty()) return -1;
        struct Range {
            std::size_t lo, hi, node;
            int axis;
            Rect region;
        };
        constexpr double inf = std::numeric_limits<double>::infinity();
        std::array<Range, 80> stack;
        std::size_t top = 0;
        stack[top++] = {0, items_.size(), 1, 0, {{-inf, -inf}, {inf, inf}}};
        double best2 = r * r;
        int best = -1;
        auto take = [&](const Item& it) {
            const double dx = it.p.x - c.x, dy = it.p.y - c.y, d2 = dx * dx + dy * dy;
            if (d2 < best2 && accept(it.id)) {
                best2 = d2;
                best = it.id;
            }
        };
        while (top > 0) {
            const Range g = stack[--top];
            if (live_[g.node] == 0) continue;
            const double dx = std::max({0.0, g.region.min.x - c.x, c.x - g.region.max.x});
            const double dy = std::max({0.0, g.region.min.y - c.y, c.y - g.region.max.y});
            if (dx * dx + dy * dy >= best2) continue;
            if (g.hi - g.lo <= kLeaf) {
                looked += g.hi - g.lo;
                for (std::size_t i = g.lo; i < g.hi; ++i) take(items_[i]);
                continue;
            }
            const std::size_t mid = g.lo + (g.hi - g.lo) / 2;
            const Item& m = items_[mid];
            ++looked;
            take(m);
            Rect low = g.region, high = g.region;
            const double split = g.axis ? m.p.y : m.p.x;
            if (g.axis) {
                low.max.y = high.min.y = split;
            } else {
                low.max.x = high.min.x = split;
            }
            const Range left{g.lo, mid, 2 * g.node, g.axis ^ 1, low};
            const Range right{mid + 1, g.hi, 2 * g.node + 1, g.axis ^ 1, high};
            // The side of the split that holds c is searched first.
            if ((g.axis ? c.y : c.x) < split) {
                stack[top++] = right;
                stack[top++] = left;
            } else {
                stack[top++] = left;
                stack[top++] = right;
            }
        }
        return best;
    }

  private:
    struct Item {
        Vec2 p;
        int id;
    };
    static constexpr std::size_t kLeaf = 16;

    void split(std::size_t lo, std::size_t hi, int axis, std::size_t node) {
        live_[node] = static_cast<std::uint32_t>(hi - lo);
        if (hi - lo <= kLeaf) {
            for (std::size_t i = lo; i < hi; ++i)
                where_[static_cast<std::size_t>(items_[i].id - base_)] = i;
            return;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        std::nth_element(items_.begin() + static_cast<std::ptrdiff_t>(lo),
                         items_.begin() + static_cast<std::ptrdiff_t>(mid),
                         items_.begin() + static_cast<std::ptrdiff_t>(hi),
                         [axis](const Item& a, const Item& b) {
                             const double u = axis ? a.p.y : a.p.x, v = axis ? b.p.y : b.p.x;
                             return u < v || (u == v && a.id < b.id);
                         });
        where_[static_cast<std::size_t>(items_[mid].id - base_)] = mid;
        split(lo, mid, axis ^ 1, 2 * node);
        split(mid + 1, hi, axis ^ 1, 2 * node + 1);
    }

    std::vector<Item> items_;
    std::vector<std::size_t> where_;   // item position of each id, from base_ on
    std::vector<std::uint32_t> live_;  // points still in each subtree, numbered as a heap
    int base_ = 0;
};

}  // namespace tl::solid::detail
