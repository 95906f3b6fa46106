// Whether each cut of a run removed anything, read off the parts before and after the run.
//
// The cuts of a run stand apart: their widened boxes do not meet. Inside cut j's widened box B
// the parts after the run are therefore the parts after cut j, and the parts before the run
// are those before it; on B's faces, which the tool does not reach, both are the same. The
// volume cut j removed is then the flux of the position field through the surface before the
// run inside B less that through the surface after it (the caps on B's faces cancel), so
// clipping both surfaces' triangles to B tells every cut's removed volume without forming any
// cut's own result.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "tl-kernel/build.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::kernel {
namespace {

using solid::Box;
using solid::Vec3;

constexpr double inf = std::numeric_limits<double>::infinity();

double& at(Vec3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
double at(const Vec3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

bool boxes_meet(const Box& a, const Box& b) {
    for (int k = 0; k < 3; ++k)
        if (at(a.max, k) < at(b.min, k) || at(b.max, k) < at(a.min, k)) return false;
    return true;
}

// A static hierarchy over a list of boxes: median splits on the longest axis of the centres.
class BoxTree {
  public:
    explicit BoxTree(const std::vector<Box>& boxes) : boxes_(boxes), order_(boxes.size()) {
        for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
        if (!order_.empty()) build(0, static_cast<std::uint32_t>(order_.size()));
    }

    // f(index) for every box that meets `query`.
    template <class F>
    void visit(const Box& query, F&& f) const {
        if (nodes_.empty()) return;
        std::uint32_t stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const TreeNode& n = nodes_[stack[--top]];
            if (!boxes_meet(n.box, query)) continue;
            if (n.left == 0) {
                for (std::uint32_t i = n.begin; i < n.end; ++i)
                    if (boxes_meet(boxes_[order_[i]], query)) f(order_[i]);
            } else {
                stack[top++] = n.left;
                stack[top++] = n.right;
            }
        }
    }

  private:
    struct TreeNode {
        Box box;
        std::uint32_t begin = 0, end = 0;
        std::uint32_t left = 0, right = 0;  // 0: a leaf (the root is never a child)
    };

    std::uint32_t build(std::uint32_t begin, std::uint32_t end) {
        const std::uint32_t self = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({});
        Box box{{inf, inf, inf}, {-inf, -inf, -inf}};
        Box centres = box;
        for (std::uint32_t i = begin; i < end; ++i) {
            const Box& b = boxes_[order_[i]];
            for (int k = 0; k < 3; ++k) {
                at(box.min, k) = std::min(at(box.min, k), at(b.min, k));
                at(box.max, k) = std::max(at(box.max, k), at(b.max, k));
                const double c = 0.5 * (at(b.min, k) + at(b.max, k));
                at(centres.min, k) = std::min(at(centres.min, k), c);
                at(centres.max, k) = std::max(at(centres.max, k), c);
            }
        }
        nodes_[self].box = box;
        nodes_[self].begin = begin;
        nodes_[self].end = end;
        // Depth stays below the visit's stack: halving 4096 boxes takes 10 levels.
        if (end - begin <= 4) return self;
        const Vec3 extent = centres.size();
        const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0
                         : extent.y >= extent.z                       ? 1
                                                                      : 2;
        const std::uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                         [&](std::uint32_t a, std::uint32_t b) {
                             const double ca = at(boxes_[a].min, axis) + at(boxes_[a].max, axis);
                             const double cb = at(boxes_[b].min, axis) + at(boxes_[b].max, axis);
                             return ca != cb ? ca < cb : a < b;
                         });
        const std::uint32_t left = build(begin, mid);
        const std::uint32_t right = build(mid, end);
        nodes_[self].left = left;
        nodes_[self].right = right;
        return self;
    }

    const std::vector<Box>& boxes_;
    std::vector<std::uint32_t> order_;
    std::vector<TreeNode> nodes_;
};

// What a surface shows inside one box: the flux of the position field (taken from the box's
// centre) through its part there, a third of which is the signed volume that part closes with
// the centre, and the bounds of that part.
struct Inside {
    double flux = 0;
    Box bounds{{inf, inf, inf}, {-inf, -inf, -inf}};
    bool any = false;

    void join(const Inside& other) {
        flux += other.flux;
        if (!other.any) return;
        any = true;
        for (int k = 0; k < 3; ++k) {
            at(bounds.min, k) = std::min(at(bounds.min, k), at(other.bounds.min, k));
            at(bounds.max, k) = std::max(at(bounds.max, k), at(other.bounds.max, k));
        }
    }
};

// The convex polygon `poly` cut to the side of the plane coordinate `axis` = `value` where
// `sign` × (coordinate − value) ≥ 0.
void clip(std::vector<Vec3>& poly, std::vector<Vec3>& out, int axis, double value, double sign) {
    out.clear();
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& p = poly[i];
        const Vec3& q = poly[(i + 1) % n];
        const double dp = sign * (at(p, axis) - value), dq = sign * (at(q, axis) - value);
        if (dp >= 0) out.push_back(p);
        if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
            const double t = dp / (dp - dq);
            Vec3 x = p + (q - p) * t;
            at(x, axis) = value;
            out.push_back(x);
        }
    }
    poly.swap(out);
}

