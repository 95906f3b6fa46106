// The hierarchy's build (binned surface-area heuristic in 32-bit floats) and its two queries.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/task_arena.h>

#include "tl-analysis/bvh.hpp"
#include "tl-base/number.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

using num::max_ignoring_nan;
using num::min_ignoring_nan;

constexpr float finf = std::numeric_limits<float>::infinity();
// Ranges above this build their halves as two tasks, so that the subtrees the threads take last
// are small and leave the other threads idle only briefly.
constexpr std::size_t parallel_above = 4096;
// Ranges above this gather their node's bounds and bins on the pool, in blocks of the grain.
constexpr std::size_t parallel_gather = 65536;
constexpr std::size_t gather_grain = 16384;
// Ranges up to this size find their split without bins.
constexpr std::size_t few_primitives = 16;
constexpr int bin_count = 16;

struct Primitive {
    std::array<float, 3> lo;
    std::array<float, 3> hi;
    std::uint32_t triangle;

    float centre(int axis) const { return (lo[axis] + hi[axis]) * 0.5f; }
};
static_assert(sizeof(Primitive) == 28 && offsetof(Primitive, hi) == 12, "the corners' loads read four floats");

struct Box {
    // x, y, z, and a fourth lane that the unions carry along and nothing reads.
    alignas(16) std::array<float, 4> lo{finf, finf, finf, finf};
    alignas(16) std::array<float, 4> hi{-finf, -finf, -finf, -finf};

    // Corners of a validated document are finite, so no NaN reaches a box and the plain minimum
    // and maximum equal the NaN-ignoring ones. Of -0 and +0 either may be kept, which nothing
    // downstream can tell apart: the widened node boxes, the bins and the areas come out the same.
#if defined(__SSE2__)
    void grow(__m128 l, __m128 h) {
        _mm_store_ps(lo.data(), _mm_min_ps(_mm_load_ps(lo.data()), l));
        _mm_store_ps(hi.data(), _mm_max_ps(_mm_load_ps(hi.data()), h));
    }
    void grow(const Box& b) { grow(_mm_load_ps(b.lo.data()), _mm_load_ps(b.hi.data())); }
    void grow(const Primitive& p) { grow(low_corner(p), high_corner(p)); }

    // A primitive's corners as four lanes: its 28 bytes hold lowest x, y, z, highest x, y, z and
    // the triangle's number, so the low corner's fourth lane is the highest x and the high
    // corner's is cleared (a number read as a float could be a subnormal, slow to compute on).
    static __m128 low_corner(const Primitive& p) { return _mm_loadu_ps(p.lo.data()); }
    static __m128 high_corner(const Primitive& p) {
        return _mm_and_ps(_mm_loadu_ps(p.hi.data()), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    }
#else
    void grow(const std::array<float, 3>& l, const std::array<float, 3>& h) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], l[a]);
            hi[a] = std::max(hi[a], h[a]);
        }
    }
    void grow(const Box& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
    void grow(const Primitive& p) { grow(p.lo, p.hi); }
#endif
    float area() const {
        const float dx = std::max(hi[0] - lo[0], 0.0f);
        const float dy = std::max(hi[1] - lo[1], 0.0f);
        const float dz = std::max(hi[2] - lo[2], 0.0f);
        return 2.0f * (dx * dy + dy * dz + dz * dx);
    }
};

int bin_of(const Primitive& p, int axis, float low, float scale) {
    const float x = (p.centre(axis) - low) * scale;
    // Truncated; a value below 1 or NaN gives bin 0, a large value the top bin.
    if (!(x >= 1.0f)) return 0;
    if (x >= static_cast<float>(bin_count - 1)) return bin_count - 1;
    return static_cast<int>(x);
}

// A range's box and the box of its primitives' centres.
struct Bounds {
    Box box;
    Box centres;

    void grow(const Primitive& p) {
#if defined(__SSE2__)
        const __m128 l = Box::low_corner(p);
        const __m128 h = Box::high_corner(p);
        box.grow(l, h);
        const __m128 c = _mm_mul_ps(_mm_add_ps(l, h), _mm_set1_ps(0.5f));
        centres.grow(c, c);
#else
        box.grow(p);
        const std::array<float, 3> c{p.centre(0), p.centre(1), p.centre(2)};
        centres.grow(c, c);
#endif
    }
    void grow(const Bounds& b) {
        box.grow(b.box);
        centres.grow(b.centres);
    }
};

// An inner node's left side is its first m primitives. A partition on the pool also unites each
// side's bounds, which spares the children a pass over the large ranges: unions are exact, and
// of -0 and +0 (the one thing the order of a union can change) neither the widened node boxes
// nor the bins can tell which was kept. The serial loop does not: growing two sides' bounds in
// its branches took longer than the children's own passes over their cached primitives.
struct Split {
    bool inner = false;
    std::size_t m = 0;
    std::optional<std::array<Bounds, 2>> sides;
};

