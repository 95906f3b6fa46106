// The solid cache and the once-computed values under many threads at once: lookups, stores,
// evictions, resumption and the fingerprint memos racing each other. Run under ThreadSanitizer
// in CI as well as in the ordinary build.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cache_support.hpp"

namespace tl::kernel::tests {
namespace {

// Runs the same body on eight threads to race the cache's operations, the values computed on first
// use, and the cancel token's flag. Worker threads only add to atomic counters; the main thread
// joins them and then checks totals and limits. The random operations are seeded by thread number,
// so each thread repeats its own sequence from run to run while the interleaving varies.
constexpr int thread_count = 8;

// Each thread runs its own copy of the body, called with its number. Joining before the return
// keeps the caller's locals alive for as long as a body that captured them by reference can use
// them.
template <class Body>
void on_threads(Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(body, t);
    for (auto& thread : threads) thread.join();
}

TEST(CacheThreads, ConcurrentLookupsStoresAndEvictions) {
    constexpr std::uint64_t budget = 5000;
    auto cache = EngineCache::create(budget);
    std::vector<std::shared_ptr<const ImportedModel>> models;
    for (int i = 0; i < 4; ++i) models.push_back(std::make_shared<const ImportedModel>());
    std::atomic<std::uint64_t> seen{0};

    on_threads([&](int t) {
        std::mt19937_64 random(t);
        for (int i = 0; i < 4000; ++i) {
            // The 64 keys are few enough for threads to collide, yet storing them all would
            // overflow both budgets. Prefix costs of 100 to 163 add up to 8,416 against a budget
            // of 5,000, so evictions must happen.
            const std::uint64_t k = random() % 64;
            switch (random() % 9) {
                case 0:
                    cache->insert_tool(key(k), tool_of(50'000 + k * 1000));
                    break;
                case 1:
                    if (auto tool = cache->tool(key(k))) seen += tool->triangles;
                    break;
                case 2:
                    seen += cache->has_tool(key(k));
                    break;
                case 3:
                    cache->insert_prefix(key(k), object_of(100 + k));
                    break;
                case 4: {
                    const Key128 keys[] = {key(k), key(k + 1), key(k + 2)};
                    if (auto found = cache->resume(keys)) seen += found->second->cost();
                    break;
                }
                case 5:
                    if (auto object = cache->peek_prefix(key(k))) seen += object->cost();
                    seen += cache->has_prefix(key(k));
                    break;
                case 6: {
                    const auto& model = models[k % models.size()];
                    // Eighty possible names exceed the 64 the memo holds, so clearing races with
                    // lookups too. The name is drawn independently of the model, so a held name
                    // often comes with a different handle.
                    const std::string name = "m" + std::to_string(random() % 80);
                    cache->remember_model_fingerprint(name, model,
                                                      cache->model_fingerprint(name, model));
                    break;
                }
                case 7:
                    seen += cache->fingerprint_memos().models.size();
                    break;
                case 8:
                    seen += cache->usage().tools;
                    break;
            }
        }
    });

    const auto usage = cache->usage();
    EXPECT_LE(usage.tool_triangles, EngineCache::tool_capacity);
    EXPECT_LE(usage.prefix_triangles, budget);
    EXPECT_LE(usage.model_names, 64u);
    EXPECT_GT(seen, 0u);
}

TEST(ValueThreads, OnceComputedMeasuresAreComputedOnce) {
    auto part = part_from_solid(solid::Solid::cube({2, 3, 4}));
    ASSERT_TRUE(part);
    OncePositions positions;
    std::atomic<int> made{0};
    std::atomic<int> wrong{0};
    on_threads([&](int) {
        if (part->volume() != 24.0) ++wrong;
        const Positions& p = positions.get([&] {
            ++made;
            return Positions{{1, 2, 3}};
        });
        // A thread that did not run the maker must still get the finished value; a size other than
        // 1 would mean it saw the value before it was filled.
        if (p.size() != 1) ++wrong;
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(wrong, 0);
}

// The main thread owns the token. Its callback always asks to stop, yet 8,000 checks from other
// threads must all say to go on, because none of them may call it.
TEST(ValueThreads, TokenFlagSeenByEveryThreadOnceTheOwnerPolls) {
    const CancelToken token(solid::ExecutionContext(), std::this_thread::get_id(),
                            [] { return true; });
    std::atomic<int> early{0};
    on_threads([&](int) {
        for (int i = 0; i < 1000; ++i) early += !token.check();
    });
    EXPECT_EQ(early, 0);  // the callback says stop, but only the owner may ask it

    // The others spin on the flag while the owner polls.
    std::vector<std::thread> spinners;
    for (int t = 0; t < thread_count; ++t) {
        spinners.emplace_back([&] {
            while (token.check()) std::this_thread::yield();
        });
    }
    // This poll has to come before the joins: it raises the flag that ends the spinning, and
    // without it the joins would wait forever.
    EXPECT_FALSE(token.check());
    for (auto& spinner : spinners) spinner.join();
    EXPECT_TRUE(token.context().is_cancelled());
}

}  // namespace
}  // namespace tl::kernel::tests
