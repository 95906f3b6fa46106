// What running a voxel job off the pool costs beyond the job itself: an instant job through
// `run_voxel_job` from an application thread, beside its anchor, a bare thread started and
// joined. The ratio is the runner's overhead; a caller that slept until a poll to see the end
// would show some 4 ms here.
#include <benchmark/benchmark.h>

#include <thread>

#include "tl-kernel/voxel.hpp"

namespace tl::kernel::bench {
namespace {

using Job = std::expected<int, std::string>;

void BM_InstantVoxelJobOffThePool(benchmark::State& state) {
    const auto never = [] { return false; };
    for (auto _ : state) {
        auto result = run_voxel_job(never, [](const CancelToken&) -> Job { return 1; });
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_InstantVoxelJobOffThePool)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AnchorThreadStartedAndJoined(benchmark::State& state) {
    for (auto _ : state) {
        int value = 0;
        std::jthread([&] { value = 1; }).join();
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_AnchorThreadStartedAndJoined)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tl::kernel::bench
