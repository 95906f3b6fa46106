// Reading a recipe of about 400,000 bytes: the features of the every-kind test recipe,
// repeated under new ids. The goal is well under 10 ms for parse and read together.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"

namespace {

using quillmere::recipe::Recipe;

// Whole copies of the sample's features are appended until the pretty-printed text reaches the
// wanted size, so the result can exceed it by part of one copy.
std::string large_recipe(std::size_t at_least) {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/src/recipe/tests/data/every_kind.json");
    std::stringstream text;
    text << in.rdbuf();
    auto sample = tl::json::parse(text.str());
    if (!sample) throw std::runtime_error("the sample recipe does not parse");
    const tl::json::Array features = sample->find("features")->as_array();

    tl::json::Value recipe = tl::json::Value::object();
    // Everything but the features is carried over first. The list is added last, and the reference
    // to it stays in use while it grows, so no member may be added to the recipe after it.
    for (const auto& member : sample->as_object()) {
        if (member.key != "features") recipe.add(member.key, member.value);
    }
    tl::json::Value& list = recipe.add("features", tl::json::Value::array());
    for (std::size_t copy = 0; tl::json::write_pretty(recipe).size() < at_least; ++copy) {
        for (const auto& f : features) {
            tl::json::Value feature = f;
            for (auto& m : feature.as_object()) {
                // The copy number keeps top-level ids distinct between rounds: an id "f1" becomes
                // "f1-0", then "f1-1". Ids nested deeper in a feature are left as they are.
                if (m.key == "id") m.value = m.value.as_string() + "-" + std::to_string(copy);
            }
            list.push(std::move(feature));
        }
    }
    return tl::json::write_pretty(recipe);
}

const std::string& text() {
    static const std::string t = large_recipe(400'000);
    return t;
}

void ParseAndRead(benchmark::State& state) {
    for (auto _ : state) {
        auto value = tl::json::parse(text());
        auto recipe = Recipe::deserialize(*value);
        if (!recipe) state.SkipWithError(recipe.error().message.c_str());
        benchmark::DoNotOptimize(recipe);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
    state.counters["bytes"] = static_cast<double>(text().size());
}
BENCHMARK(ParseAndRead)->Unit(benchmark::kMillisecond);

// The text is parsed before the loop, so the gap between this and ParseAndRead is roughly the cost
// of parsing. The rate still uses the text's size, which keeps the two comparable.
void ReadOnly(benchmark::State& state) {
    const auto value = tl::json::parse(text());
    for (auto _ : state) {
        auto recipe = Recipe::deserialize(*value);
        benchmark::DoNotOptimize(recipe);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(ReadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
