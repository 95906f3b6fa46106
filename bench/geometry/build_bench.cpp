// A mid-size recipe built as the application builds it: 40 features (filleted and chamfered
// plates, text, a gear, a linear and a polar pattern, a mirrored group, holes and a paint),
// cold on a fresh solid cache, warm after one feature's size changed, and again unchanged
// (`same_ms`: every object resumed at its last step and its measure kept).
//
// Goal: the warm rebuild under 50 ms. The anchor is the cold build in the same run
// (`warm_over_cold`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "geometry/build.hpp"
#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quillmere;

// Joins one feature's JSON from raw pieces without escaping. `extra` is inserted just before
// "shape", so it must be empty or hold whole members ending in a comma, such as "color":"red",
// with its comma. std::to_string writes coordinates with six decimals, so 4.5 becomes 4.500000.
std::string feature(const std::string& id, const std::string& op, double x, double y, double z,
                    const std::string& shape, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","op":")" + op + R"(","at":[)" + std::to_string(x) + "," +
           std::to_string(y) + "," + std::to_string(z) + R"(],)" + extra + R"("shape":)" + shape +
           "}";
}

// `knob` is the size of the last feature, the one a warm build sees changed.
std::string recipe_text(double knob) {
    // The first feature has no leading comma; every later one brings its own, which keeps the
    // array valid JSON.
    std::string features = feature(
        "base", "add", 0, 0, 2,
        R"({"kind":"box","size":[120,80,4],"edges":{"top":{"kind":"fillet","size":1}},"corners":4})");
    for (int i = 0; i < 12; ++i)
        features += "," + feature("post" + std::to_string(i), "add", -50 + 9 * i, -30, 8,
                                  R"({"kind":"cylinder","radius":2,"height":8,"segments":48})");
    for (int i = 0; i < 12; ++i)
        features += "," + feature("hole" + std::to_string(i), "cut", -50 + 9 * i, 30, 2,
                                  R"({"kind":"cylinder","radius":1.5,"height":10,"segments":32})");
    for (int i = 0; i < 6; ++i)
        features +=
            "," +
            feature(
                "tab" + std::to_string(i), "add", -40 + 16 * i, 0, 6,
                R"({"kind":"box","size":[6,6,4],"edges":{"top":{"kind":"chamfer","size":0.5}}})");
    features += "," + feature("label", "add", -30, 15, 4.5,
                              R"({"kind":"text","text":"Quillmere","size":8,"depth":1})");
    features += "," + feature("gear", "add", 40, 15, 6,
                              R"({"kind":"gear","teeth":24,"module":1,"thickness":4})");
    features += "," + feature("studs", "add", -50, -10, 5, R"({"kind":"sphere","radius":1.5})",
                              R"("pattern":{"kind":"linear","count":8,"step":[6,0,0]},)");
    features +=
        "," + feature("bolts", "cut", 40, 15, 6, R"({"kind":"cylinder","radius":0.8,"height":12})",
                      R"("pattern":{"kind":"polar","count":6,"center":[40,15]},)");
    // The group's two children are features of their own, with the comma between them written by
    // hand. They bring the 38 top-level features to 40.
    features +=
        "," + feature("clip", "add", 50, -20, 5,
                      R"({"kind":"group","features":[)" +
                          feature("a", "add", 0, 0, 0, R"({"kind":"box","size":[4,2,2]})") + "," +
                          feature("b", "add", 3, 0, 0, R"({"kind":"box","size":[2,4,2]})",
                                  R"("color":"red",)") +
                          "]}",
                      R"("mirror":["x"],)");
    features += "," + feature("stripe", "paint", 0, -38, 4, R"({"kind":"box","size":[120,4,1]})",
                              R"("color":"red",)");
    // The knob goes into the last feature only, so two recipes with different knobs have identical
    // text up to this box and a warm build finds all the earlier features unchanged.
    features += "," + feature("badge", "add", 50, 30, 5,
                              R"({"kind":"box","size":[)" + std::to_string(knob) + R"(,6,2]})");
    return R"({"title":"Mid-size","palette":[{"id":"main","name":"Main","color":"#D28F61"},)"
           R"({"id":"red","name":"Red","color":"#FF0000"}],"features":[)" +
           features + "]}";
}

// Turns the text into a checked recipe and throws on either failure, so a mistake in the text
// above ends the run instead of timing something else. It runs outside build_ms's clock, so
// parsing is in none of the counters.
recipe::Recipe read(const std::string& text) {
    auto document = tl::json::parse(text);
    if (!document) throw std::runtime_error("the benchmark's recipe does not parse");
    // The variable may share the namespace's name: lookup to the left of :: ignores variables.
    auto recipe = recipe::parse_recipe(*document);
    if (!recipe) throw std::runtime_error(recipe.error());
    return std::move(*recipe);
}

// Times one build against the given cache, whose contents decide whether it is cold or warm. The
// recipe is taken by value and moved into the input, so the caller's copy can be built again.
double build_ms(tl::runtime::Runtime& runtime,
                const std::shared_ptr<tl::kernel::EngineCache>& cache, recipe::Recipe recipe) {
    // Assembled before the clock starts. The recipe refers to no asset files, so the asset source
    // can point at a path that does not exist.
    geometry::BuildInput input{
        std::move(recipe),
        geometry::AssetSource("/nonexistent", std::make_shared<geometry::AssetCache>()), cache,
        [] { return false; }};
    const auto start = Clock::now();
    // block_on returns only when the build has finished, so the interval covers all of it. A
    // failed build throws below and never adds to a sum.
    const geometry::BuildResult built =
        runtime.block_on(geometry::build_recipe(runtime, std::move(input)));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!built) throw std::runtime_error(built.error());
    return ms;
}

void MidSizeRecipe(benchmark::State& state) {
    // One runtime serves every iteration, so starting it is not part of any figure.
    tl::runtime::Runtime runtime;
    const recipe::Recipe cold_recipe = read(recipe_text(4));
    double cold = 0, warm = 0, same = 0;
    int runs = 0;
    for (auto _ : state) {
        // A new cache for each iteration makes the next build cold again. The order then matters:
        // the cold build fills the cache, the warm one finds it filled with knob 4, and the last
        // repeats the warm recipe exactly.
        auto cache = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
        cold += build_ms(runtime, cache, cold_recipe);
        // The knob runs through 5, 6, 7, 8 and back to 5 over the five iterations. It is never the
        // cold recipe's 4, so the warm build always has a changed feature to handle.
        const recipe::Recipe changed = read(recipe_text(5 + runs % 4));
        warm += build_ms(runtime, cache, changed);
        same += build_ms(runtime, cache, changed);
        ++runs;
    }
    // These are means for each iteration. The library's own time column covers all three builds
    // and the parsing of the changed recipe, so it matches none of them.
    state.counters["cold_ms"] = cold / runs;
    state.counters["warm_ms"] = warm / runs;
    state.counters["same_ms"] = same / runs;
    state.counters["warm_over_cold"] = warm / cold;
}
BENCHMARK(MidSizeRecipe)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
