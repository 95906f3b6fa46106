// The pieces-and-merges sort against the library's: integers (which take the counting sort)
// and records must come out in the same order, stable records keeping ties in input order; and
// the fills that look at the context as they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "disjoint_sets.hpp"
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

// The fills that look at the context: whole with a live one, stopped short with a cancelled
// one (as the disjoint sets, which callers must then not use).
struct FillCase {
    const char* name;
    std::size_t n;
    bool cancelled;
};
void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class Fills : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fills, ReachTheirSizeUnlessCancelled) {
    const FillCase& c = GetParam();
    const std::atomic<bool> flag{c.cancelled};
    const Cancel cancel(&flag);
    std::vector<std::int32_t> v{7};
    EXPECT_EQ(cancellable_resize(v, c.n + 1, cancel, -1), !c.cancelled);
    std::vector<double> appended{0.5};
    const std::vector<double> more(c.n, 2.5);
    EXPECT_EQ(cancellable_append(appended, more.begin(), more.end(), cancel), !c.cancelled);
    DisjointSets sets(c.n, cancel);
    if (c.cancelled) {
        EXPECT_LT(v.size(), c.n + 1);
        EXPECT_LT(appended.size(), c.n + 1);
        EXPECT_LT(sets.size(), c.n);
        return;
    }
    ASSERT_EQ(v.size(), c.n + 1);
    EXPECT_EQ(v.front(), 7);
    EXPECT_EQ(std::count(v.begin(), v.end(), -1), static_cast<std::ptrdiff_t>(c.n));
    ASSERT_EQ(appended.size(), c.n + 1);
    EXPECT_EQ(std::count(appended.begin(), appended.end(), 2.5), static_cast<std::ptrdiff_t>(c.n));
    ASSERT_EQ(sets.size(), c.n);
    for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(sets.find(std::int32_t(i)), std::int32_t(i));
    ConcurrentDisjointSets shared(c.n, cancel);
    for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(shared.find(std::int32_t(i)), std::int32_t(i));
}

INSTANTIATE_TEST_SUITE_P(ParallelFills, Fills,
                         ::testing::Values(FillCase{"one_step", 1000, false},
                                           FillCase{"many_steps", 500'000, false},
                                           FillCase{"one_step_cancelled", 1000, true},
                                           FillCase{"many_steps_cancelled", 500'000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tl::solid::detail
