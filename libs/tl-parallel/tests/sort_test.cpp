// The pieces-and-merges sort against the library's: integers (which take the counting sort)
// and records must come out in the same order, stable records keeping ties in input order, on
// any number of threads; a cancelled sort still holds every element once.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "tl-parallel/sort.hpp"

namespace tl::parallel {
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

struct Defaulted {
    std::int32_t key = -1, index = -1;
    double filler[6] = {1, 2, 3, 4, 5, 6};  // 64 bytes in all
    bool operator==(const Defaulted&) const = default;
};
std::int32_t key_of(const Defaulted& d) {
    return d.key;
}
std::int32_t key_of(const std::pair<std::int32_t, std::int32_t>& p) {
    return p.first;
}

// Records with default member values (constructed where `new T[n]` would fill them first) and
// pairs (whose copy is not trivial) go through the merges' raw buffer; a 64-byte record takes
// smaller pieces.
template <class T>
void expect_stable_order(const char* name, T (*make)(std::int32_t key, std::int32_t index)) {
    SCOPED_TRACE(name);
    for (const std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        const auto keys = random_values<std::int32_t>(n, 0, 40, 4);
        std::vector<T> items;
        for (std::size_t i = 0; i < n; ++i) items.push_back(make(keys[i], std::int32_t(i)));
        auto want = items;
        auto by_key = [](const T& a, const T& b) { return key_of(a) < key_of(b); };
        std::stable_sort(want.begin(), want.end(), by_key);
        ASSERT_TRUE(cancellable_sort(items, by_key, Cancel()));
        EXPECT_TRUE(items == want);
    }
}

Defaulted defaulted_row(std::int32_t key, std::int32_t index) {
    Defaulted d;
    d.key = key;
    d.index = index;
    return d;
}
std::pair<std::int32_t, std::int32_t> pair_row(std::int32_t key, std::int32_t index) {
    return {key, index};
}

TEST(CancellableSort, RecordsWithDefaultValuesAndPairsKeepTiesInTheirOrder) {
    expect_stable_order("defaulted", &defaulted_row);
    expect_stable_order("pair", &pair_row);
}

// Ties between different records come out in input order whatever the number of threads.
TEST(CancellableSort, OrderIsTheSameOnAnyNumberOfThreads) {
    const auto keys = random_values<std::int32_t>(300'000, 0, 9, 5);
    std::vector<std::pair<std::int32_t, std::int32_t>> items;
    for (std::size_t i = 0; i < keys.size(); ++i) items.emplace_back(keys[i], std::int32_t(i));
    auto want = items;
    const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(want.begin(), want.end(), by_key);
    for (const int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        auto got = items;
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                        static_cast<std::size_t>(threads));
        ASSERT_TRUE(cancellable_sort(got, by_key, Cancel()));
        EXPECT_TRUE(got == want);
    }
}

// A cancelled sort answers false and still holds every element once, in some order.
TEST(CancellableSort, CancelledSortKeepsEveryElement) {
    const std::atomic<bool> flag{true};
    for (const std::size_t n : {std::size_t{1000}, std::size_t{200'000}}) {
        SCOPED_TRACE(n);
        auto v = random_values<std::int32_t>(n, -1000, 1000, 6);
        auto sorted = v;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_FALSE(cancellable_sort(v, std::greater<>(), Cancel(&flag)));
        std::sort(v.begin(), v.end());
        EXPECT_EQ(v, sorted);
    }
}

}  // namespace
}  // namespace tl::parallel
