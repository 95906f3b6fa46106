// The look for local model servers when none of them answers: four loopback servers that take
// the connection and then say nothing, so that every probe runs into its 2-second time-out.
// The detection asks them side by side; the anchor asks the same four one after another with
// the same probe. Each iteration times both on the same servers and reports the ratio (about
// 1/4 when the probes overlap). `NothingListening` times the detection against four closed
// ports, where every probe is refused at once. No `foundry` is on PATH in either case.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai/local_detection.hpp"
#include "ai/local_models.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quillmere::ai::LocalCandidate;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

std::vector<LocalCandidate> candidates(const std::vector<std::string>& origins) {
    auto out = quillmere::ai::default_local_candidates();
    for (std::size_t i = 0; i < out.size(); ++i) out[i].base_url = origins[i] + "/v1";
    return out;
}

// No `foundry` of the machine's own takes part.
void without_foundry() { ::setenv("PATH", "/nonexistent", 1); }

void Silent(benchmark::State& state) {
    without_foundry();
    std::vector<std::unique_ptr<FakeServer>> servers;
    std::vector<std::string> origins;
    for (int i = 0; i < 4; ++i) {
        servers.push_back(std::make_unique<FakeServer>());
        servers.back()->script("GET /v1/models", {Reply::hang()});
        origins.push_back(servers.back()->origin());
    }
    tl::runtime::Runtime rt;
    double side_by_side = 0, one_after_another = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto rows = rt.block_on(quillmere::ai::detect_local_servers(candidates(origins)));
        auto t1 = Clock::now();
        for (const auto& c : candidates(origins))
            (void)rt.block_on(quillmere::ai::list_local_models(c.base_url, 2000ms));
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(rows);
        side_by_side += std::chrono::duration<double>(t1 - t0).count();
        one_after_another += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["detect_s"] = side_by_side / static_cast<double>(state.iterations());
    state.counters["anchor_sequential_s"] = one_after_another / static_cast<double>(state.iterations());
    state.counters["ratio"] = side_by_side / one_after_another;
    tl::http::wait_for_no_transfers(5s);
}
BENCHMARK(Silent)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void NothingListening(benchmark::State& state) {
    without_foundry();
    std::vector<std::unique_ptr<FakeServer>> stopped;
    std::vector<std::string> origins;
    for (int i = 0; i < 4; ++i) {
        stopped.push_back(std::make_unique<FakeServer>());
        stopped.back()->stop();
        origins.push_back(stopped.back()->origin());
    }
    tl::runtime::Runtime rt;
    for (auto _ : state) {
        auto rows = rt.block_on(quillmere::ai::detect_local_servers(candidates(origins)));
        benchmark::DoNotOptimize(rows);
    }
    tl::http::wait_for_no_transfers(5s);
}
BENCHMARK(NothingListening)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
