// The window's quick commands while the store is busy: one thread commits a 26 MB model,
// duplicates the design and deletes the copy, over and over, through the store and the
// dispatcher as the page's commands do; another calls every inline command of the table
// through the dispatcher. Reported: the slowest inline call and the 99th percentile of them
// (`busy_slowest_ms`, `busy_p99_ms`), beside the same calls with the store idle in the same run
// (`idle_slowest_ms`, `idle_p99_ms`), and how many commits ran meanwhile. Goal: no inline call
// waits longer than a few milliseconds while the store writes. (The reads of stored designs,
// `list_projects`, `read_mesh` and `list_profiles`, are tasks that wait for the store lock.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../app_session.hpp"
#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/revisions.hpp"
#include "quick_sweep.hpp"
#include "tl-base/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quillmere;
namespace fs = std::filesystem;

// A commit of `model` through the edit gate and the store, as commit_edit makes it.
records::Project commit(app::Desktop& desktop, const records::Project& project,
                        const tl::model::ModelDoc& model) {
    auto edit = desktop.edit_gate.begin(project.id, project.epoch);
    if (!edit) throw std::runtime_error(edit.error());
    projects::ModelBuild build;
    build.recipe.version = 3;
    build.recipe.title = "Big";
    build.report.engine = "bench";
    build.model = model;
    auto store = desktop.designs.store().lock();
    auto committed = projects::commit_revision(
        *store, projects::CommitRequest{
                    .ticket = edit->ticket,
                    .build = std::move(build),
                    .info = projects::new_revision_info(records::RevisionSource::Editor, "Big"),
                    .lines = {},
                    .coalescing_key = std::nullopt,
                    .cost = std::nullopt});
    if (!committed) throw std::runtime_error(committed.error());
    edit->ticket.release();
    return *committed;
}

struct Times {
    std::vector<double> others;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

void QuickCommandsWhileCommitting(benchmark::State& state) {
    ::setenv("QM_TEST_COPILOT_PROGRAM", "/nonexistent/copilot", 0);
    bench::AppSession session("quick-bench");
    const app::AppHandle& app = session.app;
    app::Desktop& desktop = *app->desktop;

    const std::string id = session.ask_value("create_project", "{}").find("id")->as_string();
    const tl::model::ModelDoc big = app::testing::grid_model(app::testing::big_model_side);
    const std::size_t model_bytes = big.encode().value().size();
    auto design = projects::load_history(*desktop.designs.store().lock(), id).value();
    design = commit(desktop, design, big);
    std::mutex current_mutex;
    std::string current = design.revisions.back();

    auto sweep_times = [&](Times& into, int& faults) {
        std::string revision;
        {
            std::lock_guard lock(current_mutex);
            revision = current;
        }
        auto swept = app::testing::sweep_inline(app, id, revision);
        into.others.insert(into.others.end(), swept.call_ms.begin(), swept.call_ms.end());
        faults += swept.faults;
    };

    Times idle, busy;
    int faults = 0, commits = 0;
    for (auto _ : state) {
        idle = {};
        busy = {};
        for (int i = 0; i < 20; ++i) sweep_times(idle, faults);

        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop) {
                auto after = commit(desktop, design, big);
                {
                    std::lock_guard lock(current_mutex);
                    design = after;
                    current = after.revisions.back();
                }
                ++commits;
                const std::string copy =
                    session.ask_value("duplicate_project", R"({"id":")" + id + R"("})")
                        .find("id")
                        ->as_string();
                session.ask("delete_project", R"({"id":")" + copy + R"("})");
            }
        });
        const auto until = Clock::now() + std::chrono::seconds(4);
        while (Clock::now() < until) sweep_times(busy, faults);
        stop = true;
        writer.join();
    }
    state.counters["model_mb"] = static_cast<double>(model_bytes) / 1e6;
    state.counters["idle_p99_ms"] = percentile(idle.others, 0.99);
    state.counters["idle_slowest_ms"] = percentile(idle.others, 1.0);
    state.counters["busy_p99_ms"] = percentile(busy.others, 0.99);
    state.counters["busy_slowest_ms"] = percentile(busy.others, 1.0);
    state.counters["busy_calls"] = static_cast<double>(busy.others.size());
    state.counters["commits"] = commits;
    state.counters["faults"] = faults;
}

BENCHMARK(QuickCommandsWhileCommitting)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
