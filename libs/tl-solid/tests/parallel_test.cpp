// The pieces-and-merges sort against the library's: integers (which take the counting sort)
// and records must come out in the same order, stable records keeping ties in input order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "parallel.hpp"

namespace tl::solid::detail {
namespace {

// Sizes below, at and past the counting sort's threshold and the piece size.
constexpr std::size_t kSizes[] = {0, 1, 64, 65, 1000, (1u << 15) + 1, 100'000};

template <class T>
std::vector<T> random_values(std::size_t n, std::int64_t lo, std::int64_t hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int64_t> pick(lo, hi);
    std::vector<T> v(n);
    for (T& x : v) x = static_cast<T>(pick(rng));
    return v;
}

TEST(CancellableSort, IntegersComeOutAsTheLibrarySortsThem) {
    for (const std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        // Signed values across zero and with many repeats; unsigned ones using the top bit.
        auto s = random_values<std::int32_t>(n, -50'000, 50'000, 1);
        auto u = random_values<std::uint32_t>(n, 0, 0xFFFFFFFFll, 2);
        auto s_want = s;
        auto u_want = u;
        std::sort(s_want.begin(), s_want.end());
        std::sort(u_want.begin(), u_want.end());
        ASSERT_TRUE(cancellable_sort(s, std::less<>(), Cancel()));
        ASSERT_TRUE(cancellable_sort(u, std::less<>(), Cancel()));
        EXPECT_EQ(s, s_want);
        EXPECT_EQ(u, u_want);
    }
}

TEST(CancellableSort, RecordsKeepTiesInTheirOrder) {
    struct Item {
        std::int32_t key, index;
        bool operator==(const Item&) const = default;
    };
    for (const std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        const auto keys = random_values<std::int32_t>(n, 0, 40, 3);
        std::vector<Item> items(n);
        for (std::size_t i = 0; i < n; ++i) items[i] = {keys[i], static_cast<std::int32_t>(i)};
        auto want = items;
        auto by_key = [](const Item& a, const Item& b) { return a.key < b.key; };
        std::stable_sort(want.begin(), want.end(), by_key);
        ASSERT_TRUE(cancellable_sort(items, by_key, Cancel()));
        EXPECT_EQ(items, want);
    }
}

}  // namespace
}  // namespace tl::solid::detail
