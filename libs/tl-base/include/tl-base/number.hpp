// Number helpers with the exact semantics the analysis figures rest on: conversions that never
// have undefined behaviour, an order that sorts every double, and min/max and rounding whose
// results do not depend on the compiler's choice of instruction.
#pragma once

#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>

namespace tl::num {

// The float converted to an integer type by truncation towards zero: NaN gives 0, values below
// or above the type's range give its lowest or highest value. A plain cast is undefined there.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F value) {
    if (std::isnan(value)) return 0;
    constexpr I lo = std::numeric_limits<I>::min();
    constexpr I hi = std::numeric_limits<I>::max();
    if (value <= static_cast<F>(lo)) return lo;
    // static_cast<F>(hi) rounds up to a power of two for 64- and 32-bit types, which is itself out
    // of range, so >= is the exact test.
    if (value >= static_cast<F>(hi)) return hi;
    return static_cast<I>(value);
}

// IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN, every bit pattern
// distinct. Sorting with it never misbehaves on NaN.
inline std::strong_ordering total_order(double a, double b) {
    auto key = [](double v) {
        auto bits = std::bit_cast<std::int64_t>(v);
        // Negative values count down from the sign bit; flipping the other bits makes the
        // signed integers run in the same order as the doubles.
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) <=> key(b);
}

// The smaller of two values, ignoring a NaN: NaN only when both are NaN. Of -0 and +0 either may
// come back, as the comparison cannot tell them apart.
template <std::floating_point F>
constexpr F min_ignoring_nan(F a, F b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

template <std::floating_point F>
constexpr F max_ignoring_nan(F a, F b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

// Rounds to the nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3), keeping the type.
// NaN and infinities come back unchanged.
template <std::floating_point F>
F round_half_away(F value) {
    return std::round(value);
}

}  // namespace tl::num
