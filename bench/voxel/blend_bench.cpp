// Voxel blends at the finest voxel their solids allow: two touching spheres (whose surface goes
// past 350,000 triangles and is decimated), and a thin rod along a cube's diagonal, whose grid
// sits at the 64,000,000-sample limit (the largest blend accepted). The process's peak
// resident memory is reported after each; run one benchmark per process to read it alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "tl-kernel/blend.hpp"
#include "tl-kernel/cache.hpp"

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

}  // namespace
}  // namespace tl::kernel::bench
