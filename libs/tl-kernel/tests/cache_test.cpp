// The solid cache: budgets, least-recently-used eviction, peeks, resumption, fingerprint memos,
// and the rule that nothing is freed while its lock is held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cache_support.hpp"
#include "support.hpp"

namespace tl::kernel::tests {
namespace {

TEST(CacheBudget, ToolAboveTheWholeBudgetIsNeverStored) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    cache->insert_tool(key(1), tool_of(1'000'001));
    EXPECT_FALSE(cache->has_tool(key(1)));
    EXPECT_EQ(cache->usage().tool_triangles, 0u);
    EXPECT_EQ(cache->usage().tools, 0u);
    cache->insert_tool(key(2), tool_of(1'000'000));
    EXPECT_TRUE(cache->has_tool(key(2)));
}

TEST(CacheBudget, ZeroBudgetStoresNoObject) {
    auto cache = EngineCache::create(0);
    cache->insert_prefix(key(1), object_of(1));
    EXPECT_FALSE(cache->has_prefix(key(1)));
    EXPECT_EQ(cache->usage().prefixes, 0u);
}

TEST(CacheBudget, ObjectCostIsItsPartsPlusOne) {
    EvaluatedObject object;
    EXPECT_EQ(object.cost(), 1u);
    object.parts = {nullptr, std::make_shared<const PartSolid>(solid::Box{}, solid::Solid(), 10),
                    std::make_shared<const PartSolid>(solid::Box{}, solid::Solid(), 5)};
    EXPECT_EQ(object.cost(), 16u);
    auto cache = EngineCache::create(100);
    cache->insert_prefix(key(1), object_of(40));
    EXPECT_EQ(cache->usage().prefix_triangles, 40u);
}

TEST(CacheStore, SameKeyReplacesAndRefreshes) {
    auto cache = EngineCache::create(100);
    auto first = object_of(30), second = object_of(20);
    cache->insert_prefix(key(1), first);
    cache->insert_prefix(key(2), object_of(30));
    cache->insert_prefix(key(1), second);
    EXPECT_EQ(cache->peek_prefix(key(1)), second);
    EXPECT_EQ(cache->usage().prefix_triangles, 50u);
    // Key 1 was stored last, so key 2 is the oldest and goes first: 50 + 60 = 110 > 100, and
    // removing key 2 leaves 80, still above 75, so key 1 goes too.
    cache->insert_prefix(key(3), object_of(60));
    EXPECT_FALSE(cache->has_prefix(key(2)));
    EXPECT_FALSE(cache->has_prefix(key(1)));
    EXPECT_TRUE(cache->has_prefix(key(3)));
}

// 999 tools of 1,000 triangles, then one of 2,000: used 1,001,000 > 1,000,000, evicted down to
// 750,000 oldest first.
class ToolEviction : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::uint64_t i = 1; i <= 999; ++i) cache->insert_tool(key(i), tool_of(1000));
        ASSERT_EQ(cache->usage().tool_triangles, 999'000u);
    }
    std::shared_ptr<EngineCache> cache = EngineCache::create(EngineCache::standard_budget);
};

