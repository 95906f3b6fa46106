// Fills of large lists that look at a cancellation check as they go: the first touch of fresh
// memory is most of a large fill's cost, so one fill of a list of a million elements would be a
// stretch of tens of milliseconds without a look.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "tl-parallel/loops.hpp"

namespace tl::parallel {

// Elements of T per step of a fill on one thread. The first touch of fresh memory is most of a
// large fill's cost (about 1 ms per MB, three times that on a loaded virtual machine), so one
// fill of a vector of a million corners would be tens of milliseconds without a look.
template <class T>
inline constexpr std::size_t kFillStep = std::max<std::size_t>(1,
                                                               (std::size_t{1} << 18) / sizeof(T));

// Grows `v` to `n` elements by `grow(v, size)` calls, 256 KiB at a time with a look at the
// context before each step. False when cancelled (`v` then holds only some of them).
template <class T, class Grow>
bool grow_in_steps(std::vector<T>& v, std::size_t n, const Cancel& cancel, Grow&& grow) {
    if (n <= v.size()) {
        v.resize(n);
        return true;
    }
    v.reserve(n);
    while (v.size() < n) {
        if (cancel()) return false;
        grow(v, std::min(n, v.size() + kFillStep<T>));
    }
    return true;
}

// Grows `v` to `n` elements, the new ones copies of `value`, in looked-at steps.
template <class T>
bool cancellable_resize(std::vector<T>& v, std::size_t n, const Cancel& cancel,
                        const std::type_identity_t<T>& value) {
    return grow_in_steps(v, n, cancel,
                         [&](std::vector<T>& w, std::size_t k) { w.resize(k, value); });
}

// The same with value-initialised elements, which the library clears as one block of bytes
// (filling with a copy of a record such as an array of two integers goes element by element,
// some three times slower).
template <class T>
bool cancellable_resize(std::vector<T>& v, std::size_t n, const Cancel& cancel) {
    return grow_in_steps(v, n, cancel, [](std::vector<T>& w, std::size_t k) { w.resize(k); });
}

// Appends [first, last) to `v` in steps like cancellable_resize. False when cancelled (`v` then
// holds only some of them).
template <class T, class It>
bool cancellable_append(std::vector<T>& v, It first, It last, const Cancel& cancel) {
    v.reserve(v.size() + static_cast<std::size_t>(last - first));
    while (first != last) {
        if (cancel()) return false;
        const auto step = std::min<std::ptrdiff_t>(last - first, kFillStep<T>);
        v.insert(v.end(), first, first + step);
        first += step;
    }
    return true;
}

// An allocator whose elements made without a value are left as they were (a vector grown
// through it writes nothing), for lists that a pass on the pool fills: the calling thread then
// spends no serial stretch clearing megabytes that the pass overwrites, and the pages are first
// touched by the threads that fill them.
template <class T>
struct UnwrittenAllocator : std::allocator<T> {
    UnwrittenAllocator() = default;
    template <class U>
    UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = UnwrittenAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// A list whose growth writes nothing: see resize_unwritten and pooled_resize.
template <class T>
using PoolList = std::vector<T, UnwrittenAllocator<T>>;

// `v` as n elements, the new ones not written: for a list whose every element is written
// before it is read.
template <class T>
void resize_unwritten(PoolList<T>& v, std::size_t n) {
    static_assert(std::is_trivially_default_constructible_v<T>);
    v.resize(n);
}

// `v` as n elements, the new ones copies of `value` written on the pool in blocks of 64 KiB
// (one thread clears a few GB/s, far below what the memory takes). False when cancelled (the
// new elements are then not all written).
template <class T>
bool pooled_resize(PoolList<T>& v, std::size_t n, const Cancel& cancel,
                   const std::type_identity_t<T>& value) {
    const std::size_t old = std::min(v.size(), n);
    resize_unwritten(v, n);
    T* const at = v.data() + old;
    return parallel_blocks(n - old, std::max<std::size_t>(1, (std::size_t{1} << 16) / sizeof(T)),
                           cancel,
                           [&](std::size_t b, std::size_t e) { std::fill(at + b, at + e, value); });
}

// Turns counts per run and key (counts[r * keys + k]) into where each run's first element of
// each key goes, keys in order and runs in order within a key; `start` gets the keys' first
// places (keys + 1 of them). For the passes of FixedRuns that count and then place what each
// run finds, so every key's list comes out in element order. False when cancelled.
template <class Counts, class Start>
bool place_run_counts(Counts& counts, std::size_t runs, std::size_t keys, std::vector<Start>& start,
                      const Cancel& cancel) {
    constexpr std::size_t grain = std::size_t{1} << 12;
    if (!cancellable_resize(start, keys + 1, cancel, Start{0})) return false;
    if (!parallel_blocks(keys, grain, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k)
                for (std::size_t r = 0; r < runs; ++r) start[k + 1] += counts[r * keys + k];
        }))
        return false;
    for (std::size_t k = 0; k < keys; ++k) start[k + 1] += start[k];
    return parallel_blocks(keys, grain, cancel, [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            Start at = start[k];
            for (std::size_t r = 0; r < runs; ++r) at += std::exchange(counts[r * keys + k], at);
        }
    });
}

}  // namespace tl::parallel
