// A static 2-D tree over a set of points, for the ear clipper's question "which corners lie
// near this ear": built once by median splits alternating x and y, queried by box. Points that
// stop mattering are skipped by the caller rather than taken out, so the tree never changes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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
        for (const int id : ids) items_.push_back({at(id), id});
        split(0, items_.size(), 0);
    }

    // Calls `visit(id)` for every point in the closed box; returns how many points it looked at.
    template <class Visit>
    std::size_t query(const Rect& box, Visit visit) const {
        if (items_.empty()) return 0;
        struct Range {
            std::size_t lo, hi;
            int axis;
        };
        // Each level leaves at most one range waiting, and a tree of 2^32 points is 32 deep.
        std::array<Range, 80> stack;
        std::size_t top = 0, looked = 0;
        stack[top++] = {0, items_.size(), 0};
        auto inside = [&](const Item& it) {
            return it.p.x >= box.min.x && it.p.x <= box.max.x && it.p.y >= box.min.y &&
                   it.p.y <= box.max.y;
        };
        while (top > 0) {
            const Range r = stack[--top];
            if (r.hi - r.lo <= kLeaf) {
                looked += r.hi - r.lo;
                for (std::size_t i = r.lo; i < r.hi; ++i)
                    if (inside(items_[i])) visit(items_[i].id);
                continue;
            }
            const std::size_t mid = r.lo + (r.hi - r.lo) / 2;
            const Item& m = items_[mid];
            ++looked;
            if (inside(m)) visit(m.id);
            const double c = r.axis ? m.p.y : m.p.x;
            if ((r.axis ? box.max.y : box.max.x) >= c) stack[top++] = {mid + 1, r.hi, r.axis ^ 1};
            if ((r.axis ? box.min.y : box.min.x) <= c) stack[top++] = {r.lo, mid, r.axis ^ 1};
        }
        return looked;
    }

  private:
    struct Item {
        Vec2 p;
        int id;
    };
    static constexpr std::size_t kLeaf = 8;

    void split(std::size_t lo, std::size_t hi, int axis) {
        while (hi - lo > kLeaf) {
            const std::size_t mid = lo + (hi - lo) / 2;
            std::nth_element(items_.begin() + static_cast<std::ptrdiff_t>(lo),
                             items_.begin() + static_cast<std::ptrdiff_t>(mid),
                             items_.begin() + static_cast<std::ptrdiff_t>(hi),
                             [axis](const Item& a, const Item& b) {
                                 const double u = axis ? a.p.y : a.p.x, v = axis ? b.p.y : b.p.x;
                                 return u < v || (u == v && a.id < b.id);
                             });
            split(lo, mid, axis ^ 1);
            lo = mid + 1;
            axis ^= 1;
        }
    }

    std::vector<Item> items_;
};

}  // namespace tl::solid::detail
