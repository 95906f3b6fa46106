// A bounding-volume hierarchy over the triangles of a mesh, for the candidate pairs of a
// Boolean: which triangles' boxes meet a query box.
#pragma once

#include <type_traits>
#include <vector>

#include "mesh_data.hpp"

namespace tl::solid::detail {

// Boxes are closed: boxes that only touch count as meeting, because the symbolic perturbation
// can make elements that touch interact.
inline bool boxes_meet(const Box& a, const Box& b) {
    return !(a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y ||
             a.max.z < b.min.z || b.max.z < a.min.z);
}

inline Box box_of(Vec3 a, Vec3 b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
            {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

inline Box grown(const Box& b, double by) {
    return {{b.min.x - by, b.min.y - by, b.min.z - by}, {b.max.x + by, b.max.y + by, b.max.z + by}};
}

// The box that holds every query a Boolean asks of `of`'s hierarchy on behalf of `from`: the
// boxes of `from`'s edges grown by `reach`, and the upward rays from `from`'s vertices to the
// top of `of`.
inline Box query_region(const MeshData& of, const MeshData& from, double reach) {
    const Box b = grown(from.bbox, reach);
    return {b.min, {b.max.x, b.max.y, std::max(b.max.z, of.bbox.max.z)}};
}

class Collider {
  public:
    // The hierarchy of the mesh's triangles, leaves in Morton order of their box centres; with
    // a region, of only the triangles whose boxes meet it, which answers every query inside
    // the region as the whole hierarchy would (a small operand of a Boolean with a large one
    // needs the few triangles near it, not a tree over all). Left empty when cancelled.
    // Cost: O(n) for the boxes, O(k log k) for the k triangles kept, mostly on the shared pool.
    Collider(const MeshData& mesh, const Cancel& cancel, const Box* region = nullptr);

    // Calls hit(triangle) for every triangle whose box meets `box`, in increasing index order
    // within each leaf but otherwise in tree order (deterministic). A hit that returns false
    // ends the walk: around an apex every node meets the box, and a cancelled search should
    // not walk the rest of the tree.
    template <class Hit>
    void query(const Box& box, Hit&& hit) const {
        if (nodes_.empty() || !boxes_meet(nodes_[0].box, box)) return;
        // Nodes on the stack meet the box: children are tested before they are pushed.
        std::int32_t stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = nodes_[stack[--top]];
            if (n.count > 0) {
                for (std::int32_t k = n.first; k < n.first + n.count; ++k) {
                    if (!boxes_meet(tri_box_[k], box)) continue;
                    if constexpr (std::is_void_v<std::invoke_result_t<Hit&, std::int32_t>>)
                        hit(order_[k]);
                    else if (!hit(order_[k]))
                        return;
                }
                continue;
            }
            if (boxes_meet(nodes_[-n.count].box, box)) stack[top++] = -n.count;  // right child
            if (boxes_meet(nodes_[n.first].box, box)) stack[top++] = n.first;    // left, first
        }
    }

  private:
    struct Node {
        Box box;
        std::int32_t first = 0;  // leaf: first sorted triangle; inner: left child
        std::int32_t count = 0;  // leaf: triangles (> 0); inner: minus the right child
    };
    std::int32_t build(std::int32_t lo, std::int32_t hi);

    std::vector<Node> nodes_;
    std::vector<std::int32_t> order_;  // triangles in leaf order
    std::vector<Box> tri_box_;         // their boxes, in the same order
    const Cancel* cancel_ = nullptr;   // while building
    bool stopped_ = false;
};

}  // namespace tl::solid::detail