TEST_F(ToolEviction, OldestGoFirstAndALookupKeepsItsPlace) {
    auto held = cache->tool(key(1));  // a use: key 1 is now younger than 2 .. 999
    cache->insert_tool(key(1000), tool_of(2000));
    EXPECT_EQ(cache->usage().tool_triangles, 750'000u);
    EXPECT_TRUE(cache->has_tool(key(1)));
    for (std::uint64_t i = 2; i <= 252; ++i) EXPECT_FALSE(cache->has_tool(key(i))) << i;
    for (std::uint64_t i = 253; i <= 1000; ++i) EXPECT_TRUE(cache->has_tool(key(i))) << i;
    EXPECT_EQ(held->triangles, 1000u);
}

TEST_F(ToolEviction, PeeksDoNotProtect) {
    EXPECT_TRUE(cache->has_tool(key(1)));
    cache->insert_tool(key(1000), tool_of(2000));
    EXPECT_FALSE(cache->has_tool(key(1)));
    EXPECT_TRUE(cache->has_tool(key(253)));
}

TEST(CacheStore, PrefixPeekDoesNotProtectButResumeDoes) {
    auto cache = EngineCache::create(100);
    cache->insert_prefix(key(1), object_of(30));
    cache->insert_prefix(key(2), object_of(30));
    ASSERT_TRUE(cache->peek_prefix(key(1)));
    EXPECT_TRUE(cache->has_prefix(key(1)));
    cache->insert_prefix(key(3), object_of(30));  // 90 ≤ 100: nothing evicted yet
    ASSERT_TRUE(cache->resume(std::vector<Key128>{key(2)}));
    cache->insert_prefix(key(4), object_of(30));  // 120: key 1 (oldest), then key 3 go
    EXPECT_FALSE(cache->has_prefix(key(1)));
    EXPECT_TRUE(cache->has_prefix(key(2)));
    EXPECT_FALSE(cache->has_prefix(key(3)));
    EXPECT_TRUE(cache->has_prefix(key(4)));
}

TEST(CacheStore, NewEntryCanEvictItself) {
    auto cache = EngineCache::create(100);
    cache->insert_prefix(key(1), object_of(90));
    auto held = cache->peek_prefix(key(1));
    cache->insert_prefix(key(2), object_of(90));  // 180: key 1 goes, 90 > 75, key 2 goes too
    EXPECT_EQ(held->cost(), 90u);                 // a value handed out outlives its entry
    EXPECT_FALSE(cache->has_prefix(key(1)));
    EXPECT_FALSE(cache->has_prefix(key(2)));
    EXPECT_EQ(cache->usage().prefix_triangles, 0u);
}

TEST(CacheResume, FindsTheLongestStoredPrefix) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    auto zero = object_of(1), two = object_of(2);
    cache->insert_prefix(key(10), zero);
    cache->insert_prefix(key(12), two);
    const std::vector<Key128> keys{key(10), key(11), key(12)};
    auto found = cache->resume(keys);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 3u);
    EXPECT_EQ(found->second, two);
    const std::vector<Key128> first_only{key(10), key(11), key(13)};
    found = cache->resume(first_only);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 1u);
    EXPECT_EQ(found->second, zero);
    EXPECT_FALSE(cache->resume({}));
    EXPECT_FALSE(cache->resume(std::vector<Key128>{key(11)}));
}

TEST(CacheMemo, SixtyFifthNameClearsTheMemo) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    auto model = std::make_shared<const ImportedModel>();
    for (int i = 0; i < 64; ++i)
        cache->remember_model_fingerprint("m" + std::to_string(i), model, i);
    // A name already held replaces its entry without clearing.
    cache->remember_model_fingerprint("m3", model, 33);
    EXPECT_EQ(cache->usage().model_names, 64u);
    EXPECT_EQ(cache->model_fingerprint("m3", model), 33u);
    cache->remember_model_fingerprint("new", model, 99);
    const LoadedAssets memo = cache->fingerprint_memos();
    ASSERT_EQ(memo.models.size(), 1u);
    EXPECT_EQ(memo.models.at("new").fingerprint, 99u);
    EXPECT_EQ(memo.models.at("new").asset, model);
    EXPECT_EQ(cache->usage().outline_names, 0u);
}

TEST(CacheMemo, FingerprintRemembersTheHandleNotTheContent) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    auto outline =
        std::make_shared<const Outline>(Outline{{{{0, 0}, {1, 0}, {0, 1}}}, FillRule::NonZero});
    const std::uint64_t content = content_fingerprint(*outline);
    EXPECT_EQ(cache->outline_fingerprint("o", outline), content);  // not held: computed
    cache->remember_outline_fingerprint("o", outline, 7);
    EXPECT_EQ(cache->outline_fingerprint("o", outline), 7u);
    // An equal outline under another handle is hashed again, and the memo is unchanged.
    auto copy = std::make_shared<const Outline>(*outline);
    EXPECT_EQ(cache->outline_fingerprint("o", copy), content);
    EXPECT_EQ(cache->outline_fingerprint("o", outline), 7u);
    EXPECT_EQ(cache->outline_fingerprint("p", outline), content);
}