// The cheapest split of a range: the axis and the bin index s of its left side's end, the first
// of equal costs in the order of axes and splits; axis -1 when no split leaves both sides filled.
struct Candidate {
    float cost = finf;
    int axis = -1;
    int split = 0;
};

// The cheapest split of one axis by its bins, taken into `best` when cheaper than it. A split's
// sides change only where s passes an occupied bin, and between two occupied bins every s gives
// the same sides and the same cost, so only the first s after each occupied bin can win (the
// first of equal costs is kept): the sweeps visit those alone.
void sweep(const std::array<Box, bin_count>& bins, const std::array<std::size_t, bin_count>& counts,
           int axis, Candidate& best) {
    std::uint32_t occupied = 0;
    for (int b = 0; b < bin_count; ++b) occupied |= std::uint32_t{counts[b] > 0} << b;
    // Per occupied bin, the area of the union of it and the bins above it, and their count.
    std::array<float, bin_count> from_area;
    std::array<std::size_t, bin_count> from_count;
    Box acc;
    std::size_t acc_count = 0;
    for (std::uint32_t rest = occupied; rest != 0;) {
        const int b = 31 - std::countl_zero(rest);
        rest &= ~(std::uint32_t{1} << b);
        acc.grow(bins[b]);
        acc_count += counts[b];
        from_area[b] = acc.area();
        from_count[b] = acc_count;
    }
    Box left;
    std::size_t left_count = 0;
    for (std::uint32_t rest = occupied; rest != 0;) {
        const int b = std::countr_zero(rest);
        rest &= rest - 1;
        if (rest == 0) break;  // nothing right of b + 1
        left.grow(bins[b]);
        left_count += counts[b];
        const int next = std::countr_zero(rest);
        const float cost = static_cast<float>(left_count) * left.area() +
                           static_cast<float>(from_count[next]) * from_area[next];
        if (cost < best.cost) best = {cost, axis, b + 1};
    }
}

// By 16 bins per considered axis, with prefix and suffix unions.
Candidate best_binned(std::span<const Primitive> prims, const Box& centres,
                      const std::array<bool, 3>& considered, const std::array<float, 3>& scales,
                      bool wide) {
    const std::size_t n = prims.size();
    // One pass bins every considered axis.
    struct Bins {
        std::array<std::array<Box, bin_count>, 3> boxes;
        std::array<std::array<std::size_t, bin_count>, 3> counts{};
    };
    // Into `b` in place: the bins are some 2 KB, too many bytes to copy per node.
    auto gather_bins = [&](std::size_t begin, std::size_t end, Bins& b) {
#if defined(__SSE2__)
        // bin_of on the three axes at once: the same centre, difference and product lane by
        // lane, then NaN and values below 1 to 0 and large ones to the top bin before truncating.
        const __m128 low = _mm_load_ps(centres.lo.data());
        const __m128 scale = _mm_setr_ps(scales[0], scales[1], scales[2], 0.0f);
        const __m128 top = _mm_set1_ps(static_cast<float>(bin_count - 1));
        alignas(16) std::array<std::int32_t, 4> k;
        for (std::size_t i = begin; i < end; ++i) {
            const Primitive& p = prims[i];
            const __m128 l = Box::low_corner(p);
            const __m128 h = Box::high_corner(p);
            const __m128 c = _mm_mul_ps(_mm_add_ps(l, h), _mm_set1_ps(0.5f));
            const __m128 x = _mm_mul_ps(_mm_sub_ps(c, low), scale);
            // The maximum's second operand is what it gives for NaN.
            const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), top);
            _mm_store_si128(reinterpret_cast<__m128i*>(k.data()), _mm_cvttps_epi32(clamped));
            for (int axis = 0; axis < 3; ++axis) {
                if (!considered[axis]) continue;
                b.boxes[axis][k[axis]].grow(l, h);
                ++b.counts[axis][k[axis]];
            }
        }
#else
        for (std::size_t i = begin; i < end; ++i) {
            const Primitive& p = prims[i];
            for (int axis = 0; axis < 3; ++axis) {
                if (!considered[axis]) continue;
                const int k = bin_of(p, axis, centres.lo[axis], scales[axis]);
                b.boxes[axis][k].grow(p);
                ++b.counts[axis][k];
            }
        }
#endif
    };
    Bins gathered;
    if (!wide) {
        gather_bins(0, n, gathered);
    } else {
        gathered = parallel::reduce_blocks(
            n, gather_grain, Bins{},
            [&](std::size_t begin, std::size_t end, Bins b) {
                gather_bins(begin, end, b);
                return b;
            },
            [](Bins a, const Bins& b) {
                for (int axis = 0; axis < 3; ++axis) {
                    for (int k = 0; k < bin_count; ++k) {
                        a.boxes[axis][k].grow(b.boxes[axis][k]);
                        a.counts[axis][k] += b.counts[axis][k];
                    }
                }
                return a;
            },
            0);
    }
    Candidate best;
    for (int axis = 0; axis < 3; ++axis) {
        if (considered[axis]) sweep(gathered.boxes[axis], gathered.counts[axis], axis, best);
    }
    return best;
}

