// A merge sort on the pool that looks at a cancellation check before every piece, where one
// call of a library sort cannot be stopped; stable, so its order never depends on the number of
// threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "tl-parallel/loops.hpp"

namespace tl::parallel {

// Sorts [first, last) of 32-bit integers in increasing order, by their bytes from the lowest
// (four counting passes through `scratch`, which must hold as many): some five times faster
// than a comparison sort for the lists of vertex indices a Boolean sorts.
template <class T>
void radix_sort(T* first, T* last, T* scratch) {
    static_assert(std::is_integral_v<T> && sizeof(T) == 4);
    const std::size_t n = static_cast<std::size_t>(last - first);
    // Signed values are ordered as unsigned ones once their sign bit is flipped.
    constexpr std::uint32_t flip = std::is_signed_v<T> ? 0x80000000u : 0u;
    auto bits = [&](T x) { return static_cast<std::uint32_t>(x) ^ flip; };
    T* from = first;
    T* to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        std::size_t count[257] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[((bits(from[i]) >> shift) & 0xFF) + 1];
        // A pass whose byte is the same everywhere would move nothing.
        if (count[((bits(from[0]) >> shift) & 0xFF) + 1] == n) continue;
        for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
        for (std::size_t i = 0; i < n; ++i) to[count[(bits(from[i]) >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

// Sorts `v` by `less` (a strict weak order) as a merge sort in pieces of fixed size: blocks
// sorted in parallel, then merged level by level, each merge cut into pieces of the same size
// at their co-ranks. The context is looked at before every piece, so a cancel is seen within
// one piece's work (some 2 ms), where one call of a library sort cannot be stopped. Stable, so
// the order does not depend on the number of threads. False when cancelled (`v` is then in
// some order of its elements).
template <class T, class A, class Less>
bool cancellable_sort(std::vector<T, A>& v, Less less, const Cancel& cancel) {
    // At most a megabyte a piece: the first level merges into fresh memory, whose first touch
    // costs as much as the merge.
    constexpr std::size_t kPiece =
        std::clamp<std::size_t>((std::size_t{1} << 20) / sizeof(T), 1u << 12, 1u << 15);
    const std::size_t n = v.size();
    // Elements that compare equal only when they are the same value (integers, and types that
    // say so by `OrderIsTotal`) come out of a plain sort as of a stable one, and faster.
    constexpr bool plain = std::is_same_v<Less, std::less<>> &&
                           (std::is_integral_v<T> || requires { typename T::OrderIsTotal; });
    constexpr bool radix = plain && std::is_integral_v<T> && sizeof(T) == 4;
    auto sort_piece = [&](auto first, auto last) {
        if constexpr (radix) {
            if (last - first > 64) {
                std::vector<T> scratch(static_cast<std::size_t>(last - first));
                radix_sort(&*first, &*first + (last - first), scratch.data());
                return;
            }
        }
        if constexpr (plain)
            std::sort(first, last, less);
        else
            std::stable_sort(first, last, less);
    };
    if (n <= kPiece) {
        sort_piece(v.begin(), v.end());
        return !cancel();
    }
    auto each_piece = [&](auto&& body) {
        return parallel_costly_blocks(n, kPiece, cancel, body);
    };
    if (!each_piece(
            [&](std::size_t b, std::size_t e) { sort_piece(v.begin() + b, v.begin() + e); }))
        return false;
    // Levels merge back and forth between `v` and a buffer that is left uninitialised (every
    // level writes all of it): filling it first would be a pass on one thread, and so would
    // `new T[n]` for a record with default member values. Its elements begin as the first
    // level constructs them, piece by piece on the pool.
    static_assert(std::is_trivially_destructible_v<T>);
    std::allocator<T> raw;
    const auto release = [&](T* p) { raw.deallocate(p, n); };
    std::unique_ptr<T, decltype(release)> buffer(raw.allocate(n), release);
    T* src = v.data();
    T* dst = buffer.get();
    for (std::size_t width = kPiece; width < n; width *= 2) {
        // Output pieces never straddle two merges: 2·width is a multiple of the piece size.
        const bool ok = each_piece([&](std::size_t b, std::size_t e) {
            const std::size_t s = b / (2 * width) * (2 * width);
            const T* a = src + s;
            const std::size_t na = std::min(width, n - s);
            const T* c = a + na;
            const std::size_t nc = std::min(2 * width, n - s) - na;
            // How many of the first k outputs come from a (ties go to a).
            auto corank = [&](std::size_t k) {
                std::size_t lo = k > nc ? k - nc : 0, hi = std::min(k, na);
                while (lo < hi) {
                    const std::size_t i = (lo + hi) / 2, j = k - i;
                    // Too few from a when a[i] would go out before c[j - 1].
                    if (j > 0 && !less(c[j - 1], a[i]))
                        lo = i + 1;
                    else
                        hi = i;
                }
                return lo;
            };
            std::size_t i = corank(b - s), j = b - s - i;
            const std::size_t i_end = corank(e - s), j_end = e - s - i_end;
            T* o = dst + b;
            while (i < i_end && j < j_end)
                std::construct_at(o++, less(c[j], a[i]) ? c[j++] : a[i++]);
            while (i < i_end) std::construct_at(o++, a[i++]);
            while (j < j_end) std::construct_at(o++, c[j++]);
        });
        if (!ok) {
            // What the last whole level left, so that `v` holds every element once.
            if (src != v.data()) std::copy(src, src + n, v.data());
            return false;
        }
        std::swap(src, dst);
    }
    if (src != v.data())
        parallel_costly_blocks(n, kPiece, Cancel(), [&](std::size_t b, std::size_t e) {
            std::copy(src + b, src + e, v.data() + b);
        });
    return !cancel();
}

// cancellable_sort for work that is not cancelled: the place of oneTBB's parallel sort, stable
// where that one is not.
template <class T, class Less = std::less<>>
void parallel_sort(std::vector<T>& v, Less less = {}) {
    cancellable_sort(v, less, Cancel());
}

}  // namespace tl::parallel
