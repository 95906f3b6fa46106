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
#include "editor/edit_args.hpp"
#include "editor/preview_job.hpp"
#include "editor/samples.hpp"
#include "geometry/build.hpp"
#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/kept.hpp"
#include "projects/opening.hpp"
#include "recipe/changes.hpp"
#include "recipe/checked.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/build.hpp"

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

// One round trip of a drag by the library calls a path makes, without the dispatcher's hop and
// the editor table's bookkeeping: under the store lock the proposed recipe, then its build and
// the model encoded, then `read_preview`'s copy of the bytes.
struct DirectPath {
    // The design's current recipe with the change applied, under the store lock.
    std::expected<recipe::Recipe, std::string> (*propose)(projects::ProjectStore& store,
                                                          const std::string& id,
                                                          const tl::json::Value& changes);
    // The model of `input`, whose recipe is the proposed one.
    geometry::BuildResult (*build)(tl::runtime::Runtime& runtime, geometry::BuildInput input);
    // How the kernel evaluated then.
    tl::kernel::BuildOptions options;
};

// The drag as the code before the checked recipe and the kept document made it, re-enacted
// with the calls it made so that "before" runs beside "after" in the same run: the design's
// project.json and its current recipe.json read and parsed from disk and the change applied
// with its validating compilation, then the build from the recipe (which compiles it again).
// With the hop and the bookkeeping left out, this "before" is if anything a little fast.
const DirectPath old_path{
    [](projects::ProjectStore& store, const std::string& id, const tl::json::Value& changes) {
        auto project = projects::load_history(store, id).value();
        auto current = projects::current_recipe(store, project).value();
        return recipe::apply_changes(current, recipe::changes_argument(changes).value());
    },
    [](tl::runtime::Runtime& runtime, geometry::BuildInput input) {
        return runtime.block_on(geometry::build_recipe(runtime, std::move(input)));
    },
    // Its objects built one after the other, every edge band clipped afresh.
    {.objects_side_by_side = false, .shapes = {.remember_bands = false}}};

// The same by today's path: the kept document and recipe (no read), the change applied without
// validating, the one checking compilation and the build from its kernel input. Beside
// `old_path` it isolates what the change itself saved.
const DirectPath new_path{
    [](projects::ProjectStore& store, const std::string& id, const tl::json::Value& changes) {
        auto project = projects::kept_history(store, id).value();
        auto current = projects::kept_current_recipe(store, *project).value();
        return editor::into_recipe(*current, changes, tl::json::Value());
    },
    [](tl::runtime::Runtime& runtime, geometry::BuildInput input) -> geometry::BuildResult {
        auto checked = recipe::check_recipe(std::move(input.recipe));
        if (!checked) return std::unexpected(checked.error());
        input.recipe = std::move(checked->recipe);
        return runtime.block_on(
            geometry::build_compiled(runtime, std::move(input), std::move(checked->kernel_input)));
    },
    {}};

double round_trip(const DirectPath& path, bench::AppSession& session, const std::string& id,
                  const tl::json::Value& changes) {
    app::Desktop& desktop = *session.app->desktop;
    const auto start = Clock::now();
    std::expected<recipe::Recipe, std::string> proposed;
    {
        auto store = desktop.designs.store().lock();
        proposed = path.propose(*store, id, changes);
    }
    if (!proposed) throw std::runtime_error(proposed.error());
    auto source = desktop.assets_dir_with_solids(id).value();
    geometry::BuildInput input{.recipe = std::move(*proposed),
                               .assets = geometry::AssetSource(source.folder, source.cache),
                               .cache = source.solids,
                               .cancel = [] { return false; },
                               .options = path.options};
    auto outcome = editor::finished_build(path.build(session.runtime(), std::move(input)));
    if (!outcome) throw std::runtime_error(outcome.error());
    const std::vector<std::uint8_t> bytes(*outcome->bytes);
    if (bytes.empty()) throw std::runtime_error("no bytes");
    return ms_since(start);
}

// A design made from the sample in its own session (so its own solid cache, warmed by that
// one build), and the steps of its first dimension.
struct Drag {
    explicit Drag(const std::string& sample) : session("editor-drag") {
        id = session.ask_value("create_project", "{}").find("id")->as_string();
        design = R"({"id":")" + id + R"(",)";
        auto view = session.ask_value(
            "local_edit", design + R"("epoch":0,"dimensions":{},"example":")" + sample + R"("})");
        at = design + R"("epoch":)" + std::to_string(view.find("epoch")->as_uint());
        parameter = view.find("recipe")->find("parameters")->as_array().at(0);
        low = parameter.find("min")->as_number();
        high = parameter.find("max")->as_number();
        step = parameter.find("step")->as_number();
        value = low;
    }
    // The change set of the next step.
    std::string next() {
        value = value + step > high ? low : value + step;
        for (auto& member : parameter.as_object())
            if (member.key == "value") member.value = value;
        return R"({"parameters":[)" + tl::json::write(parameter) + "]}";
    }