// For a few primitives: the same bins one axis at a time, without the pass over all three axes'
// bins that the large ranges share.
Candidate best_few(std::span<const Primitive> prims, const Box& centres,
                   const std::array<bool, 3>& considered, const std::array<float, 3>& scales) {
    Candidate best;
    for (int axis = 0; axis < 3; ++axis) {
        if (!considered[axis]) continue;
        std::array<Box, bin_count> bins;
        std::array<std::size_t, bin_count> counts{};
        for (const Primitive& p : prims) {
            const int k = bin_of(p, axis, centres.lo[axis], scales[axis]);
            bins[k].grow(p);
            ++counts[k];
        }
        sweep(bins, counts, axis, best);
    }
    return best;
}

// Working space of the partitions on the pool, one element per primitive, made once for the
// whole build: the ranges partitioned at the same time are disjoint, so each uses its own
// stretch, found by its offset from `base`.
struct Scratch {
    const Primitive* base = nullptr;
    std::vector<Primitive, UninitAllocator<Primitive>> moved;
    std::vector<std::uint8_t, UninitAllocator<std::uint8_t>> left;
    std::vector<std::uint32_t, UninitAllocator<std::uint32_t>> front_right, back_right;

    explicit Scratch(std::span<const Primitive> prims)
        : base(prims.data()),
          moved(prims.size()),
          left(prims.size()),
          front_right(prims.size()),
          back_right(prims.size()) {}
};

// What node_step's loop below leaves, done on the pool for the large ranges at the top of the
// tree, where it would be the one serial step: each primitive goes straight to the place that
// loop gives it. Of the first m places (m = the left side's count), that loop keeps the
// left-side primitives and fills the t-th right-side one's place with the t-th left-side one
// found walking down from the end. The right-side primitive it sends back goes to the end, past
// the right-side ones walked over so far: which puts the back's right-side ones one place down,
// and the one at m (when right-side) just below the lowest left-side one at or above m.
std::size_t partition_wide(std::span<Primitive> prims, Scratch& scratch, int axis, float low,
                           float scale, int split, std::array<Bounds, 2>& sides) {
    const std::size_t n = prims.size();
    const std::size_t grain = gather_grain;
    const std::size_t offset = static_cast<std::size_t>(prims.data() - scratch.base);
    std::uint8_t* left = scratch.left.data() + offset;
    const std::size_t blocks = (n + grain - 1) / grain;
    // Left-side primitives before each block, then before the end; each block's sides' bounds.
    std::vector<std::size_t> before(blocks + 1, 0);
    std::vector<std::array<Bounds, 2>> block_sides(blocks);
    parallel::parallel_costly_blocks(n, grain, parallel::Cancel(), [&](std::size_t b, std::size_t e) {
        std::size_t count = 0;
        std::array<Bounds, 2> bs;
        for (std::size_t i = b; i < e; ++i) {
            const bool l = bin_of(prims[i], axis, low, scale) < split;
            left[i] = l;
            count += l;
            bs[l ? 0 : 1].grow(prims[i]);
        }
        before[b / grain + 1] = count;
        block_sides[b / grain] = bs;
    });
    for (std::size_t k = 1; k < before.size(); ++k) before[k] += before[k - 1];
    for (const auto& bs : block_sides) {
        sides[0].grow(bs[0]);
        sides[1].grow(bs[1]);
    }
    const std::size_t m = before.back();
    // Right-side primitives among the first m: as many as there are left-side ones after them.
    std::size_t k = m - before[m / grain];
    for (std::size_t i = m / grain * grain; i < m; ++i) k -= left[i];
    // With lb the left-side primitives before i.
    auto each = [&](auto&& f) {
        parallel::parallel_costly_blocks(n, grain, parallel::Cancel(), [&](std::size_t b, std::size_t e) {
            std::size_t lb = before[b / grain];
            for (std::size_t i = b; i < e; ++i) {
                f(i, lb);
                lb += left[i];
            }
        });
    };
    // The t-th right-side place among the first m; the right-side primitives above the t-th
    // left-side one from the end (t ≥ 1; both lists have k entries, and k < n); the lowest
    // left-side one at or above m.
    std::uint32_t* front_right = scratch.front_right.data() + offset;
    std::uint32_t* back_right = scratch.back_right.data() + offset;
    back_right[0] = 0;
    std::size_t lowest = n;
    each([&](std::size_t i, std::size_t lb) {
        if (i < m) {
            if (!left[i]) front_right[i - lb] = static_cast<std::uint32_t>(i);
        } else if (left[i]) {
            const std::size_t after = m - lb - 1;  // left-side ones above i
            back_right[after + 1] = static_cast<std::uint32_t>((n - 1 - i) - after);
            if (after + 1 == k) lowest = i;
        }
    });
    Primitive* moved = scratch.moved.data() + offset;
    each([&](std::size_t i, std::size_t lb) {
        std::size_t to;
        if (i < m) {
            to = left[i] ? i : n - 1 - (i - lb + back_right[i - lb]);
        } else if (left[i]) {
            to = front_right[m - lb - 1];
        } else {
            to = i == m ? lowest - 1 : i - 1;
        }
        moved[to] = prims[i];
    });
    parallel::parallel_costly_blocks(n, grain, parallel::Cancel(), [&](std::size_t b, std::size_t e) {
        std::copy(moved + b, moved + e, prims.begin() + b);
    });
    return m;
}