void add_triangle(const Vec3* corners, const Box& box, const Vec3& centre, Inside& into,
                  std::vector<Vec3>& poly, std::vector<Vec3>& scratch) {
    poly.assign(corners, corners + 3);
    // Most triangles a cut reaches lie wholly in its box, where every clip would return the
    // triangle as it is.
    const auto inside = [&](const Vec3& p) {
        for (int k = 0; k < 3; ++k)
            if (!(at(p, k) >= at(box.min, k) && at(p, k) <= at(box.max, k))) return false;
        return true;
    };
    if (!(inside(corners[0]) && inside(corners[1]) && inside(corners[2]))) {
        for (int k = 0; k < 3 && !poly.empty(); ++k) {
            clip(poly, scratch, k, at(box.min, k), 1);
            if (!poly.empty()) clip(poly, scratch, k, at(box.max, k), -1);
        }
    }
    if (poly.empty()) return;
    into.any = true;
    for (const Vec3& p : poly) {
        for (int k = 0; k < 3; ++k) {
            at(into.bounds.min, k) = std::min(at(into.bounds.min, k), at(p, k));
            at(into.bounds.max, k) = std::max(at(into.bounds.max, k), at(p, k));
        }
    }
    const Vec3 a = poly[0] - centre;
    for (std::size_t i = 1; i + 1 < poly.size(); ++i)
        into.flux += dot(a, cross(poly[i] - centre, poly[i + 1] - centre)) / 6;
}

// Every box's `Inside` of the solid's surface. The triangles are cut into blocks fixed by
// their count alone and the blocks joined in order, so the sums are the same on any number of
// threads; each block reads its corners a slice at a time rather than from a copy of them all.
std::vector<Inside> surface_inside(const solid::Solid& surface, const BoxTree& tree,
                                   const std::vector<Box>& boxes) {
    constexpr std::size_t slice = 1024;
    const std::size_t n = surface.num_tri();
    const std::size_t grain = std::max<std::size_t>(16384, (n + 31) / 32);
    std::vector<std::vector<Inside>> blocks((n + grain - 1) / grain);
    parallel::parallel_blocks(n, grain, {}, [&](std::size_t begin, std::size_t end) {
        std::vector<Inside>& sums = blocks[begin / grain];
        sums.assign(boxes.size(), {});
        std::vector<Vec3> poly, scratch;
        std::vector<Vec3> corners(3 * slice);
        for (std::size_t from = begin; from < end; from += slice) {
            const std::size_t count = surface.triangle_corners(
                from, std::span(corners).first(3 * std::min(slice, end - from)));
            for (std::size_t t = 0; t < count; ++t) {
                const Vec3* c = &corners[3 * t];
                Box box{c[0], c[0]};
                for (int i = 1; i < 3; ++i)
                    for (int k = 0; k < 3; ++k) {
                        at(box.min, k) = std::min(at(box.min, k), at(c[i], k));
                        at(box.max, k) = std::max(at(box.max, k), at(c[i], k));
                    }
                tree.visit(box, [&](std::uint32_t k) {
                    const Vec3 centre = (boxes[k].min + boxes[k].max) * 0.5;
                    add_triangle(c, boxes[k], centre, sums[k], poly, scratch);
                });
            }
        }
    });
    std::vector<Inside> out(boxes.size());
    for (const auto& sums : blocks)
        for (std::size_t k = 0; k < sums.size(); ++k) out[k].join(sums[k]);
    return out;
}

bool same_bounds(const Inside& a, const Inside& b, double g) {
    if (a.any != b.any) return false;
    if (!a.any) return true;
    for (int k = 0; k < 3; ++k)
        if (!(std::abs(at(a.bounds.min, k) - at(b.bounds.min, k)) <= g) ||
            !(std::abs(at(a.bounds.max, k) - at(b.bounds.max, k)) <= g))
            return false;
    return true;
}

}  // namespace

solid::Box widened_box(const solid::Box& box) {
    double magnitude = 0;
    for (int k = 0; k < 3; ++k)
        magnitude = std::max({magnitude, std::abs(at(box.min, k)), std::abs(at(box.max, k))});
    const double d = 1e-3 + 1e-9 * magnitude;
    return {box.min - Vec3{d, d, d}, box.max + Vec3{d, d, d}};
}

bool boxes_apart(const solid::Box& a, const solid::Box& b) {
    return !boxes_meet(a, b);
}

std::optional<std::vector<bool>> cuts_without_effect(const Parts& before, const Parts& after,
                                                     std::span<const solid::Box> tools) {
    std::vector<bool> no_effect(tools.size(), true);
    for (std::size_t f = 0; f < before.size(); ++f) {
        const PartSolid* was = before[f].get();
        if (!was) continue;
        std::vector<std::size_t> reaching;
        std::vector<Box> boxes;
        for (std::size_t j = 0; j < tools.size(); ++j) {
            if (!boxes_overlap(tools[j], was->bounds)) continue;
            reaching.push_back(j);
            boxes.push_back(widened_box(tools[j]));
        }
        if (reaching.empty()) continue;
        // A filament the run took away entirely: which cut emptied it only the cuts can tell.
        const PartSolid* now = f < after.size() ? after[f].get() : nullptr;
        if (!now) return std::nullopt;
        const BoxTree tree(boxes);
        const std::vector<Inside> inside_before =
            surface_inside(was->solid, tree, boxes);
        const std::vector<Inside> inside_after =
            surface_inside(now->solid, tree, boxes);
        // The no-effect test of `same_parts`, step by step. Its bounds tolerance is taken from
        // the smallest of the parts the cuts went through (the last), so bounds found the same
        // here are the same for every cut's own test.
        const Vec3 size = now->bounds.size();
        const double g = std::max({size.x, size.y, size.z, 1.0}) * 1e-9;
        double volume = was->volume();
        for (std::size_t k = 0; k < reaching.size(); ++k) {
            const double removed = inside_before[k].flux - inside_after[k].flux;
            if (!(std::abs(removed) <= std::max(volume, 1.0) * 1e-6))
                no_effect[reaching[k]] = false;
            else if (!same_bounds(inside_before[k], inside_after[k], g))
                return std::nullopt;
            volume -= removed;
        }
    }
    return no_effect;
}

}  // namespace tl::kernel
