// Builds on several threads at once sharing one asset cache and one solid cache: every build
// reads the same imported model and outline, and each gets the same model. Run under
// ThreadSanitizer as well, with the data-parallel pool held to the calling threads (oneTBB is
// not instrumented, so its joins are invisible to it).
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "asset_files.hpp"
#include "geometry/build.hpp"
#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libtbb.so\n";
}
#endif
#endif

namespace quillmere::geometry {
namespace {

namespace fs = std::filesystem;

TEST(BuildThreads, ShareTheAssetCache) {
    const tbb::global_control callers_only(tbb::global_control::max_allowed_parallelism, 1);
    const test_support::TempFolder temp;
    test_support::write_test_assets(temp);
    const fs::path& folder = temp.path();

    auto recipe_text = [](int variant) {
        return R"({"title":"t","features":[
            {"id":"t","op":"add","shape":{"kind":"mesh","asset":"tetra"}},
            {"id":"p","op":"add","at":[0,0,)" +
               std::to_string(20 + variant) +
               R"(],"shape":{"kind":"profile","asset":"square","height":2}}]})";
    };
    tl::runtime::Runtime runtime;
    auto assets = std::make_shared<AssetCache>();
    auto solids = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
    std::vector<std::string> outcomes(6);
    std::vector<double> volumes(6, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&, t] {
            auto document = tl::json::parse(recipe_text(t % 2));
            auto recipe = recipe::parse_recipe(*document);
            if (!recipe) {
                outcomes[t] = recipe.error();
                return;
            }
            BuildInput input{std::move(*recipe), AssetSource(folder, assets), solids,
                             [] { return false; }};
            const BuildResult built = runtime.block_on(build_recipe(runtime, std::move(input)));
            outcomes[t] = built ? "built" : built.error();
            if (built) volumes[t] = *built->report.volume;
        });
    for (auto& caller : callers) caller.join();
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(outcomes[t], "built");
        EXPECT_NEAR(volumes[t], 1000.0 / 6 + 200, 0.01);
    }
    EXPECT_EQ(assets->usage().models, 1u);
    EXPECT_EQ(assets->usage().outlines, 1u);
}

}  // namespace
}  // namespace quillmere::geometry
