// Union-find over the indices 0…n−1, for the mesh code that joins vertices, corners and
// triangles into pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tl {

// Path halving, and the smaller index always becomes the root: once the unions are done, every
// set's root is its smallest member, whatever order the unions came in. `Index` is an integer
// type wide enough for every index.
template <class Index>
class DisjointSets {
  public:
    DisjointSets() = default;
    explicit DisjointSets(std::size_t n) { add(n); }

    // Appends `count` singletons after the present members; with reserve, a large set can be
    // filled a step at a time.
    void add(std::size_t count) {
        const std::size_t start = parent_.size();
        parent_.resize(start + count);
        for (std::size_t i = start; i < parent_.size(); ++i) parent_[i] = static_cast<Index>(i);
    }
    void reserve(std::size_t n) { parent_.reserve(n); }
    // Back to `n` singletons, keeping the storage.
    void reset(std::size_t n) {
        parent_.clear();
        add(n);
    }
    std::size_t size() const { return parent_.size(); }

    Index find(Index x) {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }
    void unite(Index a, Index b) {
        a = find(a);
        b = find(b);
        if (a < b) parent_[b] = a;
        if (b < a) parent_[a] = b;
    }

  private:
    std::vector<Index> parent_;
};

}  // namespace tl