TEST(CacheKeys, TwoCachesKeyTheSameInputApart) {
    auto a = EngineCache::create(EngineCache::standard_budget);
    auto b = EngineCache::create(EngineCache::standard_budget);
    EXPECT_NE(a->key_seeds(), b->key_seeds());
    const json::Value doc = parse(R"({"steps":[)" + box_step("a") + "]}");
    auto in_a = read_spec(doc, {}, a->key_seeds(), true);
    auto in_b = read_spec(doc, {}, b->key_seeds(), true);
    ASSERT_TRUE(in_a && in_b);
    const Key128 tool_a = in_a->objects[0].steps[0].tool_key;
    const Key128 tool_b = in_b->objects[0].steps[0].tool_key;
    EXPECT_NE(tool_a, tool_b);
    EXPECT_NE(in_a->objects[0].prefix_keys[0], in_b->objects[0].prefix_keys[0]);
    a->insert_tool(tool_a, tool_of(12));
    b->insert_tool(tool_b, tool_of(12));
    EXPECT_FALSE(b->has_tool(tool_a));
    EXPECT_FALSE(a->has_tool(tool_b));
}

// A value whose last reference is dropped while the cache's lock is held would find the lock
// taken: the deleter asks the cache from another thread and records whether it was answered.
struct ReleaseProbe {
    std::weak_ptr<EngineCache> cache;
    std::atomic<int> released_free{0};
    std::atomic<int> released_locked{0};
};

// A shared `T` whose release reports to `probe` whether the cache answered meanwhile.
template <class T>
std::shared_ptr<const T> probed(const std::shared_ptr<ReleaseProbe>& probe,
                                std::uint64_t triangles = 0) {
    T* value = new T();
    if constexpr (std::is_same_v<T, FeatureTool>) value->triangles = triangles;
    return std::shared_ptr<const T>(value, [probe](const T* released) {
        delete released;
        auto cache = probe->cache.lock();
        if (!cache) return;
        // The asker holds its own references: when the lock is held by this very thread it can
        // only finish after this deleter has returned, so it is never joined.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        std::thread([cache, answered] {
            cache->has_tool(key(0));
            *answered = true;
        }).detach();
        for (int i = 0; i < 2000 && !*answered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++(*answered ? probe->released_free : probe->released_locked);
    });
}

TEST(CacheLock, NothingIsFreedWhileTheLockIsHeld) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    auto probe = std::make_shared<ReleaseProbe>();
    probe->cache = cache;
    cache->insert_tool(key(1), probed<FeatureTool>(probe, 600'000));
    cache->insert_tool(key(1), probed<FeatureTool>(probe, 600'000));    // replaces the first
    cache->insert_tool(key(2), probed<FeatureTool>(probe, 600'000));    // evicts the second
    cache->insert_tool(key(3), probed<FeatureTool>(probe, 2'000'000));  // above the budget
    EXPECT_EQ(probe->released_free, 3);

    cache->remember_model_fingerprint("a", probed<ImportedModel>(probe), 1);
    cache->remember_model_fingerprint("a", probed<ImportedModel>(probe), 2);  // replaces
    for (int i = 0; i < 64; ++i)  // the 64th new name clears the 64 held
        cache->remember_model_fingerprint("n" + std::to_string(i), probed<ImportedModel>(probe), 3);
    EXPECT_EQ(probe->released_free, 3 + 1 + 64);
    EXPECT_EQ(probe->released_locked, 0);
}

}  // namespace
}  // namespace tl::kernel::tests
