// A whole build beside the bare Booleans it stands on: the engine's plate with 400 holes
// (a 100 × 100 × 10 plate, 400 cylinders of radius 1.5 and 48 segments on a 20 × 20 grid),
// once as the engine's own chain of differences exported to a mesh, and once as a kernel
// input (the plate, one cut step with 400 instances, and a small notch as the last step)
// built to a checked model document with its report.
//
// Cold: a fresh cache for every build. Warm: the notch changed after a build on the same
// cache, so only the last step and the report run again. Goal: cold within 1.3 times the
// engine's case; warm under a fifth of cold.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tl-base/json.hpp"
#include "tl-kernel/build.hpp"
#include "tl-solid/solid.hpp"

namespace {

using tl::solid::Solid;
using Clock = std::chrono::steady_clock;

constexpr int grid = 20;
constexpr double pitch = 95.0 / (grid - 1);

double hole_x(int i) {
    return -47.5 + pitch * i;
}

// The engine's case: one difference per hole, batched by the engine, then the mesh.
double engine_seconds() {
    const auto start = Clock::now();
    Solid plate = Solid::cube({100, 100, 10}, true);
    const Solid hole = Solid::cylinder(20, 1.5, 1.5, 48, true);
    for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j) plate = plate - hole.translate({hole_x(i), hole_x(j), 0});
    benchmark::DoNotOptimize(plate.to_mesh().tri_verts.data());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string translation(double x, double y, double z) {
    std::string out = "[1,0,0,";
    out.append(std::to_string(x)).append(",0,1,0,").append(std::to_string(y));
    out.append(",0,0,1,").append(std::to_string(z)).append(",0,0,0,1]");
    return out;
}

std::string plate_spec(double notch) {
    std::string holes;
    for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j) {
            if (!holes.empty()) holes += ",";
            holes += translation(hole_x(i), hole_x(j), 0);
        }
    std::string spec = R"({"steps":[{"id":"plate","op":"add","instances":[)";
    spec.append(translation(0, 0, 5)).append(R"(],"shape":{"kind":"box","size":[100,100,10]}},)");
    spec.append(R"({"id":"holes","op":"cut","instances":[)").append(holes);
    spec.append(R"(],"shape":{"kind":"cylinder","radius":1.5,"height":20,"segments":48}},)");
    spec.append(R"({"id":"notch","op":"cut","instances":[)").append(translation(50, 50, 10));
    spec.append(R"(],"shape":{"kind":"box","size":[)").append(std::to_string(notch));
    spec.append(",").append(std::to_string(notch)).append(",2]}}]}");
    return spec;
}

double build_seconds(tl::kernel::EngineCache& cache, const tl::json::Value& spec) {
    const auto start = Clock::now();
    const tl::kernel::BuildOutput out =
        tl::kernel::evaluate_build(cache, spec, {}, tl::solid::ExecutionContext());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (out.is_failed())
        throw std::runtime_error(std::get<tl::kernel::BuildOutput::Failed>(out.result).sentence);
    return seconds;
}

tl::json::Value parsed(const std::string& text) {
    auto value = tl::json::parse(text);
    if (!value) throw std::runtime_error("the benchmark's input does not parse");
    return std::move(*value);
}

void PlateHoles400(benchmark::State& state) {
    const tl::json::Value spec = parsed(plate_spec(4));
    std::vector<tl::json::Value> changed;
    for (int k = 0; k < 8; ++k) changed.push_back(parsed(plate_spec(5 + 0.25 * k)));
    double engine = 0, cold = 0, warm = 0;
    int runs = 0;
    for (auto _ : state) {
        engine += engine_seconds();
        auto cache = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
        cold += build_seconds(*cache, spec);
        warm += build_seconds(*cache, changed[static_cast<std::size_t>(runs) % changed.size()]);
        ++runs;
    }
    state.counters["engine_ms"] = engine / runs * 1e3;
    state.counters["cold_ms"] = cold / runs * 1e3;
    state.counters["warm_ms"] = warm / runs * 1e3;
    state.counters["cold_over_engine"] = cold / engine;
    state.counters["warm_over_cold"] = warm / cold;
}
BENCHMARK(PlateHoles400)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
