// Union-find over a range of indices, and the edge uses that mesh builders pair up with it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <type_traits>
#include <vector>

namespace tl::solid::detail {

// Union-find with path halving; the smaller index becomes the root, so roots do not depend on
// the order of the unions.
struct DisjointSets {
    std::vector<std::int32_t> parent;
    explicit DisjointSets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    std::int32_t find(std::int32_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }
    void unite(std::int32_t a, std::int32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (a < b)
            parent[b] = a;
        else
            parent[a] = b;
    }
};

// Union-find that many threads may unite in at once. As in DisjointSets the smaller index
// becomes the root, so once the unions are done every set's root is its smallest member,
// whatever the threads' interleaving.
class ConcurrentDisjointSets {
  public:
    explicit ConcurrentDisjointSets(std::size_t n) : parent_(n) {
        for (std::size_t i = 0; i < n; ++i)
            parent_[i].store(static_cast<std::int32_t>(i), kRelaxed);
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
    std::vector<std::atomic<std::int32_t>> parent_;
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
