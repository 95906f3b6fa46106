// Voxel blends at the finest voxel their solids allow: two touching spheres, and a thin rod
// along a cube's diagonal, whose grid sits at the 64,000,000-sample limit (the largest blend
// accepted); and the repair's voxel rebuild of an open ribbon along a cube's diagonal, whose
// grid is the largest a rebuild makes (extent / 350 per voxel). The process's peak resident
// memory is reported after each; run one benchmark per process to read it alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "tl-kernel/blend.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::bench {
namespace {

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

void run_blend(benchmark::State& state, const solid::Solid& parts, std::uint32_t smoothing) {
    const auto box = parts.bounding_box();
    const double floor = blend_voxel_floor(*box, parts.surface_area());
    const double voxel = std::ceil(floor * 100) / 100;
    const auto grid = blend_grid(*box, voxel, blend_widths(voxel, smoothing).padding);
    std::size_t triangles = 0;
    for (auto _ : state) {
        auto blended = voxel_blend(parts, voxel, smoothing, [] { return false; });
        if (!blended) {
            state.SkipWithError(blended.error().c_str());
            return;
        }
        triangles = blended->num_tri();
    }
    state.counters["voxel_mm"] = voxel;
    state.counters["samples"] = double(grid->size());
    state.counters["triangles_out"] = double(triangles);
    state.counters["peak_MiB"] = peak_mib();
}

void BM_BlendTwoSpheresAtTheFloor(benchmark::State& state) {
    const solid::Solid parts =
        solid::Solid::sphere(30, 256) + solid::Solid::sphere(30, 256).translate({60, 0, 0});
    run_blend(state, parts, 10);
}
BENCHMARK(BM_BlendTwoSpheresAtTheFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BlendAtTheGridLimit(benchmark::State& state) {
    // A rod of radius 2 from (0, 0, 0) to (100, 100, 100).
    const solid::Solid rod =
        solid::Solid::cylinder(173.2, 2, 2, 48).rotate(0, 54.7356, 0).rotate(0, 0, 45);
    run_blend(state, rod, 4);
}
BENCHMARK(BM_BlendAtTheGridLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RepairVoxelRebuildOfAnOpenRibbon(benchmark::State& state) {
    // A flat strip 2 mm wide from (0, 0, 0) to (100, 100, 100): open, so both attempts fail,
    // and of little area, so the rebuild's voxel is the extent rule's.
    model::Mesh ribbon;
    const int steps = 400;
    for (int i = 0; i <= steps; ++i) {
        const float t = 100.0f * float(i) / steps;
        ribbon.vertices.push_back({t - 0.7f, t + 0.7f, t});
        ribbon.vertices.push_back({t + 0.7f, t - 0.7f, t});
    }
    for (std::uint32_t i = 0; i < steps; ++i) {
        ribbon.triangles.push_back({2 * i, 2 * i + 1, 2 * i + 3});
        ribbon.triangles.push_back({2 * i, 2 * i + 3, 2 * i + 2});
    }
    const CancelToken token(solid::ExecutionContext{}, std::thread::id{}, [] { return false; });
    std::size_t triangles = 0;
    for (auto _ : state) {
        auto repaired = repair_mesh(ribbon, token);
        if (!repaired) {
            state.SkipWithError(repaired.error().c_str());
            return;
        }
        triangles = repaired->mesh.triangles.size();
        if (!repaired->report.warnings.empty()) state.SetLabel(repaired->report.warnings[0]);
    }
    state.counters["triangles_out"] = double(triangles);
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_RepairVoxelRebuildOfAnOpenRibbon)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace tl::kernel::bench
