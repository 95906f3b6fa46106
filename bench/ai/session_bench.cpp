// Opening a turn's session on a warm engine (the local kind, a scripted model server) against
// a bare `session.create` on the same runtime (the anchor), and the time from `run_ai_turn`
// to the first session event against a bare create and send to theirs. Each iteration times
// both back to back and the counters give the ratio. The real Copilot program is needed; its
// unpacked files are kept in the build tree as the tests keep them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/core.h>

#include "ai/turn_flow.hpp"
#include "tl-copilot/install.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace json = tl::json;
namespace fs = std::filesystem;
using namespace quillmere::ai;
namespace records = quillmere::records;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

struct Bed {
    fs::path home = fs::temp_directory_path() / ("qm-ai-session-bench-" + std::to_string(::getpid()));
    FakeServer model;
    tl::runtime::Runtime rt;
    std::unique_ptr<Engine> engine;
    ProviderSetup setup;
    int serial = 0;

    Bed() {
        fs::create_directories(home / "agent-work");
        fs::create_directories(QM_BENCH_CACHE);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", QM_BENCH_CACHE, 1);
        model.fallback([](const tl::http::testing::Received&) {
            return Reply::json(200, R"({"id":"c1","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,"message":{"role":"assistant","content":"Ok."},"finish_reason":"stop"}]})");
        });
        records::LocalConnection local;
        local.server = records::LocalServer::Ollama;
        local.baseUrl = model.origin() + "/v1";
        local.model = "qwen3:8b";
        setup = local_setup(local);
        engine = std::make_unique<Engine>();
    }
    ~Bed() {
        rt.block_on(engine->stop_runtime());
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    std::string next_id() { return fmt::format("c0ffee00-0000-4000-8000-{:012}", ++serial); }
    SessionSettings settings(std::string id) {
        SessionSettings s;
        s.session_id = std::move(id);
        s.working_directory = home / "agent-work";
        s.system_prompt = "You design.";
        return s;
    }
};

// Our time and the anchor's, summed over the iterations; ours is the iteration's time.
struct Pair {
    double ours = 0, anchor = 0;
    void add(benchmark::State& state, Clock::duration a, Clock::duration b) {
        double seconds = std::chrono::duration<double>(a).count();
        ours += seconds;
        anchor += std::chrono::duration<double>(b).count();
        state.SetIterationTime(seconds);
    }
    void report(benchmark::State& state, const char* ours_name, const char* anchor_name) const {
        const double n = static_cast<double>(state.iterations());
        state.counters[ours_name] = 1000 * ours / n;
        state.counters[anchor_name] = 1000 * anchor / n;
        state.counters["ratio"] = ours / anchor;
    }
};

bool have_program(benchmark::State& state) {
    auto program = tl::copilot::installed_program();
    if (!program) state.SkipWithError(("the Copilot program is not installed: " + program.error()).c_str());
    return program.has_value();
}

void OpenVsBareCreate(benchmark::State& state) {
    if (!have_program(state)) return;
    Bed bed;
    auto client = bed.rt.block_on(bed.engine->start_copilot_runtime());
    if (!client) {
        state.SkipWithError(client.error().c_str());
        return;
    }
    // Warm: one opening before the timing.
    auto warm = bed.rt.block_on(open_copilot_session(*bed.engine, bed.settings(bed.next_id()), bed.setup, false));
    if (!warm) {
        state.SkipWithError(warm.error().message.c_str());
        return;
    }
    Pair times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto opened = bed.rt.block_on(open_copilot_session(*bed.engine, bed.settings(bed.next_id()), bed.setup, false));
        auto t1 = Clock::now();
        auto bare = bed.rt.block_on((*client)->request("session.create", new_session_config(bed.settings(bed.next_id()), bed.setup)));
        auto t2 = Clock::now();
        if (!opened || !bare) {
            state.SkipWithError("a session did not open");
            break;
        }
        times.add(state, t1 - t0, t2 - t1);
    }
    times.report(state, "open_ms", "bare_create_ms");
}
BENCHMARK(OpenVsBareCreate)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first event of a session, as a flag the event handler raises.
struct FirstEvent {
    std::atomic<bool> seen{false};
    std::atomic<std::int64_t> at{0};  // Clock ticks when it arrived
    void note() {
        if (!seen.exchange(true)) at = Clock::now().time_since_epoch().count();
    }
    Clock::time_point when() const { return Clock::time_point(Clock::duration(at.load())); }
    void wait() const {
        while (!seen.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

void TurnToFirstEvent(benchmark::State& state) {
    if (!have_program(state)) return;
    Bed bed;
    auto client = bed.rt.block_on(bed.engine->start_copilot_runtime());
    if (!client) {
        state.SkipWithError(client.error().c_str());
        return;
    }
    Pair times;
    for (auto _ : state) {
        // Ours: run_ai_turn with a sender that returns once the first event arrived.
        auto first = std::make_shared<FirstEvent>();
        TurnRequest request;
        request.engine = bed.engine.get();
        request.edit.session_id = bed.next_id();
        request.edit.working_directory = bed.home / "agent-work";
        request.agent = [first](bool) {
            AgentTurn a;
            a.on_event = [first](const json::Value&) { first->note(); };
            a.send = [first](const OpenSession&) -> boost::asio::awaitable<std::expected<EditResult, TurnFailure>> {
                while (!first->seen.load()) co_await tl::runtime::sleep_for(std::chrono::microseconds(200));
                co_return EditResult{};
            };
            return a;
        };
        records::LocalConnection connection;
        connection.server = records::LocalServer::Ollama;
        connection.baseUrl = bed.setup.providers[0].base_url;
        connection.model = "qwen3:8b";
        request.provider = records::AiProvider{connection};
        auto t0 = Clock::now();
        auto reply = bed.rt.block_on(run_ai_turn(std::move(request)));
        auto t1 = first->when();

        // The anchor: a bare create and send, to the first event of that session.
        auto bare_first = std::make_shared<FirstEvent>();
        std::string id = bed.next_id();
        SessionHub::Listener listener;
        listener.event = [bare_first](const json::Value&) { bare_first->note(); };
        auto subscription = bed.engine->sessions().listen(id, std::move(listener));
        auto t2 = Clock::now();
        auto created = bed.rt.block_on((*client)->request("session.create", new_session_config(bed.settings(id), bed.setup)));
        json::Value send = json::Value::object();
        send.add("sessionId", id);
        send.add("prompt", "Hi.");
        auto sent = bed.rt.block_on((*client)->request("session.send", send));
        bare_first->wait();
        auto t3 = bare_first->when();
        if (!reply.result || !created || !sent) {
            state.SkipWithError("a turn did not run");
            break;
        }
        times.add(state, t1 - t0, t3 - t2);
    }
    times.report(state, "turn_to_event_ms", "bare_to_event_ms");
}
BENCHMARK(TurnToFirstEvent)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
