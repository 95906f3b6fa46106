// Times one shape object from the object to the exported mesh, counting its triangles.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "tl-base/json.hpp"
#include "tl-kernel/shapes.hpp"

namespace qm_bench {

inline void build_shape(benchmark::State& state, const std::string& text) {
    const auto shape = tl::json::parse(text);
    std::size_t triangles = 0;
    for (auto _ : state) {
        auto solid = tl::kernel::parse_shape(*shape);
        if (!solid) {
            state.SkipWithError(solid.error().c_str());
            return;
        }
        auto mesh = solid->to_mesh();
        triangles = mesh.num_tri();
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

}  // namespace qm_bench
