// Union-find over a range of indices, and the edge uses that mesh builders pair up with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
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
