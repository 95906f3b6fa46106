// Cancelling a kernel run while its Boolean works: the plate with 900 holes (100 × 100 × 10,
// holes of radius 1 and 48 segments on a 30 × 30 grid), whose cut is one long pairwise
// Boolean, built through the run front with the plate and the tools already cached.
//
// CancelLatency/{delay}: the cancel is asked for `delay` ms after the cut's Boolean has
// started; the time is from that request until the run returns "Edit cancelled." (manual
// time), and `thread_end_ms` until its kernel thread has ended. The anchor is the same build
// left to finish, in the same run: `full_ms`, and `latency_over_full`.
//
// RapidPreviews: 50 runs one after another, each cancelled once its Boolean has started, as
// fast previews supersede each other; `most_alive` is the most kernel threads seen alive at a
// cancel check, `all_ended_ms` the time until every thread had ended after the last return.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "node.hpp"  // the engine's count of pairwise Booleans that did real work
#include "tl-base/json.hpp"
#include "tl-kernel/editor.hpp"
#include "tl-kernel/run.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tl::kernel::BuildOutput;

class NoAssets final : public tl::kernel::AssetLoader {
  public:
    std::expected<std::shared_ptr<const tl::kernel::ImportedModel>, std::string> model(
        std::string_view name) const override {
        return std::unexpected(tl::kernel::missing_model_message(name));
    }
    std::expected<std::shared_ptr<const tl::kernel::Outline>, std::string> outline(
        std::string_view name) const override {
        return std::unexpected(tl::kernel::missing_outline_message(name));
    }
    std::optional<std::uint64_t> version(std::string_view) const override { return {}; }
};

std::string translation(double x, double y, double z) {
    return "[1,0,0," + std::to_string(x) + ",0,1,0," + std::to_string(y) + ",0,0,1," +
           std::to_string(z) + ",0,0,0,1]";
}

tl::json::Value plate_spec(bool with_holes) {
    std::string holes;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j)
            holes += (holes.empty() ? "" : ",") + translation(-43.5 + 3 * i, -43.5 + 3 * j, 5);
    std::string text = R"({"steps":[{"id":"plate","op":"add","instances":[)" +
                       translation(0, 0, 5) + R"(],"shape":{"kind":"box","size":[100,100,10]}})";
    if (with_holes)
        text += R"(,{"id":"holes","op":"cut","instances":[)" + holes +
                R"(],"shape":{"kind":"cylinder","radius":1,"height":20,"segments":48}})";
    auto value = tl::json::parse(text + "]}");
    if (!value) throw std::runtime_error("the benchmark's input does not parse");
    return std::move(*value);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::uint64_t booleans() {
    return tl::solid::detail::boolean_pairs_started.load();
}

// A cache holding the plate's prefix and the hole's tool, so that a run reaches the cut's
// Boolean at once.
std::shared_ptr<tl::kernel::EngineCache> warm_cache(const tl::json::Value& spec, double* full_ms) {
    const NoAssets loader;
    auto warm = [&] {
        auto cache = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
        tl::kernel::build_model(cache, plate_spec(false), loader, [] { return false; });
        tl::kernel::evaluate_placements(*cache, spec);  // builds the hole's tool, no Boolean
        return cache;
    };
    // The anchor: the same cut left to finish, from a cache warmed alike.
    auto anchor = warm();
    const auto start = Clock::now();
    const BuildOutput full = tl::kernel::build_model(anchor, spec, loader, [] { return false; });
    if (full.is_failed()) throw std::runtime_error("the plate does not build");
    *full_ms = ms_since(start);
    return warm();
}

void CancelLatency(benchmark::State& state) {
    const tl::json::Value spec = plate_spec(true);
    double full_ms = 0;
    auto cache = warm_cache(spec, &full_ms);
    const NoAssets loader;
    double latency = 0, ended = 0;
    int runs = 0;
    for (auto _ : state) {
        std::atomic<bool> requested{false};
        const std::uint64_t before = booleans();
        std::atomic<bool> returned{false};
        std::string sentence;
        Clock::time_point asked{}, back{};
        std::thread caller([&] {
            const BuildOutput out =
                tl::kernel::build_model(cache, spec, loader, [&] { return requested.load(); });
            back = Clock::now();
            if (const auto* failed = std::get_if<BuildOutput::Failed>(&out.result))
                sentence = failed->sentence;
            returned = true;
        });
        while (booleans() == before && !returned) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        asked = Clock::now();
        requested = true;
        caller.join();
        tl::kernel::wait_for_kernel_threads(0, std::chrono::minutes(2));
        const double end_ms = ms_since(asked);
        if (sentence != "Edit cancelled.") {
            state.SkipWithError("the run was not cancelled");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(back - asked).count();
        state.SetIterationTime(ms / 1000);
        latency += ms;
        ended += end_ms;
        ++runs;
    }
    if (runs == 0) return;
    state.counters["full_ms"] = full_ms;
    state.counters["thread_end_ms"] = ended / runs;
    state.counters["latency_over_full"] = latency / runs / full_ms;
}
BENCHMARK(CancelLatency)
    ->Arg(0)
    ->Arg(100)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void RapidPreviews(benchmark::State& state) {
    const tl::json::Value spec = plate_spec(true);
    double full_ms = 0;
    auto cache = warm_cache(spec, &full_ms);
    const NoAssets loader;
    std::size_t most = 0;
    double all_ended = 0;
    for (auto _ : state) {
        for (int run = 0; run < 50; ++run) {
            const std::uint64_t before = booleans();
            tl::kernel::build_model(cache, spec, loader, [&] {
                most = std::max(most, tl::kernel::kernel_threads_running());
                return booleans() > before;
            });
        }
        const auto last = Clock::now();
        tl::kernel::wait_for_kernel_threads(0, std::chrono::minutes(2));
        all_ended += ms_since(last);
    }
    state.counters["most_alive"] = static_cast<double>(most);
    state.counters["all_ended_ms"] = all_ended / static_cast<double>(state.iterations());
    state.counters["full_ms"] = full_ms;
}
BENCHMARK(RapidPreviews)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