// Decides the node over `prims` and rearranges them so that the first m form the left child.
// `given` is the range's bounds when its parent's partition united them, else null. Ranges above
// parallel_gather need the scratch.
Split node_step(std::span<Primitive> prims, std::uint32_t depth, const Bounds* given,
                Scratch* scratch, BvhNode& node) {
    const std::size_t n = prims.size();
    // Unions and counts are exact, so the large ranges at the top of the tree, where fewer
    // subtrees than threads are being built, gather them in parallel with the same result.
    const bool wide = n > parallel_gather;
    auto gather_bounds = [&](std::size_t begin, std::size_t end, Bounds b) {
        for (std::size_t i = begin; i < end; ++i) b.grow(prims[i]);
        return b;
    };
    const Bounds bounds =
        given ? *given
        : wide ? parallel::reduce_blocks(
                     n, gather_grain, Bounds{},
                     [&](std::size_t begin, std::size_t end, Bounds b) {
                         return gather_bounds(begin, end, b);
                     },
                     [](Bounds a, const Bounds& b) {
                         a.grow(b);
                         return a;
                     },
                     0)
               : gather_bounds(0, n, Bounds{});
    const Box& box = bounds.box;
    const Box& centres = bounds.centres;
    for (int a = 0; a < 3; ++a) {
        node.box[a] = box.lo[a] - std::fabs(box.lo[a]) * 4e-7f - 1e-6f;
        node.box[3 + a] = box.hi[a] + std::fabs(box.hi[a]) * 4e-7f + 1e-6f;
    }
    if (n <= 2) return {};
    const Split provisional = n >= 9 ? Split{true, n / 2, std::nullopt} : Split{};
    if (depth > 63) return provisional;

    std::array<float, 3> scales{};
    std::array<bool, 3> considered{};
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = centres.hi[axis] - centres.lo[axis];
        considered[axis] = extent > 0;
        if (considered[axis]) scales[axis] = 15.9984f / extent;
    }
    const Candidate best = n <= few_primitives ? best_few(prims, centres, considered, scales)
                                               : best_binned(prims, centres, considered, scales, wide);
    const float best_cost = best.cost;
    const int best_axis = best.axis;
    const int best_split = best.split;
    if (best_axis < 0 || !std::isfinite(best_cost)) return provisional;
    if (n <= 8) {
        const float a = box.area();
        if (a <= 0 || best_cost / a + 1.0f >= static_cast<float>(n)) return {};
    }
    const float low = centres.lo[best_axis];
    const float scale = scales[best_axis];
    std::array<Bounds, 2> sides;
    std::size_t i = 0;
    if (wide) {
        i = partition_wide(prims, *scratch, best_axis, low, scale, best_split, sides);
    } else {
        std::size_t j = n;
        while (i < j) {
            if (bin_of(prims[i], best_axis, low, scale) < best_split) {
                ++i;
            } else {
                --j;
                std::swap(prims[i], prims[j]);
            }
        }
    }
    if (i == 0 || i == n) return {true, n / 2, std::nullopt};
    return {true, i, wide ? std::optional(sides) : std::nullopt};
}

// The bounds a child's node_step may take from its parent's split, else null.
const Bounds* side_of(const Split& split, int k) {
    return split.sides ? &(*split.sides)[k] : nullptr;
}

// A subtree's nodes in pre-order, with what the final layout needs to place them without a
// pass over the whole tree: the parity of its first node's depth and its records (its inner
// nodes at even depth).
struct Piece {
    std::vector<BvhNode> nodes;
    bool odd = false;
    std::size_t records = 0;
};

// Ranges of at most parallel_above primitives, on the calling thread, into one piece.
void build_serial(std::span<Primitive> prims, std::uint32_t start, std::uint32_t depth,
                  const Bounds* given, Piece& out) {
    BvhNode node{};
    const Split split = node_step(prims, depth, given, nullptr, node);
    if (!split.inner) {
        node.first = start;
        node.count = static_cast<std::uint32_t>(prims.size());
        out.nodes.push_back(node);
        return;
    }
    out.records += depth % 2 == 0;
    const std::size_t m = split.m;
    const std::size_t at = out.nodes.size();
    out.nodes.push_back(node);
    build_serial(prims.first(m), start, depth + 1, side_of(split, 0), out);
    out.nodes[at].first = static_cast<std::uint32_t>(out.nodes.size() - at);
    build_serial(prims.subspan(m), start + static_cast<std::uint32_t>(m), depth + 1,
                 side_of(split, 1), out);
}

