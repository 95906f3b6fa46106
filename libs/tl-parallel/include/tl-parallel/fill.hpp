// Fills of large lists that look at a cancellation check as they go: the first touch of fresh
// memory is most of a large fill's cost, so one fill of a list of a million elements would be a
// stretch of tens of milliseconds without a look.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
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

}  // namespace tl::parallel
