// Page commands through the real window: a small JSON command answered on the main thread and a
// 27,000,000-byte raw answer made on another thread, beside the anchor of fetching a small page
// file through the same web view's own scheme (no gate, no command). Times are per call, taken
// in the page with performance.now() over batches.
//
//   libs/platform/tests/with_display.sh build/bench/bench/shell/shell-bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "config/app_config.hpp"
#include "config/app_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/shell/window.hpp"

namespace {

namespace shell = tl::platform::shell;

constexpr std::size_t raw_size = 27'000'000;

shell::PageWindow* window = nullptr;

// Runs `calls` awaits of `expression` in the page and answers the milliseconds they took.
double page_millis(const std::string& expression, int calls) {
    std::string body = "const t0 = performance.now(); for (let i = 0; i < " +
                       std::to_string(calls) + "; ++i) { const r = await " + expression +
                       "; if (r === undefined) throw 'no answer'; } return performance.now() - t0;";
    auto result = window->run_script(body, 600'000);
    if (!result) {
        std::fprintf(stderr, "shell-bench: %s\n", result.error().c_str());
        return 0;
    }
    return std::stod(*result);
}

void run_batches(benchmark::State& state, const std::string& expression, int calls) {
    for (auto _ : state) state.SetIterationTime(page_millis(expression, calls) / 1000.0 / calls);
}

void AnchorFetchPageFile(benchmark::State& state) {
    run_batches(state, "fetch('/favicon.svg').then((r) => r.arrayBuffer())", 200);
}
void SmallCommand(benchmark::State& state) {
    run_batches(state, "__quillmereShell.invoke('ping', {n: 1})", 200);
}
void RawAnswer27MB(benchmark::State& state) {
    run_batches(state, "__quillmereShell.invoke('big').then((b) => b.byteLength)", 3);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(raw_size));
}

BENCHMARK(AnchorFetchPageFile)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(SmallCommand)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(RawAnswer27MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("shell-bench: no display\n", stderr);
        return 1;
    }
    auto context = quillmere::config::build_app_context(quillmere::config::embedded_assets());
    if (!context) return 1;
    shell::PageWindowOptions options;
    options.title = "shell-bench";
    options.width = 800;
    options.height = 600;
    options.base_policy = quillmere::config::policy_text(context->config.csp);
    options.assets = context->assets;
    options.grants = context->config.grants;
    options.on_command = [](shell::PageRequest request, shell::Responder responder) {
        if (request.name == "ping") return responder.json("null");
        // A worker makes the answer and hands it over without a copy, as command tasks do.
        std::thread([responder] {
            responder.bytes(std::vector<std::uint8_t>(raw_size, 7));
        }).detach();
    };
    auto opened = shell::open_page_window(std::move(options));
    if (!opened) return 1;
    window = opened->get();
    window->load("/");
    if (!window->wait_loaded(60'000)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
