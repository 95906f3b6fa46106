// Decimation of a closed 4,000,000-triangle mesh to 350,000, beside meshoptimizer's simplifier
// on the same mesh (the in-run anchor). Counters record the triangles reached and whether the
// result is still a closed oriented manifold (faults 0).
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <utility>

#include "bench_meshes.hpp"

namespace tl::kernel::bench {

// Lists each triangle's three directed edges and sorts them, which puts repeats side by side and
// lets each reverse be found by binary search. A lone triangle {0, 1, 2} gives (0,1), (1,2) and
// (2,0) with no reverses, so 3 faults. Positions are never read, so corners that coincide but have
// different indices count as open edges.
std::size_t manifold_faults(const RawMesh& mesh) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> directed;
    directed.reserve(mesh.triangles.size() * 3);
    for (const auto& t : mesh.triangles)
        for (int e = 0; e < 3; ++e) directed.emplace_back(t[e], t[(e + 1) % 3]);
    std::sort(directed.begin(), directed.end());
    std::size_t faults = 0;
    for (std::size_t i = 0; i < directed.size(); ++i) {
        // An edge present k times adds k - 1 here, and each copy adds one more below if its
        // reverse is absent.
        if (i > 0 && directed[i] == directed[i - 1]) ++faults;
        if (!std::binary_search(directed.begin(), directed.end(),
                                std::pair{directed[i].second, directed[i].first}))
            ++faults;
    }
    return faults;
}

namespace {

constexpr std::size_t target = 350'000;

// Built on the first call and then shared: 2 × 2000 × 1000 = 4,000,000 triangles. Both benchmarks
// call it ahead of their timing loops, so construction is not measured.
const RawMesh& mesh_4m() {
    static const RawMesh mesh = bumpy_torus(2000, 1000);
    return mesh;
}

void BM_Decimate4MTo350k(benchmark::State& state) {
    const RawMesh& mesh = mesh_4m();
    const CancelToken token(solid::ExecutionContext{}, std::thread::id{}, [] { return false; });
    RawMesh result;
    for (auto _ : state) {
        result = *decimate_mesh(mesh, target, token);
        benchmark::DoNotOptimize(result);
    }
    state.counters["triangles_in"] = double(mesh.triangles.size());
    state.counters["triangles_out"] = double(result.triangles.size());
    state.counters["manifold_faults"] = double(manifold_faults(result));
}
BENCHMARK(BM_Decimate4MTo350k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AnchorMeshoptSimplify4MTo350k(benchmark::State& state) {
    const RawMesh& mesh = mesh_4m();
    // meshoptimizer reads float positions, so the doubles are narrowed here, outside the timed
    // loop.
    std::vector<float> positions;
    positions.reserve(mesh.positions.size() * 3);
    for (const auto& p : mesh.positions)
        for (double c : p) positions.push_back(float(c));
    std::vector<unsigned> indices;
    indices.reserve(mesh.triangles.size() * 3);
    for (const auto& t : mesh.triangles) indices.insert(indices.end(), t.begin(), t.end());
    // The simplifier needs room for the full input index count, not just the target.
    std::vector<unsigned> out(indices.size());
    std::size_t count = 0;
    for (auto _ : state) {
        // Sizes are in indices, so the target is 3 × 350,000 = 1,050,000.
        count = meshopt_simplify(out.data(), indices.data(), indices.size(), positions.data(),
                                 mesh.positions.size(), 3 * sizeof(float), target * 3, 1.0f, 0,
                                 nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    // The output indexes the original vertices, so all positions are kept; unused ones don't
    // affect the fault count.
    RawMesh result{mesh.positions, {}};
    for (std::size_t i = 0; i < count; i += 3) result.triangles.push_back({out[i], out[i + 1], out[i + 2]});
    state.counters["triangles_out"] = double(count / 3);
    state.counters["manifold_faults"] = double(manifold_faults(result));
}
BENCHMARK(BM_AnchorMeshoptSimplify4MTo350k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace tl::kernel::bench
