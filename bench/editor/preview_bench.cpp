// The hand editor's round trip for each sample design: `preview_edit` with a change set that
// moves one feature, then `read_preview` until the page holds the model's bytes, both through
// the command dispatcher on a design stored in a fresh data folder. The solid cache is warm
// (the sample was built into the design and previewed once); every iteration moves the feature
// somewhere new, so that one feature and the steps after it are built again.
//
// Goal: under 50 ms per sample (`preview_ms`). The anchor is the same sample's cold build on a
// fresh solid cache in the same run (`preview_over_cold`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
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

// One command through the dispatcher, waited for; throws on a failure sentence.
app::Answer ask(const app::AppHandle& app, std::string name, const std::string& args) {
    app::Call call{std::move(name), tl::json::parse(args).value()};
    std::promise<app::Answer> answered;
    auto answer = answered.get_future();
    app::dispatch(app, std::move(call), [&answered](app::Answer a) { answered.set_value(std::move(a)); });
    auto got = answer.get();
    if (const auto* failed = std::get_if<app::FailureAnswer>(&got))
        throw std::runtime_error(failed->sentence);
    return got;
}

tl::json::Value ok_value(const app::Answer& answer) {
    return tl::json::parse(std::get<app::JsonAnswer>(answer).text).value();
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
    const fs::path data = fs::temp_directory_path() /
                          ("editor-bench-" + projects::new_identifier().substr(0, 8));
    tl::runtime::Runtime runtime;
    auto made = app::setup_app(
        runtime,
        app::DesktopOptions{
            .env = tl::platform::fixed_environment({{"QUILLMERE_DATA_DIR", data.string()}}),
            .vault = std::make_shared<tl::platform::MemoryVault>(),
            .opener = std::make_shared<tl::platform::RecordingOpener>(),
            .held_lock = std::nullopt},
        std::make_shared<app::Notice>(), nullptr, "bench");
    if (!made) throw std::runtime_error(made.error());
    app::AppHandle app = *made;

    const std::string id = ok_value(ask(app, "create_project", "{}")).find("id")->as_string();
    const std::string design = R"({"id":")" + id + R"(",)";
    auto view = ok_value(ask(app, "local_edit",
                             design + R"("epoch":0,"dimensions":{},"example":")" + sample + R"("})"));
    const std::string at = design + R"("epoch":)" + std::to_string(view.find("epoch")->as_uint());
    const tl::json::Value recipe = *view.find("recipe");

    std::uint64_t generation = 0;
    auto preview = [&] {
        ++generation;
        const double lift = 0.01 * static_cast<double>(generation);
        ask(app, "preview_edit",
            at + R"(,"changes":)" + moved(recipe, path, lift) + R"(,"generation":)" +
                std::to_string(generation) + "}");
        auto bytes = ask(app, "read_preview",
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
    app.reset();
    made->reset();
    std::error_code ignored;
    fs::remove_all(data, ignored);
}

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
