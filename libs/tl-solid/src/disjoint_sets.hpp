// Union-find over a range of indices, and the edge uses that mesh builders pair up with it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <numeric>
#include <type_traits>
#include <vector>

#include "vertex_sort.hpp"
#include "tl-base/disjoint_sets.hpp"

namespace tl::solid::detail {

// The shared union-find over the engine's vertex and triangle indices.
struct DisjointSets : tl::DisjointSets<std::int32_t> {
    explicit DisjointSets(std::size_t n) : tl::DisjointSets<std::int32_t>(n) {}
    // The same, set up a step at a time with a look at the context before each: a large one's
    // first fill is a long stretch on one thread. When cancelled it stops short, and the
    // caller, which looks at the context next, must not use it.
    DisjointSets(std::size_t n, const Cancel& cancel) {
        reserve(n);
        while (size() < n && !cancel()) add(std::min(n - size(), kFillStep<std::int32_t>));
    }
};

// Union-find that many threads may unite in at once. As in DisjointSets the smaller index
// becomes the root, so once the unions are done every set's root is its smallest member,
// whatever the threads' interleaving.
class ConcurrentDisjointSets {
  public:
    // Set up on the pool, in blocks with a look at the context before each: on one thread a
    // million of them are milliseconds of first touches. When cancelled it stops short, and
    // the caller, which looks at the context next, must not use it.
    ConcurrentDisjointSets(std::size_t n, const Cancel& cancel)
        : parent_(std::allocator<std::atomic<std::int32_t>>().allocate(n), Release{n}) {
        parallel_blocks(n, 1u << 16, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                std::construct_at(&parent_[i], static_cast<std::int32_t>(i));
        });
    }
    std::int32_t find(std::int32_t x) {
        for (;;) {
            std::int32_t p = parent_[x].load(kRelaxed);
            if (p == x) return x;
            const std::int32_t g = parent_[p].load(kRelaxed);
            // Path halving (parents only ever move up their set); a lost race only leaves a
            // longer path.
            if (g != p) parent_[x].compare_exchange_weak(p, g, kRelaxed);
            x = g;
        }
    }
    void unite(std::int32_t a, std::int32_t b) {
        for (;;) {
            a = find(a);
            b = find(b);
            if (a == b) return;
            if (a > b) std::swap(a, b);
            // Link the larger root under the smaller; retry if it stopped being a root.
            std::int32_t expected = b;
            if (parent_[b].compare_exchange_strong(expected, a, kRelaxed)) return;
        }
    }

  private:
    static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
    static_assert(std::is_trivially_destructible_v<std::atomic<std::int32_t>>);
    struct Release {
        std::size_t n;
        void operator()(std::atomic<std::int32_t>* p) const {
            std::allocator<std::atomic<std::int32_t>>().deallocate(p, n);
        }
    };
    std::unique_ptr<std::atomic<std::int32_t>[], Release> parent_;
};

// The key of the vertex pair {a, b}, whichever way the edge runs.
inline std::uint64_t edge_key(std::int32_t a, std::int32_t b) {
    return (std::uint64_t(std::uint32_t(std::min(a, b))) << 32) | std::uint32_t(std::max(a, b));
}

// One use of an edge: the vertex pair as a key, whether it runs from the higher vertex to the
// lower, and the halfedge (3 * triangle + corner). Sorted, the uses of one vertex pair are
// adjacent, forward ones first.
struct EdgeUse {
    std::uint64_t key;
    std::uint32_t backward;
    std::int32_t halfedge;
    // operator< compares every member: equal uses are the same value.
    using OrderIsTotal = std::true_type;
    static EdgeUse of(std::int32_t from, std::int32_t to, std::int32_t halfedge) {
        return {edge_key(from, to), from > to ? 1u : 0u, halfedge};
    }
    bool operator<(const EdgeUse& o) const {
        if (key != o.key) return key < o.key;
        if (backward != o.backward) return backward < o.backward;
        return halfedge < o.halfedge;
    }
};

}  // namespace tl::solid::detail