    bench::AppSession session;
    std::string id, design, at;
    tl::json::Value parameter;
    double low = 0, high = 0, step = 0, value = 0;
};

// The drag's next 20 steps in a row, each timed by `step(drag, changes)`.
template <class Step>
std::vector<double> twenty_steps(Drag& drag, Step step) {
    std::vector<double> trips;
    for (int i = 0; i < 20; ++i) trips.push_back(step(drag, drag.next()));
    return trips;
}

// A step by a direct path.
auto direct_step(const DirectPath& path) {
    return [&path](Drag& drag, const std::string& changes) {
        return round_trip(path, drag.session, drag.id, tl::json::parse(changes).value());
    };
}

// A step through the dispatcher: `preview_edit` of the change, then `read_preview` of its bytes.
void dispatcher_step(Drag& drag, const std::string& changes, std::uint64_t generation) {
    drag.session.ask("preview_edit", drag.at + R"(,"changes":)" + changes + R"(,"generation":)" +
                                         std::to_string(generation) + "}");
    auto bytes = drag.session.ask(
        "read_preview", drag.design + R"("generation":)" + std::to_string(generation) + "}");
    if (std::get<app::BytesAnswer>(bytes).bytes.empty()) throw std::runtime_error("no bytes");
}

double median_of(std::vector<double> trips) {
    std::sort(trips.begin(), trips.end());
    return (trips[9] + trips[10]) / 2;
}

// A dimension drag: the sample's first dimension stepped 20 times in a row, each step a
// `preview_edit` of that one parameter followed by `read_preview` of its bytes, as the page sends
// them while a slider moves. `median_ms` is the median round trip of the 20 through the
// dispatcher; `before_median_ms` the median of the same 20 steps by the old path
// (`old_path`, its objects built one after the other and no edge band remembered) on a second
// design of the sample in a session of its own, so that neither finds the other's solids in its
// cache; `direct_median_ms` the same 20 steps by today's path with the same calls left out
// (`new_path`), on a third design in a session of its own; `after_over_before` is `median_ms`
// over `before_median_ms`, `direct_over_before` the two direct paths' ratio.
void DimensionDrag(benchmark::State& state, const std::string& sample) {
    Drag after(sample);
    Drag old(sample);
    Drag direct(sample);
    std::uint64_t generation = 0;
    std::vector<double> trips, before, direct_trips;
    for (auto _ : state) {
        trips = twenty_steps(after, [&](Drag& drag, const std::string& changes) {
            const auto start = Clock::now();
            dispatcher_step(drag, changes, ++generation);
            return ms_since(start);
        });
        before = twenty_steps(old, direct_step(old_path));
        direct_trips = twenty_steps(direct, direct_step(new_path));
    }
    const double median = median_of(trips);
    const double before_median = median_of(before);
    std::sort(trips.begin(), trips.end());
    state.counters["median_ms"] = median;
    state.counters["slowest_ms"] = trips.back();
    state.counters["before_median_ms"] = before_median;
    state.counters["after_over_before"] = median / before_median;
    state.counters["direct_median_ms"] = median_of(direct_trips);
    state.counters["direct_over_before"] = median_of(direct_trips) / before_median;
}

// The drag's steps alone, `state.range(0)` of them, through the dispatcher (`old` false) or
// by the old path, for instruction counts: one run under callgrind with 20 steps less one with
// 0 steps is what 20 steps cost, the design's creation and first build taken away.
void DragSteps(benchmark::State& state, const std::string& sample, bool old) {
    Drag drag(sample);
    std::uint64_t generation = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            const std::string changes = drag.next();
            if (old) {
                direct_step(old_path)(drag, changes);
                continue;
            }
            dispatcher_step(drag, changes, ++generation);
        }
    }
}

BENCHMARK_CAPTURE(DimensionDrag, phone_stand, std::string("phone-stand"))
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(DimensionDrag, box_with_lid, std::string("box-with-lid"))
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(DimensionDrag, wall_hook, std::string("wall-hook"))
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(DimensionDrag, plant_pot, std::string("plant-pot"))
    ->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_CAPTURE(DragSteps, phone_stand, std::string("phone-stand"), false)
    ->Arg(0)->Arg(20)->Iterations(1);
BENCHMARK_CAPTURE(DragSteps, phone_stand_old, std::string("phone-stand"), true)
    ->Arg(0)->Arg(20)->Iterations(1);
BENCHMARK_CAPTURE(DragSteps, box_with_lid, std::string("box-with-lid"), false)
    ->Arg(0)->Arg(20)->Iterations(1);
BENCHMARK_CAPTURE(DragSteps, box_with_lid_old, std::string("box-with-lid"), true)
    ->Arg(0)->Arg(20)->Iterations(1);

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
