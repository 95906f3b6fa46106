// The hand editor's round trip for each sample design: `preview_edit` with a change set that
// moves one feature, then `read_preview` until the page holds the model's bytes, both through
// the command dispatcher on a design stored in a fresh data folder. The solid cache is warm
// (the sample was built into the design and previewed once); every iteration moves the feature
// somewhere new, so that one feature and the steps after it are built again.
//
// Goal: under 50 ms per sample (`preview_ms`). The anchor is the same sample's cold build on a
// fresh solid cache in the same run (`preview_over_cold`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "../app_session.hpp"
#include "editor/samples.hpp"
#include "geometry/build.hpp"
#include "projects/files.hpp"
#include "tl-base/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quillmere;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The feature at a path of ids in a recipe's JSON form.
const tl::json::Value& feature_at(const tl::json::Value& recipe, const std::string& path) {
    const tl::json::Value* list = recipe.find("features");
    const tl::json::Value* found = nullptr;
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = path.find('/', from);
        const std::string id = path.substr(from, slash - from);
        found = nullptr;
        for (const auto& f : list->as_array())
            if (f.find("id")->as_string() == id) found = &f;
        if (!found) throw std::runtime_error("no feature " + path);
        if (slash == std::string::npos) return *found;
        list = found->find("shape")->find("features");
        from = slash + 1;
    }
}

// A change set that lifts the feature at `path` by `lift` millimetres and changes nothing else.
std::string moved(const tl::json::Value& recipe, const std::string& path, double lift) {
    tl::json::Value feature = feature_at(recipe, path);
    for (auto& member : feature.as_object()) {
        if (member.key == "id") member.value = path;
        if (member.key != "at") continue;
        auto& z = member.value.as_array().at(2);
        const std::string base = z.is_string() ? z.as_string() : tl::json::write(z);
        z = "(" + base + ") + " + std::to_string(lift);
    }
    return R"({"features":[)" + tl::json::write(feature) + "]}";
}

double cold_build_ms(tl::runtime::Runtime& runtime, recipe::Recipe recipe) {
    geometry::BuildInput input{
        std::move(recipe),
        geometry::AssetSource("/nonexistent", std::make_shared<geometry::AssetCache>()),
        tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget),
        [] { return false; }};
    const auto start = Clock::now();
    auto built = runtime.block_on(geometry::build_recipe(runtime, std::move(input)));
    const double ms = ms_since(start);
    if (!built) throw std::runtime_error(built.error());
    return ms;
}

void PreviewToBytes(benchmark::State& state, const std::string& sample, const std::string& path) {
    bench::AppSession session("editor-bench");
    auto& runtime = session.runtime();

    const std::string id = session.ask_value("create_project", "{}").find("id")->as_string();
    const std::string design = R"({"id":")" + id + R"(",)";
    auto view = session.ask_value("local_edit",
                             design + R"("epoch":0,"dimensions":{},"example":")" + sample + R"("})");
    const std::string at = design + R"("epoch":)" + std::to_string(view.find("epoch")->as_uint());
    const tl::json::Value recipe = *view.find("recipe");

    std::uint64_t generation = 0;
    auto preview = [&] {
        ++generation;
        const double lift = 0.01 * static_cast<double>(generation);
        session.ask("preview_edit",
            at + R"(,"changes":)" + moved(recipe, path, lift) + R"(,"generation":)" +
                std::to_string(generation) + "}");
        auto bytes = session.ask("read_preview",
                         design + R"("generation":)" + std::to_string(generation) + "}");
        if (std::get<app::BytesAnswer>(bytes).bytes.empty()) throw std::runtime_error("no bytes");
    };
    preview();  // the first move, after the sample's own build

    double total = 0, cold = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        preview();
        const double ms = ms_since(start);
        state.SetIterationTime(ms / 1000);
        total += ms;
        cold += cold_build_ms(runtime, editor::sample_recipe(sample).value());
        ++runs;
    }
    state.counters["preview_ms"] = total / runs;
    state.counters["cold_ms"] = cold / runs;
    state.counters["preview_over_cold"] = total / cold;
}

// A dimension drag: the sample's first dimension stepped 20 times in a row, each step a
// `preview_edit` of that one parameter followed by `read_preview` of its bytes, as the page sends
// them while a slider moves. `median_ms` is the median round trip of the 20.
void DimensionDrag(benchmark::State& state, const std::string& sample) {
    bench::AppSession session("editor-drag");

    const std::string id = session.ask_value("create_project", "{}").find("id")->as_string();
    const std::string design = R"({"id":")" + id + R"(",)";
    auto view = session.ask_value("local_edit",
                             design + R"("epoch":0,"dimensions":{},"example":")" + sample + R"("})");
    const std::string at = design + R"("epoch":)" + std::to_string(view.find("epoch")->as_uint());
    tl::json::Value parameter = view.find("recipe")->find("parameters")->as_array().at(0);
    const double low = parameter.find("min")->as_number(), high = parameter.find("max")->as_number();
    const double step = parameter.find("step")->as_number();

    std::uint64_t generation = 0;
    std::vector<double> trips;
    for (auto _ : state) {
        trips.clear();
        double value = low;
        for (int i = 0; i < 20; ++i) {
            value = value + step > high ? low : value + step;
            for (auto& member : parameter.as_object())
                if (member.key == "value") member.value = value;
            ++generation;
            const auto start = Clock::now();
            session.ask("preview_edit",
                at + R"(,"changes":{"parameters":[)" + tl::json::write(parameter) +
                    R"(]},"generation":)" + std::to_string(generation) + "}");
            auto bytes = session.ask("read_preview",
                             design + R"("generation":)" + std::to_string(generation) + "}");
            trips.push_back(ms_since(start));
            if (std::get<app::BytesAnswer>(bytes).bytes.empty()) throw std::runtime_error("no bytes");
        }
    }
    std::sort(trips.begin(), trips.end());
    state.counters["median_ms"] = (trips[9] + trips[10]) / 2;
    state.counters["slowest_ms"] = trips.back();
}

BENCHMARK_CAPTURE(DimensionDrag, phone_stand, std::string("phone-stand"))
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(DimensionDrag, box_with_lid, std::string("box-with-lid"))
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(DimensionDrag, wall_hook, std::string("wall-hook"))
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(DimensionDrag, plant_pot, std::string("plant-pot"))
    ->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_CAPTURE(PreviewToBytes, phone_stand, std::string("phone-stand"), std::string("cable"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(PreviewToBytes, box_with_lid, std::string("box-with-lid"), std::string("notch"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(PreviewToBytes, wall_hook, std::string("wall-hook"), std::string("screws"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(PreviewToBytes, plant_pot, std::string("plant-pot"), std::string("pot/middle"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
