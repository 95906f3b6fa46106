// The bounding-volume hierarchy over one analysis mesh, and the two ray passes over it: which
// face each triangle lies against (contacts) and how thick the wall behind each triangle is.
//
// The tree is built by binned surface-area heuristic with 16 bins per axis and 32-bit boxes
// widened against rounding. Ranges above 4,096 triangles build their two halves in parallel;
// the tree is the same for every thread count. Queries allocate nothing and only read the tree.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tl-analysis/cancel.hpp"
#include "tl-analysis/mesh.hpp"

namespace tl::analysis {

// No member has a default value, so that the list of them can be made without a pass over it
// (see `UninitAllocator`); the build writes every member of every node.
struct BvhNode {
    // Lowest x, y, z, highest x, y, z.
    std::array<float, 6> box;
    // Leaf: the first slot of its triangles. Inner node: the distance in nodes to its right
    // child (the left child is the next node).
    std::uint32_t first;
    // Leaf: 1 to 8 triangles. 0 marks an inner node.
    std::uint32_t count;
};

// The query layout: one record per inner node at even depth (the root is at depth 0) holding the
// boxes of its two children and of their children, the very floats of their `BvhNode` boxes, so
// that one fetch answers two levels of slab tests. Lanes 0 and 1 are the children, 2 and 3 the
// first child's children, 4 and 5 the second child's. The first four lanes share the cache lines
// of the references; the last two are read only when the walk goes there.
//
// No member has a default value, so that a list of them can be made without a pass over it (see
// `UninitAllocator`); the build writes every byte of every record.
struct alignas(64) BvhWide {
    // Per lane: a leaf's first slot; for lanes 2 to 5 an inner node's record.
    std::array<std::uint32_t, 6> child;
    // Per lane: a leaf's triangle count, 0 for an inner node (or an empty lane).
    std::array<std::uint8_t, 6> count;
    // Lowest and highest x, y, z of lanes 0 to 3, then of lanes 4 and 5.
    alignas(16) std::array<std::array<float, 4>, 3> lo4;
    std::array<std::array<float, 4>, 3> hi4;
    std::array<std::array<float, 2>, 3> lo2;
    std::array<std::array<float, 2>, 3> hi2;
};

// Makes a list's new elements without initialising them, so that the pool's tasks that fill them
// are the first to touch their pages instead of one pass on the calling thread.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

struct RayHit {
    double t = 0;  // in units of the direction vector
    std::uint32_t triangle = 0;
};

struct TriangleBvh {
    // Depth-first pre-order; node 0 is the root.
    std::vector<BvhNode, UninitAllocator<BvhNode>> nodes;
    // Per slot, in the order the build left the triangles: corners, the mesh triangle, and its
    // normal (read by the contact test). The two large lists are made without a pass of zeros,
    // so that the build's parallel fill touches their pages first.
    std::vector<std::array<Corner, 3>, UninitAllocator<std::array<Corner, 3>>> slot_corners;
    std::vector<std::uint32_t> slot_triangles;
    std::vector<Point3, UninitAllocator<Point3>> slot_normals;
    // The records of the inner nodes at even depth, in pre-order (the root's first): what the
    // queries walk. They test the same boxes against the same distances in the same order as a
    // walk of `nodes` would, so the answers are those of the tree itself.
    std::vector<BvhWide, UninitAllocator<BvhWide>> wides;

    // Depth never exceeds 63 surface-area levels plus the halving levels below them, so the
    // fixed traversal stack of this size always suffices.
    static constexpr std::size_t stack_size = 128;

    // ---- construction --------------------------------------------------------------------
    static TriangleBvh build(const AnalysisMesh& mesh);

    // ---- queries -------------------------------------------------------------------------
    // The nearest front-facing hit in (t_min, t_max) on a triangle other than `query` whose
    // normal points against `query_normal` (dot below -0.9).
    std::optional<RayHit> closest_contact(const Point3& origin, const Point3& direction,
                                          double t_min, double t_max, std::uint32_t query,
                                          const Point3& query_normal) const;
    // The nearest hit in (t_min, t_max) through the back of a triangle other than `query` that
    // has no contact.
    std::optional<RayHit> closest_exit(const Point3& origin, const Point3& direction, double t_min,
                                       double t_max, std::uint32_t query,
                                       std::span<const std::optional<std::uint32_t>> contacts) const;

    // ---- information ---------------------------------------------------------------------
    // The number of levels (the root alone is 1); walks the tree.
    std::size_t depth() const;
};

// Per triangle the face it lies against back to back within a band of eps = diagonal × 1e-6 +
// 0.001 mm, or none. Degenerate triangles get none. Polls `cancel` at least every 32,768 triangles.
[[nodiscard]] std::expected<Contacts, std::string> contact_pass(const AnalysisMesh& mesh, const TriangleBvh& bvh,
                                                  const CancelCheck& cancel);

// Per triangle the distance from its centre straight into the material to the back of the
// wall, +inf where none was measured (degenerate and contact triangles, rays that escape).
// Polls `cancel` at least every 32,768 triangles.
[[nodiscard]] std::expected<std::vector<float>, std::string> thickness_pass(const AnalysisMesh& mesh,
                                                              const TriangleBvh& bvh,
                                                              const Contacts& contacts,
                                                              const CancelCheck& cancel);

}  // namespace tl::analysis
