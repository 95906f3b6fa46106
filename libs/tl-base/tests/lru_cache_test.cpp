// The least-recently-used store and the union-find that the mesh code shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tl-base/disjoint_sets.hpp"
#include "tl-base/lru_cache.hpp"

namespace tl {
namespace {

// Empties the cache and returns the values from least to most recently used, which makes the
// hidden order visible to the tests.
std::vector<int> drain(LruCache<std::string, int>& cache) {
    std::vector<int> out;
    while (auto value = cache.take_oldest()) out.push_back(*value);
    return out;
}

// The costs 10, 20, 30 and 40 add up to 100. Using 2 and then 1 makes them the newest, while the
// peek leaves 3 where it was, so the order out is 3, 4, 2, 1.
TEST(LruCache, UsesMoveAnEntryToTheFrontAndPeeksDoNot) {
    LruCache<std::string, int> cache;
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(cache.put(std::to_string(i), i, 10 * i));
    EXPECT_EQ(cache.cost(), 100u);
    ASSERT_NE(cache.use("2"), nullptr);
    EXPECT_EQ(*cache.use("1"), 1);
    EXPECT_EQ(*cache.peek("3"), 3);
    EXPECT_EQ(cache.use("absent"), nullptr);
    EXPECT_EQ(drain(cache), (std::vector<int>{3, 4, 2, 1}));
    EXPECT_EQ(cache.cost(), 0u);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.take_oldest());
}

TEST(LruCache, APutReplacesHandsBackTheOldValueAndBecomesTheNewest) {
    LruCache<std::string, int> cache;
    cache.put("a", 1, 5);
    cache.put("b", 2, 7);
    const auto replaced = cache.put("a", 3, 11);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, 1);
    // The old cost of 5 is dropped with the old value: 7 + 11 = 18.
    EXPECT_EQ(cache.cost(), 18u);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_EQ(drain(cache), (std::vector<int>{2, 3}));
}

// The unions give the sets {0}, {1, 3, 5} and {2, 4}. Running them backwards with swapped
// arguments must give the same roots, and joining 0 with itself changes nothing.
TEST(DisjointSets, RootsAreTheSmallestMembersWhateverTheOrderOfUnions) {
    DisjointSets<unsigned> forward(6), backward(6);
    const std::pair<unsigned, unsigned> unions[] = {{5, 3}, {3, 1}, {4, 2}, {0, 0}};
    for (auto [a, b] : unions) forward.unite(a, b);
    for (auto it = std::rbegin(unions); it != std::rend(unions); ++it) backward.unite(it->second, it->first);
    const unsigned roots[] = {0, 1, 2, 1, 2, 1};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(forward.find(i), roots[i]) << i;
        EXPECT_EQ(backward.find(i), roots[i]) << i;
    }
    forward.reset(2);
    EXPECT_EQ(forward.size(), 2u);
    EXPECT_EQ(forward.find(1), 1u);
}

}  // namespace
}  // namespace tl
