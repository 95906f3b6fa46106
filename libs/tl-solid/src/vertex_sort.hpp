// Counting sorts of a mesh's items by vertex, and a sort of mid-sized lists, on the shared
// parallel loops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tl-parallel/fill.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-parallel/sort.hpp"

namespace tl::solid::detail {

// The engine's passes use the loops, fills and sorts unqualified.
using namespace tl::parallel;

// The fixed blocks the engine's passes over a mesh run in. A pass that finds its block's
// number (or its place in a list of per-block counts) divides a block's start by this, so every
// pass takes it from here: one that kept its own figure would read another's blocks wrongly.
// Fixed blocks, rather than the pool's split, are what keep results independent of the thread
// count.
inline constexpr std::size_t kPassBlock = std::size_t{1} << 12;

// How many of those blocks a pass over `n` elements runs: the length of its per-block results.
inline constexpr std::size_t pass_blocks(std::size_t n) {
    return (n + kPassBlock - 1) / kPassBlock;
}

// Sorts `v` by `<`, a total order (any sort gives the one order), on the pool. cancellable_sort
// leaves a list within one of its pieces (up to 32k elements) to one library sort on the
// calling thread; such lists come at every step of a long chain of Booleans, so they are
// sorted here in pieces side by side and merged pair by pair, level by level. False when
// cancelled.
template <class T, class A>
bool sort_on_pool(std::vector<T, A>& v, const Cancel& cancel) {
    static_assert(requires { typename T::OrderIsTotal; });
    constexpr std::size_t kPiece = std::size_t{1} << 12;
    const std::size_t n = v.size();
    if (n <= kPiece) {
        std::sort(v.begin(), v.end());
        return !cancel();
    }
    if (n > (std::size_t{1} << 15)) return cancellable_sort(v, std::less<>(), cancel);
    if (!parallel_costly_blocks(n, kPiece, cancel, [&](std::size_t b, std::size_t e) {
            std::sort(v.begin() + b, v.begin() + e);
        }))
        return false;
    for (std::size_t width = kPiece; width < n; width *= 2)
        if (!parallel_costly_blocks(
                (n + 2 * width - 1) / (2 * width), 1, cancel, [&](std::size_t m, std::size_t) {
                    const std::size_t b = m * 2 * width;
                    std::inplace_merge(v.begin() + b, v.begin() + std::min(n, b + width),
                                       v.begin() + std::min(n, b + 2 * width));
                }))
            return false;
    return true;
}

// Sorts the items item(0) .. item(n - 1) into `out` in increasing order (by `<`, a total order
// whose first key is the vertex bucket(item), below nv): counted into one list per vertex in
// item order, in a few fixed runs on the pool, and each list then sorted. For the edge and
// face keys of a mesh, whose lists are short, that is a few passes instead of a comparison
// sort of them all. A list longer than 16k (an apex's) is sorted in pieces that look at the
// context. False when cancelled.
template <class T, class Item, class Bucket>
bool sort_by_vertex(std::size_t n, std::size_t nv, Item&& item, Bucket&& bucket,
                    PoolList<T>& out, const Cancel& cancel) {
    const FixedRuns runs(n);
    // at[r * nv + v]: how many items of run r go to v's list, then where its first goes.
    PoolList<std::int32_t> at;
    std::vector<std::int32_t> start;
    if (!pooled_resize(at, runs.count * nv, cancel, 0)) return false;
    if (!runs.each(cancel, [&](std::size_t r, std::size_t k) { ++at[r * nv + bucket(item(k))]; }))
        return false;
    if (!place_run_counts(at, runs.count, nv, start, cancel)) return false;
    // Every entry is written below.
    resize_unwritten(out, n);
    if (!runs.each(cancel, [&](std::size_t r, std::size_t k) {
            const T x = item(k);
            out[at[r * nv + bucket(x)]++] = x;
        }))
        return false;
    // A sort per vertex, far more than a count: on the pool from a few thousand vertices.
    constexpr std::int32_t kLong = 1 << 14;
    if (!parallel_costly_blocks(nv, 2048, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t v = b; v < e; ++v) {
                const std::int32_t size = start[v + 1] - start[v];
                if (size > 1 && size <= kLong) std::sort(&out[start[v]], &out[start[v + 1]]);
            }
        }))
        return false;
    std::vector<T> list;
    for (std::size_t v = 0; v < nv; ++v) {
        if ((v & 0xFFFF) == 0 && cancel()) return false;
        if (start[v + 1] - start[v] <= kLong) continue;
        list.assign(out.begin() + start[v], out.begin() + start[v + 1]);
        if (!cancellable_sort(list, std::less<>(), cancel)) return false;
        std::copy(list.begin(), list.end(), out.begin() + start[v]);
    }
    return true;
}

}  // namespace tl::solid::detail
