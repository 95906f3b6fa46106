/*
 * Checks the numeric helpers at the values where plain casts, comparisons and rounding go wrong:
 * NaN, infinities, signed zeros, range ends and halves.
 */
#include "tl-base/number.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Fractions are cut toward zero, values outside the range go to its nearest end, and NaN gives 0.
// The double 1.8446744073709552e19 is 2^64, one past the largest value, so it is clamped.
TEST(SaturatingCast, EdgesOfEachRange) {
    using tl::num::saturating_cast;
    EXPECT_EQ(saturating_cast<std::uint32_t>(nan), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-1.0), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-0.9), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.0), 4294967295u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967296.0), 4294967295u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(inf), 4294967295u);
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), UINT64_MAX);
    // The literal itself already rounds to 9007199254740992, so the cast loses nothing.
    EXPECT_EQ(saturating_cast<std::uint64_t>(9007199254740993.0), 9007199254740992u);
    EXPECT_EQ(saturating_cast<std::int64_t>(-inf), INT64_MIN);
    EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.7), -2);
    EXPECT_EQ(saturating_cast<std::int32_t>(2.7f), 2);
    EXPECT_EQ(saturating_cast<std::int32_t>(3e9f), INT32_MAX);
    EXPECT_EQ(saturating_cast<std::size_t>(15.9999f), 15u);
}

TEST(TotalOrder, SortsEverySpecialValue) {
    const double neg_nan = -nan;
    std::vector<double> values{1.0, nan, -0.0, inf, neg_nan, 0.0, -inf, -1.0,
                               std::numeric_limits<double>::denorm_min()};
    // With < a NaN would break the ordering that std::sort requires. The total order places NaNs
    // by sign at the two ends and -0.0 before 0.0.
    std::sort(values.begin(), values.end(),
              [](double a, double b) { return tl::num::total_order(a, b) < 0; });
    EXPECT_TRUE(std::isnan(values[0]) && std::signbit(values[0]));
    EXPECT_EQ(values[1], -inf);
    EXPECT_EQ(values[2], -1.0);
    // The two zeros compare equal, so the sign bit has to be checked as well.
    EXPECT_TRUE(values[3] == 0.0 && std::signbit(values[3]));
    EXPECT_TRUE(values[4] == 0.0 && !std::signbit(values[4]));
    EXPECT_EQ(values[5], std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(values[6], 1.0);
    EXPECT_EQ(values[7], inf);
    EXPECT_TRUE(std::isnan(values[8]) && !std::signbit(values[8]));
    EXPECT_EQ(tl::num::total_order(2.0, 2.0), std::strong_ordering::equal);
}

// The NaN is tried on both sides because a plain comparison gives a result that depends on the
// argument order.
TEST(MinMaxIgnoringNan, NanLosesToAnyNumber) {
    using tl::num::max_ignoring_nan;
    using tl::num::min_ignoring_nan;
    EXPECT_EQ(min_ignoring_nan(nan, 3.0), 3.0);
    EXPECT_EQ(min_ignoring_nan(3.0, nan), 3.0);
    EXPECT_EQ(max_ignoring_nan(nan, -3.0), -3.0);
    EXPECT_EQ(max_ignoring_nan(-3.0, nan), -3.0);
    EXPECT_TRUE(std::isnan(min_ignoring_nan(nan, nan)));
    EXPECT_EQ(min_ignoring_nan(1.0f, -2.0f), -2.0f);
    EXPECT_EQ(max_ignoring_nan(1.0f, -2.0f), 1.0f);
}

TEST(RoundHalfAway, HalvesGoAwayFromZero) {
    using tl::num::round_half_away;
    EXPECT_EQ(round_half_away(2.5), 3.0);
    EXPECT_EQ(round_half_away(-2.5), -3.0);
    // The largest double below one half. Adding 0.5 to it rounds to 1.0, so rounding by floor(x +
    // 0.5) would give 1 here.
    EXPECT_EQ(round_half_away(0.49999999999999994), 0.0);
    EXPECT_EQ(round_half_away(1.4999), 1.0);
    // The result is zero, but it keeps the minus sign.
    EXPECT_TRUE(std::signbit(round_half_away(-0.4)));
    EXPECT_EQ(round_half_away(inf), inf);
}

}  // namespace
