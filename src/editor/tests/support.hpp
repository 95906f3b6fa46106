// Builds a test can hold and release, the preview jobs started through them, and a project store
// in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "editor/preview_job.hpp"
#include "editor/samples.hpp"
#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/opening.hpp"
#include "test-support/scratch.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::editor::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path fresh_folder(std::string_view what) {
    return qm::testing::scratch_folder("editor-" + std::string(what));
}

// Waits (without a deadline that decides anything) until `ready` holds; gives up after a minute
// so that a broken scenario fails instead of hanging.
template <class F>
bool eventually(F ready) {
    for (int i = 0; i < 60000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// One held build, named by the title of the recipe it builds.
struct Gate {
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    // Finishes successfully even when cancelled (a build that did not look at its token in time).
    bool ignores_cancel = false;
};

// Which build runs once a gate opens: a small stand-in model named after the recipe's title,
// or the real model build.
enum class BuildKind { fake, real };

inline void PrintTo(BuildKind kind, std::ostream* os) {
    *os << (kind == BuildKind::fake ? "fake" : "real");
}

inline geometry::BuildResult fake_model(recipe::Recipe recipe) {
    if (recipe.features.empty())
        return std::unexpected(std::string("Add at least one feature before building."));
    tl::model::Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    auto model = tl::model::ModelDoc::from_mesh(std::move(mesh));
    model.objects[0].name = recipe.title;
    records::Report report;
    report.engine = "fake";
    return geometry::BuiltModel{std::move(report), std::move(recipe), std::move(model)};
}

class HeldBuilds {
  public:
    HeldBuilds(tl::runtime::Runtime& runtime, BuildKind kind) : runtime_(runtime), kind_(kind) {}

    std::shared_ptr<Gate> gate(const std::string& title) {
        std::lock_guard lock(mutex_);
        auto& gate = gates_[title];
        if (!gate) gate = std::make_shared<Gate>();
        return gate;
    }
    void release(const std::string& title) { gate(title)->released = true; }
    bool wait_started(const std::string& title) {
        auto held = gate(title);
        return eventually([&] { return held->started.load(); });
    }

    // The build each preview job is given: it waits for its gate (or its token), then builds.
    BuildFunction function() {
        return [this](recipe::CheckedRecipe recipe, CancelToken token) {
            auto named = gate(recipe.recipe.title);
            return held(std::move(named), std::move(recipe), std::move(token));
        };
    }

  private:
    boost::asio::awaitable<geometry::BuildResult> held(std::shared_ptr<Gate> gate,
                                                       recipe::CheckedRecipe recipe,
                                                       CancelToken token) {
        gate->started = true;
        while (!gate->released && !(token.is_cancelled() && !gate->ignores_cancel)) {
            auto pause = tl::runtime::sleep_for(1ms);
            co_await std::move(pause);
        }
        if (kind_ == BuildKind::fake) {
            if (token.is_cancelled() && !gate->ignores_cancel)
                co_return std::unexpected(std::string("Edit cancelled."));
            co_return fake_model(std::move(recipe.recipe));
        }
        // The real build sees the same token, so a cancelled job stops in the kernel.
        auto real = model_build(runtime_, geometry::AssetSource(assets_, asset_cache_), solids_);
        auto building = real(std::move(recipe), gate->ignores_cancel ? CancelToken() : token);
        auto built = co_await std::move(building);
        co_return built;
    }

    tl::runtime::Runtime& runtime_;
    BuildKind kind_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Gate>> gates_;
    fs::path assets_ = fresh_folder("assets");
    std::shared_ptr<geometry::AssetCache> asset_cache_ = std::make_shared<geometry::AssetCache>();
    std::shared_ptr<tl::kernel::EngineCache> solids_ =
        tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
};

// A preview job running on the runtime, and its answer once it has one.
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::expected<records::PreviewResult, std::string>> answer;

    // "ok {generation}" or the sentence.
    std::string wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return answer.has_value(); });
        if (!*answer) return answer->error();
        return "ok " + std::to_string((*answer)->generation);
    }
    bool answered() {
        std::lock_guard lock(mutex);
        return answer.has_value();
    }
};

inline boost::asio::awaitable<void> run_into(std::shared_ptr<Pending> pending, EditorTable& table,
                                             std::string id, std::uint64_t epoch,
                                             std::uint64_t generation, recipe::Recipe recipe,
                                             BuildFunction build) {
    auto job = run_preview_job(table, std::move(id), epoch, generation,
                               recipe::compiled_recipe(std::move(recipe)), std::move(build));
    auto answer = co_await std::move(job);
    {
        std::lock_guard lock(pending->mutex);
        pending->answer = std::move(answer);
    }
    pending->done.notify_all();
}

// The phone stand titled `title`, or the empty recipe when `empty`.
inline recipe::Recipe titled(std::string title, bool empty = false) {
    recipe::Recipe recipe = sample_recipe("phone-stand").value();
    recipe.title = std::move(title);
    if (empty) recipe.features.clear();
    return recipe;
}

}  // namespace quillmere::editor::testing
