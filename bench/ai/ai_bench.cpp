// The runtime client's read path over a stream of 6,000 `session.event` notifications shaped
// as a chat turn sends them (mostly message and reasoning deltas, some tool calls and usage):
// framing, parsing and classifying each message, against the JSON core's parse of the same
// bodies alone (the anchor). Each iteration times both back to back on the same bytes and
// reports the ratio. `SpawnToConnect` times the real program's start, cold and warm.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "tl-base/json.hpp"
#include "tl-copilot/events.hpp"
#include "tl-copilot/framing.hpp"
#include "tl-copilot/client.hpp"
#include "tl-copilot/install.hpp"
#include "tl-runtime/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace json = tl::json;

std::vector<std::string> turn_bodies(std::size_t count) {
    static const char* kinds[] = {"assistant.message_delta", "assistant.message_delta", "assistant.reasoning_delta",
                                  "assistant.message_delta", "assistant.streaming_delta", "assistant.tool_call_delta",
                                  "tool.execution_start",    "assistant.usage",         "session.usage_record",
                                  "assistant.message_delta"};
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < count; ++i) {
        const char* type = kinds[i % 10];
        bodies.push_back(fmt::format(
            R"({{"jsonrpc":"2.0","method":"session.event","params":{{"sessionId":"3f2a9c1e-7b44-4d0e-9a51-0c6f2d1b8e77","event":{{"id":"ev-{}","timestamp":"2026-12-18T01:00:{:02}.{:03}Z","parentId":"ev-{}","ephemeral":true,"type":"{}","data":{{"messageId":"msg-{}","deltaContent":"Let me make the bracket {} mm wider so the screw clears the wall \u2014 then rebuild.","totalResponseSizeBytes":{}}}}}}}}})",
            i, i % 60, i % 1000, i ? i - 1 : 0, type, i / 50, i % 40, 40 * i));
    }
    return bodies;
}

struct Stream {
    std::vector<std::string> bodies = turn_bodies(6000);
    std::string wire;
    Stream() {
        for (const auto& b : bodies) wire += tl::copilot::frame(b);
    }
};

const Stream& stream() {
    static const Stream s;
    return s;
}

void FrameParseClassify(benchmark::State& state) {
    const auto& s = stream();
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        tl::copilot::FrameReader reader;
        std::size_t kinds[16] = {};
        for (std::size_t at = 0; at < s.wire.size(); at += 65536) {
            reader.feed(std::string_view(s.wire).substr(at, 65536));
            while (auto body = reader.next()) {
                if (!*body) break;
                auto msg = json::parse(**body);
                const json::Value* params = msg ? msg->find("params") : nullptr;
                const json::Value* event = params ? params->find("event") : nullptr;
                ++kinds[static_cast<int>(event ? tl::copilot::event_kind_of(*event) : tl::copilot::EventKind::Other)];
            }
        }
        benchmark::DoNotOptimize(kinds);
        auto middle = Clock::now();
        std::size_t parsed = 0;
        for (const auto& b : s.bodies) parsed += json::parse(b).has_value();
        benchmark::DoNotOptimize(parsed);
        auto end = Clock::now();
        double a = std::chrono::duration<double>(middle - start).count();
        double b = std::chrono::duration<double>(end - middle).count();
        ours += a;
        anchor += b;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["json_parse_ms"] = 1000 * anchor / n;
    state.counters["ratio"] = ours / anchor;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.wire.size()));
}
BENCHMARK(FrameParseClassify)->UseManualTime()->Unit(benchmark::kMillisecond);

// The time from spawning the real Copilot program to its `connect` answer. Cold: an empty
// XDG_CACHE_HOME, so the program first unpacks its supporting files there; warm: a cache
// folder that a first run has filled.
void SpawnToConnect(benchmark::State& state) {
    const bool cold = state.range(0) == 1;
    auto program = tl::copilot::installed_program();
    if (!program) {
        state.SkipWithError(("the Copilot program is not installed: " + program.error()).c_str());
        return;
    }
    namespace fs = std::filesystem;
    fs::path base = fs::temp_directory_path() / ("qm-ai-bench-" + std::to_string(::getpid()));
    fs::create_directories(base / "home");
    ::setenv("HOME", (base / "home").c_str(), 1);
    tl::runtime::Runtime rt;
    int run = 0;
    for (auto _ : state) {
        fs::path cache = cold ? base / ("cold-" + std::to_string(run++)) : base / "warm";
        fs::create_directories(cache);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        if (!cold && run++ == 0) {
            // Fill the warm cache once, outside the timing.
            state.PauseTiming();
            tl::copilot::StartOptions o;
            o.program = *program;
            auto c = rt.block_on(tl::copilot::Client::start(rt.executor(), std::move(o)));
            if (c) rt.block_on((*c)->stop(std::chrono::seconds(5)));
            state.ResumeTiming();
        }
        auto start = Clock::now();
        tl::copilot::StartOptions o;
        o.program = *program;
        auto c = rt.block_on(tl::copilot::Client::start(rt.executor(), std::move(o)));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!c) {
            state.SkipWithError(c.error().c_str());
            break;
        }
        rt.block_on((*c)->stop(std::chrono::seconds(5)));
        if (cold) fs::remove_all(cache);
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}
BENCHMARK(SpawnToConnect)->Arg(1)->Arg(0)->ArgNames({"cold"})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