// A subtree's nodes in pre-order as consecutive pieces, so that joining two subtrees built in
// parallel moves lists instead of copying nodes; they are copied once, into the final list.
struct Pieces {
    std::vector<Piece> lists;
    std::size_t size = 0;
};

Pieces build_range(std::span<Primitive> prims, std::uint32_t start, std::uint32_t depth,
                   const Bounds* given, Scratch& scratch) {
    Pieces out;
    if (prims.size() <= parallel_above) {
        Piece& piece = out.lists.emplace_back();
        piece.odd = depth % 2 != 0;
        // Leaves hold two triangles or so on average: fewer nodes than triangles.
        piece.nodes.reserve(prims.size() + prims.size() / 4);
        build_serial(prims, start, depth, given, piece);
        out.size = piece.nodes.size();
        return out;
    }
    BvhNode node{};
    // A wide step's loops run isolated: waiting for them, this thread takes none of the pool's
    // other work (a sibling's whole subtree, say), which would hold up this subtree until done.
    Split split;
    auto step = [&] { split = node_step(prims, depth, given, &scratch, node); };
    if (prims.size() > parallel_gather)
        tbb::this_task_arena::isolate(step);
    else
        step();
    if (!split.inner) {
        node.first = start;
        node.count = static_cast<std::uint32_t>(prims.size());
        out.lists.push_back({{node}, depth % 2 != 0, 0});
        out.size = 1;
        return out;
    }
    const std::size_t m = split.m;
    Pieces left;
    Pieces right;
    parallel::parallel_invoke(
        [&] { left = build_range(prims.first(m), start, depth + 1, side_of(split, 0), scratch); },
        [&] {
            right = build_range(prims.subspan(m), start + static_cast<std::uint32_t>(m), depth + 1,
                                side_of(split, 1), scratch);
        });
    node.first = static_cast<std::uint32_t>(left.size + 1);
    out.lists.push_back({{node}, depth % 2 != 0, depth % 2 == 0});
    for (auto& l : left.lists) out.lists.push_back(std::move(l));
    for (auto& l : right.lists) out.lists.push_back(std::move(l));
    out.size = 1 + left.size + right.size;
    return out;
}

// The ray as the box tests see it: 32-bit origin and inverse direction.
struct BoxRay {
    std::array<float, 3> origin;
    std::array<float, 3> inverse;

    BoxRay(const Point3& o, const Point3& d) {
        for (int a = 0; a < 3; ++a) {
            origin[a] = static_cast<float>(o[a]);
            double c = d[a];
            if (std::fabs(c) < 1e-30) c = std::copysign(1e-30, c);
            inverse[a] = static_cast<float>(1.0 / c);
        }
    }

    // Whether the box is entered within [t_min, best]; its entry distance in `near`.
    bool enters(const std::array<float, 6>& box, float t_min, float best, float& near) const {
        float t_near = t_min;
        float t_far = best;
        // The inverse is finite and the box and origin are finite, so no product is NaN and the
        // plain minimum and maximum give what the NaN-ignoring ones would.
        for (int a = 0; a < 3; ++a) {
            const float t1 = (box[a] - origin[a]) * inverse[a];
            const float t2 = (box[3 + a] - origin[a]) * inverse[a];
            t_near = std::max(t_near, std::min(t1, t2));
            t_far = std::min(t_far, std::max(t1, t2));
        }
        near = t_near;
        return t_near <= t_far;
    }
};

// `enters` for the lanes of a record at once (lanes 0 to 3, or 4 and 5): bit k of the answer
// says whether the k-th of them is entered, near[k] is its entry distance. Lane by lane the same
// subtractions, products, minima and maxima as `enters` (without contraction, which the build
// forbids), so the same values up to the sign of a zero, which no comparison sees.
#if defined(__SSE2__)
struct WideRay {
    __m128 origin[3];
    __m128 inverse[3];

    explicit WideRay(const BoxRay& ray) {
        for (int a = 0; a < 3; ++a) {
            origin[a] = _mm_set1_ps(ray.origin[a]);
            inverse[a] = _mm_set1_ps(ray.inverse[a]);
        }
    }

