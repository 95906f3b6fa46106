// A 2-D tree over a set of points, for the ear clipper's question "which corners lie near this
// ear" and the sheet cut's "which corners lie near this edge": built once by median splits
// alternating x and y, queried by box or by segment. Points taken out stay
// where they are, but every subtree counts the points still in it and a query skips the empty
// ones: a clipper eats a ring away from one place, and the long open sides it leaves would
// otherwise look at the whole eaten part again for every ear.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tl-solid/vec.hpp"

namespace tl::solid::detail {

class PointTree {
  public:
    // Holds the ids of `ids` at the positions `at(id)` gives. Ties in a coordinate split by
    // id, so the same points always give the same tree. Each subtree's bounds, which only
    // `query_segment` reads, are kept where `for_segments` asks for them: the ear clipper
    // builds a tree for every polygon it clips and never asks.
    template <class At>
    void build(const std::vector<int>& ids, At at, bool for_segments = false) {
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
        if (for_segments)
            boxes_.resize(live_.size());
        else
            boxes_.clear();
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

    // Calls `visit(id)` for every point in `box` (its bounds included), subtree by subtree,
    // skipping the subtrees emptied by `remove`. Returns how many points it looked at.
    template <class Visit>
    std::size_t query_box(const Rect& box, Visit visit) const {
        if (items_.empty()) return 0;
        struct Range {
            std::size_t lo, hi, node;
            int axis;
        };
        std::array<Range, 80> stack;
        std::size_t top = 0, looked = 0;
        if (live_[1] != 0) stack[top++] = {0, items_.size(), 1, 0};
        // Without branches: most points a leaf holds are outside the box, at random.
        auto in_box = [&](Vec2 p) {
            return (p.x >= box.min.x) & (p.x <= box.max.x) & (p.y >= box.min.y) &
                   (p.y <= box.max.y);
        };
        while (top > 0) {
            const Range g = stack[--top];
            if (g.hi - g.lo <= kLeaf) {
                looked += g.hi - g.lo;
                for (std::size_t i = g.lo; i < g.hi; ++i)
                    if (in_box(items_[i].p)) visit(items_[i].id);
                continue;
            }
            const std::size_t mid = g.lo + (g.hi - g.lo) / 2;
            const Item& m = items_[mid];
            ++looked;
            if (in_box(m.p)) visit(m.id);
            // Ties in the split coordinate lie on both sides of it.
            const double split = g.axis ? m.p.y : m.p.x;
            if ((g.axis ? box.max.y : box.max.x) >= split && live_[2 * g.node + 1] != 0)
                stack[top++] = {mid + 1, g.hi, 2 * g.node + 1, g.axis ^ 1};
            if ((g.axis ? box.min.y : box.min.x) <= split && live_[2 * g.node] != 0)
                stack[top++] = {g.lo, mid, 2 * g.node, g.axis ^ 1};
        }
        return looked;
    }

    // Calls `visit(id)` for the points of every subtree whose box the segment from p to q
    // passes within `reach`: among them, once each, every point within `reach` of the
    // segment. Skips the subtrees emptied by `remove`. Returns how many points it looked at.
    // Only for a tree built `for_segments`.
    template <class Visit>
    std::size_t query_segment(Vec2 p, Vec2 q, double reach, Visit visit) const {
        assert(boxes_.size() == live_.size());
        if (items_.empty() || live_[1] == 0) return 0;
        struct Range {
            std::size_t lo, hi, node;
        };
        std::array<Range, 80> stack;
        std::size_t top = 0, looked = 0;
        stack[top++] = {0, items_.size(), 1};
        while (top > 0) {
            const Range g = stack[--top];
            const Rect& b = boxes_[g.node];
            if (!passes(p, q, {b.min - Vec2{reach, reach}, b.max + Vec2{reach, reach}})) continue;
            if (g.hi - g.lo <= kLeaf) {
                looked += g.hi - g.lo;
                for (std::size_t i = g.lo; i < g.hi; ++i) visit(items_[i].id);
                continue;
            }
            const std::size_t mid = g.lo + (g.hi - g.lo) / 2;
            ++looked;
            visit(items_[mid].id);
            if (live_[2 * g.node + 1] != 0) stack[top++] = {mid + 1, g.hi, 2 * g.node + 1};
            if (live_[2 * g.node] != 0) stack[top++] = {g.lo, mid, 2 * g.node};
        }
        return looked;
    }

    // The point nearest to c (by squared distance, as dx * dx + dy * dy) of those `accept(id)`
    // takes, among those nearer than r2: its id, or -1 when there is none. Each subtree is
    // searched nearer side first, and one lying beyond the nearest found so far is skipped;
    // `accept` is asked only of points that would be nearer. Of points equally near, any one.
    // Adds the points it looked at to `looked`.
    template <class Accept>
    int nearest(Vec2 c, double r2, Accept accept, std::size_t& looked) const {
        if (items_.empty() || live_[1] == 0) return -1;
        struct Range {
            std::size_t lo, hi, node;
            int axis;
            double gap2;  // a lower bound on the squared distance of the range's points
        };
        std::array<Range, 80> stack;
        std::size_t top = 0;
        stack[top++] = {0, items_.size(), 1, 0, 0.0};
        int best = -1;
        double best2 = r2;
        auto consider = [&](const Item& item) {
            const double dx = item.p.x - c.x, dy = item.p.y - c.y;
            const double d2 = dx * dx + dy * dy;
            if (d2 < best2 && accept(item.id)) {
                best2 = d2;
                best = item.id;
            }
        };
        while (top > 0) {
            const Range g = stack[--top];
            if (!(g.gap2 < best2)) continue;
            if (g.hi - g.lo <= kLeaf) {
                looked += g.hi - g.lo;
                for (std::size_t i = g.lo; i < g.hi; ++i) consider(items_[i]);
                continue;
            }
            const std::size_t mid = g.lo + (g.hi - g.lo) / 2;
            const Item& m = items_[mid];
            ++looked;
            consider(m);
            // The far side's points lie at least |diff| away along the axis (ties in the split
            // coordinate, on both sides, at least 0).
            const double diff = g.axis ? c.y - m.p.y : c.x - m.p.x;
            const Range left{g.lo, mid, 2 * g.node, g.axis ^ 1, g.gap2};
            const Range right{mid + 1, g.hi, 2 * g.node + 1, g.axis ^ 1, g.gap2};
            const Range& near_side = diff < 0 ? left : right;
            Range far_side = diff < 0 ? right : left;
            far_side.gap2 = std::max(g.gap2, diff * diff);
            if (live_[far_side.node] != 0 && far_side.gap2 < best2) stack[top++] = far_side;
            if (live_[near_side.node] != 0) stack[top++] = near_side;
        }
        return best;
    }

  private:
    struct Item {
        Vec2 p;
        int id;
    };
    static constexpr std::size_t kLeaf = 16;

    // Whether the segment from p to q meets the box (its bounds included).
    static bool passes(Vec2 p, Vec2 q, const Rect& box) {
        double t0 = 0, t1 = 1;
        const double from[2] = {p.x, p.y}, step[2] = {q.x - p.x, q.y - p.y};
        const double low[2] = {box.min.x, box.min.y}, high[2] = {box.max.x, box.max.y};
        for (int a = 0; a < 2; ++a) {
            if (step[a] == 0) {
                if (from[a] < low[a] || from[a] > high[a]) return false;
                continue;
            }
            double ta = (low[a] - from[a]) / step[a], tb = (high[a] - from[a]) / step[a];
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
            if (t0 > t1) return false;
        }
        return true;
    }

    static Rect joined(Rect r, Vec2 p) {
        return {{std::min(r.min.x, p.x), std::min(r.min.y, p.y)},
                {std::max(r.max.x, p.x), std::max(r.max.y, p.y)}};
    }

    void split(std::size_t lo, std::size_t hi, int axis, std::size_t node) {
        live_[node] = static_cast<std::uint32_t>(hi - lo);
        const bool bounded = !boxes_.empty();
        if (hi - lo <= kLeaf) {
            for (std::size_t i = lo; i < hi; ++i)
                where_[static_cast<std::size_t>(items_[i].id - base_)] = i;
            if (bounded && hi > lo) {
                Rect box{items_[lo].p, items_[lo].p};
                for (std::size_t i = lo + 1; i < hi; ++i) box = joined(box, items_[i].p);
                boxes_[node] = box;
            }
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
        if (!bounded) return;
        // Both sides hold a point: a range over the leaf size splits into two nonempty ones.
        const Rect& l = boxes_[2 * node];
        const Rect& r = boxes_[2 * node + 1];
        boxes_[node] = joined(joined(joined(l, r.min), r.max), items_[mid].p);
    }

    std::vector<Item> items_;
    std::vector<std::size_t> where_;   // item position of each id, from base_ on
    std::vector<std::uint32_t> live_;  // points still in each subtree, numbered as a heap
    std::vector<Rect> boxes_;          // each subtree's bounds, numbered alike
    int base_ = 0;
};

}  // namespace tl::solid::detail
