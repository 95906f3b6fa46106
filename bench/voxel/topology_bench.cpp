// Welding and shell splitting of a 1,000,000-triangle soup, beside meshoptimizer's exact vertex
// remap of the same soup (the in-run anchor), and the triangle hierarchy's build and
// self-intersection search over a 350,000-triangle mesh.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>

#include "bench_meshes.hpp"

namespace tl::kernel::bench {
namespace {

// Built on the first call and kept for the life of the process, so the benchmarks that use it
// share one input. The torus has two triangles per grid cell: 2 x 1000 x 500 = 1,000,000.
const RawMesh& million_soup() {
    static const RawMesh soup = soup_of(bumpy_torus(1000, 500));
    return soup;
}

void BM_WeldByCell1M(benchmark::State& state) {
    const RawMesh& soup = million_soup();
    std::size_t vertices = 0;
    for (auto _ : state) {
        // The result is created and freed inside the loop body, so both costs are part of the
        // measured time.
        RawMesh welded = weld_by_cell(soup, 1e-6);
        vertices = welded.positions.size();
        benchmark::DoNotOptimize(welded);
    }
    state.counters["triangles"] = double(soup.triangles.size());
    state.counters["vertices_after"] = double(vertices);
}
BENCHMARK(BM_WeldByCell1M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnchorMeshoptRemap1M(benchmark::State& state) {
    const RawMesh& soup = million_soup();
    // The narrowing to float happens before the loop and is not timed. The remap compares vertices
    // byte for byte, so two positions that differ only beyond float precision count as one here.
    std::vector<float> floats;
    for (const auto& p : soup.positions)
        for (double c : p) floats.push_back(float(c));
    std::vector<unsigned> remap(soup.positions.size());
    std::size_t unique = 0;
    for (auto _ : state) {
        // With no index buffer the index count has to equal the vertex count, hence the same size
        // twice. The stride of three floats is tightly packed, so no padding bytes enter the
        // comparison.
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, soup.positions.size(),
                                             floats.data(), soup.positions.size(),
                                             3 * sizeof(float));
        benchmark::DoNotOptimize(remap.data());
    }
    state.counters["vertices_after"] = double(unique);
}
BENCHMARK(BM_AnchorMeshoptRemap1M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitShells1M(benchmark::State& state) {
    const RawMesh welded = weld_by_cell(million_soup(), 1e-6);
    std::uint32_t shells = 0;
    for (auto _ : state) {
        // Each iteration splits its own copy of the welded mesh, and the clock stops while that
        // copy is made.
        state.PauseTiming();
        RawMesh mesh = welded;
        state.ResumeTiming();
        shells = split_shells(mesh).shell_count;
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["shells"] = shells;
}
BENCHMARK(BM_SplitShells1M)->Unit(benchmark::kMillisecond)->UseRealTime();

const RawMesh& mesh_350k() {
    static const RawMesh mesh = bumpy_torus(700, 250);
    return mesh;
}

void BM_BvhBuild350k(benchmark::State& state) {
    const RawMesh& mesh = mesh_350k();
    for (auto _ : state) {
        TriangleBvh bvh(mesh);
        // Letting the node pointer escape keeps the compiler from dropping the build as unused.
        benchmark::DoNotOptimize(bvh.nodes().data());
    }
    state.counters["triangles"] = double(mesh.triangles.size());
}
BENCHMARK(BM_BvhBuild350k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelfIntersection350k(benchmark::State& state) {
    const RawMesh& mesh = mesh_350k();
    const TriangleBvh bvh(mesh);
    // Both vectors are indexed by triangle, so their length must follow the mesh. They and the
    // token, whose callback never asks to stop, are set up outside the timing.
    const std::vector<std::uint8_t> skip(mesh.triangles.size(), 0);
    const std::vector<std::uint32_t> labels(mesh.triangles.size(), 0);
    const CancelToken token(solid::ExecutionContext{}, std::thread::id{}, [] { return false; });
    const PairQueryContext context{bvh, skip, labels, token};
    std::size_t pairs = 0;
    for (auto _ : state) {
        std::atomic<std::size_t> found{0};
        // A range of 256 triangles or fewer is not split further, which keeps scheduling cost
        // small beside the queries.
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, std::uint32_t(mesh.triangles.size()), 256),
                          [&](const tbb::blocked_range<std::uint32_t>& range) {
                              // Summing locally means the shared atomic is touched once per chunk
                              // instead of once per triangle.
                              std::size_t local = 0;
                              for (std::uint32_t t = range.begin(); t < range.end(); ++t)
                                  local += TriangleBvh::intersecting_label_pairs(context, t).size();
                              found += local;
                          });
        pairs = found;
    }
    // Neighbours touch along shared edges, so every triangle meets its neighbours; with one
    // label the pairs are (0, 0) repeats.
    state.counters["pairs"] = double(pairs);
}
// Wall time is needed because the default CPU clock follows the main thread alone and would miss
// work done on TBB's other threads.
BENCHMARK(BM_SelfIntersection350k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tl::kernel::bench

// Defines main, so it may appear only once in the program; the BENCHMARK registrations run
// earlier, as static initialisers.
BENCHMARK_MAIN();  // for every benchmark of this folder