    int enters(const BvhWide& w, int quad, float t_min, float best, float* near) const {
        __m128 t_near = _mm_set1_ps(t_min);
        __m128 t_far = _mm_set1_ps(best);
        for (int a = 0; a < 3; ++a) {
            const __m128 lo = quad == 0 ? _mm_load_ps(w.lo4[a].data()) : load_two(w.lo2[a].data());
            const __m128 hi = quad == 0 ? _mm_load_ps(w.hi4[a].data()) : load_two(w.hi2[a].data());
            const __m128 t1 = _mm_mul_ps(_mm_sub_ps(lo, origin[a]), inverse[a]);
            const __m128 t2 = _mm_mul_ps(_mm_sub_ps(hi, origin[a]), inverse[a]);
            t_near = _mm_max_ps(t_near, _mm_min_ps(t1, t2));
            t_far = _mm_min_ps(t_far, _mm_max_ps(t1, t2));
        }
        _mm_storeu_ps(near, t_near);
        return _mm_movemask_ps(_mm_cmple_ps(t_near, t_far)) & (quad == 0 ? 15 : 3);
    }

    // Two floats into the low lanes.
    static __m128 load_two(const float* p) {
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
    }
};
#else
struct WideRay {
    const BoxRay& ray;

    explicit WideRay(const BoxRay& r) : ray(r) {}

    int enters(const BvhWide& w, int quad, float t_min, float best, float* near) const {
        int in = 0;
        for (int k = 0; k < (quad == 0 ? 4 : 2); ++k) {
            auto at = [&](const auto& four, const auto& two, int a) {
                return quad == 0 ? four[a][k] : two[a][k];
            };
            const std::array<float, 6> box{at(w.lo4, w.lo2, 0), at(w.lo4, w.lo2, 1),
                                           at(w.lo4, w.lo2, 2), at(w.hi4, w.hi2, 0),
                                           at(w.hi4, w.hi2, 1), at(w.hi4, w.hi2, 2)};
            if (ray.enters(box, t_min, best, near[k])) in |= 1 << k;
        }
        return in;
    }
};
#endif

struct TriangleHit {
    double t;
    double det;
};

