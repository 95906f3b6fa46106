// Whole builds racing on one solid cache: missing tools built on the pool, parts finished in
// parallel, regions meshed beside the measures, and several kernel threads resuming from the
// prefixes that the others store. Run under ThreadSanitizer as well, with the data-parallel
// pool held to the calling threads: oneTBB is not instrumented, so ThreadSanitizer cannot see
// its joins; what this checks is what the builds themselves share (the cache, the prepared
// tools, the once-computed measures).
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <string>
#include <thread>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-kernel/build.hpp"

// oneTBB's own threads race with themselves as ThreadSanitizer sees it: the library is not
// instrumented, so its internal synchronisation is invisible. Reports inside it are not ours.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libtbb.so\n";
}
#endif
#endif

namespace tl::kernel::tests {
namespace {

// Three filaments, a cut of many copies and a paint: every parallel path of a build.
std::string input(int variant) {
    std::string holes;
    for (int i = 0; i < 12; ++i) {
        if (i) holes += ",";
        holes += "[1,0,0," + std::to_string(-11 + 2 * i) + ",0,1,0,0,0,0,1,5,0,0,0,1]";
    }
    return R"({"palette":[["a","A","#000000"],["b","B","#FF0000"],["c","C","#00FF00"]],)"
           R"("steps":[)"
           R"({"id":"base","op":"add","instances":[[1,0,0,0,0,1,0,0,0,0,1,5,0,0,0,1]],)"
           R"("shape":{"kind":"box","size":[30,10,10]}},)"
           R"({"id":"side","op":"add","color":1,"instances":[[1,0,0,20,0,1,0,0,0,0,1,5,0,0,0,1]],)"
           R"("shape":{"kind":"box","size":[12,10,10]}},)"
           R"({"id":"holes","op":"cut","instances":[)" +
           holes +
           R"(],"shape":{"kind":"cylinder","radius":0.6,"height":20,"segments":16}},)"
           R"({"id":"band","op":"paint","color":2,"instances":[[1,0,0,8,0,1,0,0,0,0,1,10,0,0,0,1]],)"
           R"("shape":{"kind":"box","size":[)" +
           std::to_string(10 + variant) + R"(,12,2]}}]})";
}

TEST(BuildThreads, BuildsShareOneCache) {
    const tbb::global_control callers_only(tbb::global_control::max_allowed_parallelism, 1);
    auto cache = EngineCache::create(EngineCache::standard_budget);
    std::vector<json::Value> inputs;
    for (int v = 0; v < 4; ++v) inputs.push_back(*json::parse(input(v)));
    std::vector<double> volumes(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const BuildOutput out =
                    evaluate_build(*cache, inputs[(t + round) % 4], {}, solid::ExecutionContext());
                if (const auto* built = std::get_if<BuildOutput::Built>(&out.result))
                    volumes[t] = *built->report.volume;
            }
        });
    for (auto& thread : threads) thread.join();
    for (double volume : volumes) EXPECT_GT(volume, 0);
    const BuildOutput again = evaluate_build(*cache, inputs[0], {}, solid::ExecutionContext());
    ASSERT_FALSE(again.is_failed());
    EXPECT_EQ(std::get<BuildOutput::Built>(again.result).report.colors.size(), 3u);
}

}  // namespace
}  // namespace tl::kernel::tests
