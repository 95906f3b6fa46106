#include "boolean_collider.hpp"

#include <algorithm>
#include <cmath>

namespace tl::solid::detail {

namespace {

constexpr std::int32_t kLeafSize = 4;

std::uint32_t spread(std::uint32_t v) {
    v = (v | (v << 16)) & 0x030000FF;
    v = (v | (v << 8)) & 0x0300F00F;
    v = (v | (v << 4)) & 0x030C30C3;
    v = (v | (v << 2)) & 0x09249249;
    return v;
}

// The nodes of the tree over n sorted triangles, which halves ranges until they hold at most
// kLeafSize. Ranges of one depth differ in length by at most one, so few lengths are counted.
std::size_t tree_nodes(std::int32_t n, std::vector<std::pair<std::int32_t, std::size_t>>& known) {
    if (n <= kLeafSize) return 1;
    for (const auto& [len, nodes] : known)
        if (len == n) return nodes;
    const std::size_t nodes = 1 + tree_nodes(n / 2, known) + tree_nodes(n - n / 2, known);
    known.push_back({n, nodes});
    return nodes;
}

Box merge(const Box& a, const Box& b) {
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)},
            {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)}};
}

}  // namespace

Collider::Collider(const MeshData& m, const Cancel& cancel, const Box* region) {
    const std::size_t count = m.tri.size();
    if (count == 0) return;
    constexpr std::size_t kGrain = 1u << 14;
    // Triangle boxes are made again where needed rather than kept in input order beside the
    // sorted copy: the two lists would be the collider's largest part.
    auto tri_box = [&](std::size_t t) {
        const Vec3 a = m.pos[m.tri[t][0]], p = m.pos[m.tri[t][1]], c = m.pos[m.tri[t][2]];
        return merge(box_of(a, p), box_of(c, c));
    };
    // The triangles in the tree, in index order: all of them, or those that meet the region.
    std::vector<std::int32_t> kept;
    if (region) {
        // Kept per block on the pool, then joined in block order.
        std::vector<std::vector<std::int32_t>> found((count + kGrain - 1) / kGrain);
        if (!parallel_blocks(count, kGrain, cancel, [&](std::size_t b, std::size_t e) {
                std::vector<std::int32_t>& mine = found[b / kGrain];
                for (std::size_t t = b; t < e; ++t)
                    if (boxes_meet(tri_box(t), *region))
                        mine.push_back(static_cast<std::int32_t>(t));
            }))
            return;
        std::size_t total = 0;
        for (const auto& f : found) total += f.size();
        kept.reserve(total);
        for (const auto& f : found) kept.insert(kept.end(), f.begin(), f.end());
    }
    const std::size_t n = region ? kept.size() : count;
    if (n == 0) return;
    auto tri_at = [&](std::size_t k) { return region ? static_cast<std::size_t>(kept[k]) : k; };
    const std::size_t blocks = (n + kGrain - 1) / kGrain;
    std::vector<Box> block_box(blocks);
    // The lists are megabytes of fresh memory around a fan of 100,000 triangles: filled with
    // looks (a stop leaves no tree). A std::vector's growth clears it on one thread, so each
    // grows on a task of its own beside a pass; reserved here, so that the memory comes from
    // this thread's heap.
    std::vector<std::uint64_t> keys;
    keys.reserve(n);
    bool boxed = false, grown = false;
    parallel_invoke(
        n, [&] { grown = cancellable_resize(keys, n, cancel); },
        [&] {
            boxed = parallel_blocks(n, kGrain, cancel, [&](std::size_t b, std::size_t e) {
                Box all = tri_box(tri_at(b));
                for (std::size_t k = b + 1; k < e; ++k) all = merge(all, tri_box(tri_at(k)));
                block_box[b / kGrain] = all;
            });
        });
    if (!boxed || !grown) return;
    Box all = block_box[0];
    for (const Box& b : block_box) all = merge(all, b);
    const Vec3 size = all.size();
    auto cell = [&](double v, double lo, double extent) {
        // Compared before the conversion: a NaN or an overflow must not reach it.
        const double c = (v - lo) / extent * 1023.0;
        if (!(c > 0)) return 0u;
        return c < 1023.0 ? static_cast<std::uint32_t>(c) : 1023u;
    };
    if (!parallel_blocks(n, kGrain, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k) {
                const std::size_t t = tri_at(k);
                const Box box = tri_box(t);
                const Vec3 c = (box.min + box.max) * 0.5;
                const std::uint32_t code = (spread(cell(c.x, all.min.x, size.x)) << 2) |
                                           (spread(cell(c.y, all.min.y, size.y)) << 1) |
                                           spread(cell(c.z, all.min.z, size.z));
                // Unique keys: a deterministic order.
                keys[k] = (std::uint64_t{code} << 32) | static_cast<std::uint32_t>(t);
            }
        }))
        return;
    order_.reserve(n);
    tri_box_.reserve(n);
    bool sorted = false;
    parallel_invoke(
        n, [&] { sorted = cancellable_sort(keys, std::less<>(), cancel); },
        [&] {
            grown =
                cancellable_resize(order_, n, cancel) && cancellable_resize(tri_box_, n, cancel);
        });
    if (!sorted || !grown) {
        order_.clear();
        return;
    }
    kept = {};
    if (!parallel_blocks(n, kGrain, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k) {
                order_[k] = static_cast<std::int32_t>(keys[k] & 0xFFFFFFFFu);
                tri_box_[k] = tri_box(static_cast<std::size_t>(order_[k]));
            }
        })) {
        order_.clear();
        return;
    }
    keys = {};
    // Exactly: an estimate either grows the list (a copy) or leaves memory never written,
    // which later allocations there fault in page by page.
    std::vector<std::pair<std::int32_t, std::size_t>> known;
    nodes_.reserve(tree_nodes(static_cast<std::int32_t>(n), known));
    cancel_ = &cancel;
    build(0, static_cast<std::int32_t>(n));
    cancel_ = nullptr;
    // A tree whose build was cancelled is incomplete: none at all.
    if (stopped_) nodes_.clear();
}

std::int32_t Collider::build(std::int32_t lo, std::int32_t hi) {
    const auto index = static_cast<std::int32_t>(nodes_.size());
    nodes_.push_back({});
    // The context is looked at every 4,096 nodes; once cancelled, the rest are left unbuilt.
    if ((index & 0xFFF) == 0 && !stopped_ && (*cancel_)()) stopped_ = true;
    if (stopped_) return index;
    if (hi - lo <= kLeafSize) {
        Box b = tri_box_[lo];
        for (std::int32_t k = lo + 1; k < hi; ++k) b = merge(b, tri_box_[k]);
        nodes_[index] = {b, lo, hi - lo};
        return index;
    }
    const std::int32_t mid = lo + (hi - lo) / 2;
    const std::int32_t left = build(lo, mid);
    const std::int32_t right = build(mid, hi);
    nodes_[index] = {merge(nodes_[left].box, nodes_[right].box), left, -right};
    return index;
}

}  // namespace tl::solid::detail