// The Möller–Trumbore test, giving up as soon as det shows the side the query does not take
// (`side` > 0 takes only front hits, < 0 only back hits): the rest of the test could not change
// that, so the hits taken are the same.
[[gnu::always_inline]] inline std::optional<TriangleHit> intersect(
    const Point3& origin, const Point3& dir, const std::array<Corner, 3>& corners, int side) {
    Point3 a, e1, e2;
    for (int k = 0; k < 3; ++k) {
        a[k] = corners[0][k];
        e1[k] = static_cast<double>(corners[1][k]) - a[k];
        e2[k] = static_cast<double>(corners[2][k]) - a[k];
    }
    auto cross = [](const Point3& x, const Point3& y) {
        return Point3{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    };
    auto dot = [](const Point3& x, const Point3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const Point3 p = cross(dir, e2);
    const double det = dot(e1, p);
    if (std::fabs(det) < 1e-24) return std::nullopt;
    if (side > 0 ? !(det > 0) : !(det < 0)) return std::nullopt;
    const double inv = 1.0 / det;
    const Point3 s{origin[0] - a[0], origin[1] - a[1], origin[2] - a[2]};
    const double u = dot(s, p) * inv;
    if (!(u >= -1e-6 && u <= 1.000001)) return std::nullopt;
    const Point3 q = cross(s, e1);
    const double w = dot(dir, q) * inv;
    if (w < -1e-6 || u + w > 1.000001) return std::nullopt;
    return TriangleHit{dot(e2, q) * inv, det};
}

// Where the walk goes next: a leaf's first slot and count (1 to 8); a record (count 0); or an
// inner node at odd depth, the first or second child of a record (count mid_first or mid_second).
struct Ref {
    std::uint32_t index;
    std::uint32_t count;
};
constexpr std::uint32_t mid_first = 16;
constexpr std::uint32_t mid_second = 17;

// The traversal shared by both queries: the walk of the tree's algorithm, node for node, two
// levels per record. A slot's hit counts when det is on `side`, its triangle is not the query's
// and both `before(slot)` and `after(triangle)` hold: `before` is asked ahead of the triangle
// test; the triangle, and `after`, only for a hit that would be taken. All of these are plain
// conditions on the slot, so their order changes no answer.
template <class Before, class After>
std::optional<RayHit> traverse(const TriangleBvh& bvh, const Point3& origin, const Point3& dir,
                               double t_min, double t_max, std::uint32_t query, int side,
                               Before before, After after) {
    if (bvh.nodes.empty()) return std::nullopt;
    const BoxRay ray(origin, dir);
    const WideRay wide_ray(ray);
    const float t_min32 = static_cast<float>(t_min);
    double best = t_max;
    std::optional<RayHit> result;
    float root_near = 0;
    if (!ray.enters(bvh.nodes[0].box, t_min32, static_cast<float>(best), root_near))
        return std::nullopt;
    std::array<Ref, TriangleBvh::stack_size> stack;
    std::size_t top = 0;
    const BvhNode& root = bvh.nodes[0];
    Ref current = root.count > 0 ? Ref{root.first, root.count} : Ref{0, 0};
    alignas(16) std::array<float, 8> near;
    for (;;) {
        if (current.count > 0 && current.count <= 8) {
            // A popped leaf is searched whatever its entry distance, as the tree's walk does: a
            // hit just outside its box (within the test's tolerance) still counts there.
            for (std::uint32_t slot = current.index; slot < current.index + current.count; ++slot) {
                if (!before(slot)) continue;
                const auto hit = intersect(origin, dir, bvh.slot_corners[slot], side);
                if (!hit || !(hit->t > t_min && hit->t < best)) continue;
                const std::uint32_t tri = bvh.slot_triangles[slot];
                if (tri == query || !after(tri)) continue;
                best = hit->t;
                result = RayHit{hit->t, tri};
            }
            if (top == 0) break;
            current = stack[--top];
            continue;
        }
        const std::uint32_t record = current.index;
        const BvhWide& w = bvh.wides[record];
        const float best32 = static_cast<float>(best);
        // The lane pair whose boxes are tested now: 0 for a record's children, 1 or 2 for those of
        // its first or second child.
        int lanes;
        int in;
        if (current.count == 0) {
            in = wide_ray.enters(w, 0, t_min32, best32, near.data());
            lanes = 0;
        } else if (current.count == mid_first) {
            in = wide_ray.enters(w, 0, t_min32, best32, near.data());
            lanes = 1;
        } else {
            in = wide_ray.enters(w, 1, t_min32, best32, near.data() + 4) << 4;
            lanes = 2;
        }
        for (;;) {
            const int l = 2 * lanes;
            const int entered = (in >> l) & 3;
            auto ref = [&](int lane) {
                const std::uint32_t count = w.count[lane];
                if (count > 0) return Ref{w.child[lane], count};
                if (lane >= 2) return Ref{w.child[lane], 0};
                return Ref{record, lane == 0 ? mid_first : mid_second};
            };
            Ref next;
            if (entered == 3) {
                const bool left_first = near[l] <= near[l + 1];
                const Ref later = ref(left_first ? l + 1 : l);
                if (later.count > 0 && later.count <= 8)
                    __builtin_prefetch(&bvh.slot_corners[later.index]);
                // The tree's depth bounds the stack (see stack_size).
                stack[top++] = later;
                next = ref(left_first ? l : l + 1);
            } else if (entered != 0) {
                next = ref(entered == 1 ? l : l + 1);
            } else {
                if (top == 0) return result;
                next = stack[--top];
                current = next;
                break;
            }
            // A record's child, just tested with the same best, has its own children's lanes
            // ready: no leaf was searched in between.
            if (lanes == 0 && next.count == mid_first) {
                lanes = 1;
                continue;
            }
            if (lanes == 0 && next.count == mid_second) {
                in |= wide_ray.enters(w, 1, t_min32, best32, near.data() + 4) << 4;
                lanes = 2;
                continue;
            }
            current = next;
            break;
        }
    }
    return result;
}

static_assert(sizeof(BvhWide) == 192, "a record is three cache lines");

using NodeList = std::vector<BvhNode, UninitAllocator<BvhNode>>;
using WideList = std::vector<BvhWide, UninitAllocator<BvhWide>>;

// The pieces joined into one list, and the records of the inner nodes at even depth, numbered
// in pre-order. Each piece knows its place in both from the sizes and record counts of the
// pieces before it, so every pass runs on the pool: one per piece that copies its nodes and
// numbers its records, then one per record.
void lay_out(std::vector<Piece>& pieces, std::size_t size, NodeList& nodes, WideList& wides) {
    const std::size_t count = pieces.size();
    std::vector<std::size_t> node_start(count + 1, 0), record_start(count + 1, 0);
    for (std::size_t k = 0; k < count; ++k) {
        node_start[k + 1] = node_start[k] + pieces[k].nodes.size();
        record_start[k + 1] = record_start[k] + pieces[k].records;
    }
    nodes.resize(size);
    std::vector<std::uint8_t, UninitAllocator<std::uint8_t>> odd(size);
    std::vector<std::uint32_t, UninitAllocator<std::uint32_t>> record_of(size);
    std::vector<std::uint32_t, UninitAllocator<std::uint32_t>> node_of(record_start[count]);
    parallel::parallel_tasks(count, [&](std::size_t k) {
        Piece& piece = pieces[k];
        const std::size_t at = node_start[k];
        std::copy(piece.nodes.begin(), piece.nodes.end(), nodes.begin() + at);
        // Children follow their parent in pre-order, so one pass gives each node's depth parity.
        // A piece of one inner node has its children in other pieces, which know their own.
        odd[at] = piece.odd;
        std::size_t record = record_start[k];
        for (std::size_t i = at; i < at + piece.nodes.size(); ++i) {
            if (nodes[i].count > 0) continue;
            if (!odd[i]) {
                record_of[i] = static_cast<std::uint32_t>(record);
                node_of[record++] = static_cast<std::uint32_t>(i);
            }
            if (piece.nodes.size() > 1) odd[i + 1] = odd[i + nodes[i].first] = !odd[i];
        }
        piece.nodes = {};
    });
    wides.resize(record_start[count]);
    auto put = [&](BvhWide& w, int lane, std::size_t node) {
        const BvhNode& n = nodes[node];
        for (int a = 0; a < 3; ++a) {
            if (lane < 4) {
                w.lo4[a][lane] = n.box[a];
                w.hi4[a][lane] = n.box[3 + a];
            } else {
                w.lo2[a][lane - 4] = n.box[a];
                w.hi2[a][lane - 4] = n.box[3 + a];
            }
        }
        w.count[lane] = static_cast<std::uint8_t>(n.count);
        // An inner child (lanes 0 and 1) is walked within its parent's record.
        w.child[lane] = n.count > 0 ? n.first : lane >= 2 ? record_of[node] : 0;
    };
    parallel::parallel_elements(wides.size(), 4096, [&](std::size_t r) {
        const std::size_t i = node_of[r];
        BvhWide w{};
        const std::array<std::size_t, 2> children{i + 1, i + nodes[i].first};
        for (int k = 0; k < 2; ++k) {
            const std::size_t c = children[k];
            put(w, k, c);
            if (nodes[c].count > 0) continue;
            put(w, 2 + 2 * k, c + 1);
            put(w, 3 + 2 * k, c + nodes[c].first);
        }
        wides[r] = w;
    });
}

}  // namespace

TriangleBvh TriangleBvh::build(const AnalysisMesh& mesh) {
    TriangleBvh bvh;
    const std::size_t n = mesh.triangles.size();
    if (n == 0) return bvh;
    std::vector<Primitive, UninitAllocator<Primitive>> prims(n);
    // The pass that makes the primitives also unites the root's bounds.
    const Bounds root = parallel::reduce_blocks(
        n, 8192, Bounds{},
        [&](std::size_t begin, std::size_t end, Bounds b) {
            for (std::size_t i = begin; i < end; ++i) {
                Primitive& p = prims[i];
                const auto& c = mesh.triangles[i].corners;
                for (int a = 0; a < 3; ++a) {
                    p.lo[a] = min_ignoring_nan(min_ignoring_nan(c[0][a], c[1][a]), c[2][a]);
                    p.hi[a] = max_ignoring_nan(max_ignoring_nan(c[0][a], c[1][a]), c[2][a]);
                }
                p.triangle = static_cast<std::uint32_t>(i);
                b.grow(p);
            }
            return b;
        },
        [](Bounds a, const Bounds& b) {
            a.grow(b);
            return a;
        });
    Pieces pieces;
    {
        Scratch scratch(n > parallel_gather ? std::span<const Primitive>(prims)
                                            : std::span<const Primitive>());
        pieces = build_range(prims, 0, 0, &root, scratch);
    }
    lay_out(pieces.lists, pieces.size, bvh.nodes, bvh.wides);
    bvh.slot_corners.resize(n);
    bvh.slot_triangles.resize(n);
    bvh.slot_normals.resize(n);
    parallel::parallel_elements(n, 8192, [&](std::size_t s) {
        const auto& tri = mesh.triangles[prims[s].triangle];
        bvh.slot_corners[s] = tri.corners;
        bvh.slot_triangles[s] = prims[s].triangle;
        bvh.slot_normals[s] = tri.normal;
    });
    return bvh;
}

std::optional<RayHit> TriangleBvh::closest_contact(const Point3& origin, const Point3& direction,
                                                   double t_min, double t_max, std::uint32_t query,
                                                   const Point3& query_normal) const {
    return traverse(
        *this, origin, direction, t_min, t_max, query, 1,
        [&](std::uint32_t slot) {
            const Point3& n = slot_normals[slot];
            return n[0] * query_normal[0] + n[1] * query_normal[1] + n[2] * query_normal[2] < -0.9;
        },
        [](std::uint32_t) { return true; });
}

std::optional<RayHit> TriangleBvh::closest_exit(
    const Point3& origin, const Point3& direction, double t_min, double t_max, std::uint32_t query,
    std::span<const std::optional<std::uint32_t>> contacts) const {
    return traverse(
        *this, origin, direction, t_min, t_max, query, -1, [](std::uint32_t) { return true; },
        [&](std::uint32_t tri) { return !(tri < contacts.size() && contacts[tri]); });
}

std::size_t TriangleBvh::depth() const {
    if (nodes.empty()) return 0;
    std::size_t deepest = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> todo{{0, 1}};
    while (!todo.empty()) {
        auto [at, level] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, level);
        if (nodes[at].count == 0) {
            todo.push_back({at + 1, level + 1});
            todo.push_back({at + nodes[at].first, level + 1});
        }
    }
    return deepest;
}

}  // namespace tl::analysis
