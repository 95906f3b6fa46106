// A Desktop over a fresh data folder with an in-memory credential vault and a recording opener,
// the runtime and application handle around it, and designs written straight into its store.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "test-support/scratch.hpp"

namespace quillmere::app::testing {

namespace fs = std::filesystem;

inline fs::path fresh_folder(std::string_view what) {
    return qm::testing::scratch_folder("app-" + std::string(what));
}

inline std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The regular files below `folder`, for a folder the program may be changing meanwhile: a walk
// that meets a vanished entry starts again.
inline std::vector<fs::path> files_below(const fs::path& folder) {
    std::vector<fs::path> found;
    for (int attempt = 0; attempt < 50; ++attempt) {
        found.clear();
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code kind;
            if (it->is_regular_file(kind)) found.push_back(it->path());
        }
        if (!ec) return found;
    }
    ADD_FAILURE() << folder << " kept changing under every walk";
    return found;
}

inline void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A 10 mm tetrahedron standing at x0, as one region of `object` in `filament`.
inline tl::model::ModelRegion tetra_region(std::uint16_t object, std::uint16_t filament, float x0) {
    tl::model::ModelRegion region;
    region.object = object;
    region.filament = filament;
    region.mesh.vertices = {{x0, 0, 0}, {x0 + 10, 0, 0}, {x0, 10, 0}, {x0, 0, 10}};
    region.mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    region.feature_refs.assign(4, tl::model::no_index);
    return region;
}

// What one call answered, and on which thread.
// Removes a test's folder when the test ends, however it ends.
struct RemovedAtEnd {
    fs::path folder;
    ~RemovedAtEnd() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

struct Answered {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Answer> answer;
    std::thread::id thread;
    int count = 0;

    Reply reply() {
        return [this](Answer a) {
            std::lock_guard lock(mutex);
            answer = std::move(a);
            thread = std::this_thread::get_id();
            ++count;
            done.notify_all();
        };
    }
    Answer wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return answer.has_value(); });
        return *answer;
    }
};

inline std::string text_of(const Answer& answer) {
    if (const auto* ok = std::get_if<JsonAnswer>(&answer)) return "ok " + ok->text;
    if (const auto* bytes = std::get_if<BytesAnswer>(&answer))
        return "bytes " + std::string(bytes->bytes.begin(), bytes->bytes.end());
    return "err " + std::get<FailureAnswer>(answer).sentence;
}

// One change by each settings command the shell answers, each away from the defaults.
struct SettingsChange {
    const char* command;
    const char* args;
};
inline void PrintTo(const SettingsChange& c, std::ostream* os) {
    *os << c.command << " " << c.args;
}
inline const std::vector<SettingsChange> settings_changes = {
    {"set_appearance", R"({"appearance":"dark"})"},
    {"set_check_for_updates", R"({"on":false})"},
    {"set_ams", R"({"ams":{"units":[[{"color":"#00ff00"}]]}})"},
    {"set_gpu_preference", R"({"preference":"system"})"},
};

struct Event {
    std::string name;
    std::string payload;
};

struct AppFixture : ::testing::Test {
    fs::path base = fresh_folder("desktop");
    fs::path data = base / "data";
    std::shared_ptr<tl::platform::MemoryVault> vault =
        std::make_shared<tl::platform::MemoryVault>();
    std::shared_ptr<tl::platform::RecordingOpener> opener =
        std::make_shared<tl::platform::RecordingOpener>();
    // No adapters unless a test sets its machine's before start().
    std::shared_ptr<const tl::platform::GraphicsAdapters> adapters =
        std::make_shared<tl::platform::FixedAdapters>(std::vector<tl::platform::AdapterInfo>{},
                                                      std::vector<tl::platform::AdapterInfo>{});
    std::mutex events_mutex;
    std::vector<Event> events;
    // Runs while an event is being sent, before it is recorded.
    std::function<void(const Event&)> on_event;
    tl::runtime::Runtime runtime;
    std::shared_ptr<App> app;

    DesktopOptions options(std::map<std::string, std::string, std::less<>> env = {}) {
        env.emplace("QUILLMERE_DATA_DIR", data.string());
        return DesktopOptions{.env = tl::platform::fixed_environment(std::move(env)),
                              .vault = vault,
                              .opener = opener,
                              .adapters = adapters,
                              .held_lock = std::nullopt};
    }

    void start(std::map<std::string, std::string, std::less<>> env = {}) {
        // The Copilot commands must never reach the user's own Copilot sign-in from a test: in
        // test builds the engine then finds no runtime.
        ::setenv("QM_TEST_COPILOT_PROGRAM", "/nonexistent/copilot", 0);
        auto made = setup_app(
            runtime, options(std::move(env)), std::make_shared<Notice>(),
            [this](std::string_view name, std::string payload) {
                Event e{std::string(name), std::move(payload)};
                if (on_event) on_event(e);
                std::lock_guard lock(events_mutex);
                events.push_back(std::move(e));
            },
            "1.2.0");
        ASSERT_TRUE(made.has_value()) << made.error();
        app = *made;
    }

    ~AppFixture() override {
        app.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    Desktop& desktop() { return *app->desktop; }

    // Calls a command and waits for its answer.
    Answer call(std::string name, std::string args_json = "{}") {
        Call c;
        c.name = std::move(name);
        c.args = tl::json::parse(args_json).value();
        Answered answered;
        if (!dispatch(app, std::move(c), answered.reply())) return failure("not taken");
        return answered.wait();
    }
    std::string call_text(std::string name, std::string args_json = "{}") {
        return text_of(call(std::move(name), std::move(args_json)));
    }

    // A design on disk, empty.
    records::Project make_project(std::string name = "Bracket") {
        records::Project project{};
        project.id = projects::new_identifier();
        project.sessionId = projects::new_identifier();
        project.name = std::move(name);
        auto store = desktop().designs.store().lock();
        fs::create_directories(store->project_folder(project.id) / "revisions");
        EXPECT_TRUE(projects::save_project(*store, project).has_value());
        return project;
    }

    // One committed revision of a small tetrahedron; answers the project after it.
    records::Project commit_small(const records::Project& project) {
        recipe::Recipe tetra;
        tetra.version = 3;
        tetra.title = "Tetra";
        return commit_tetrahedron(project, std::move(tetra), "Tetra");
    }

    // One committed revision of `recipe` whose model is a small tetrahedron, labelled `label`.
    records::Project commit_tetrahedron(const records::Project& project, recipe::Recipe recipe,
                                        std::string label) {
        tl::model::Mesh mesh;
        mesh.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
        mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        return commit_model(project, std::move(recipe), std::move(label),
                            tl::model::ModelDoc::from_mesh(std::move(mesh)));
    }

    // One committed revision of `recipe` with `model` as its built model.
    records::Project commit_model(const records::Project& project, recipe::Recipe recipe,
                                  std::string label, tl::model::ModelDoc model) {
        auto edit = desktop().edit_gate.begin(project.id, project.epoch);
        EXPECT_TRUE(edit.has_value()) << (edit ? "" : edit.error());
        projects::ModelBuild build;
        build.recipe = std::move(recipe);
        build.report.engine = "test";
        build.model = std::move(model);
        auto store = desktop().designs.store().lock();
        projects::CommitRequest request{.ticket = edit->ticket,
                                        .build = std::move(build),
                                        .info = projects::new_revision_info(
                                            records::RevisionSource::Editor, std::move(label), 100),
                                        .lines = {},
                                        .coalescing_key = std::nullopt,
                                        .cost = std::nullopt};
        auto committed = projects::commit_revision(*store, std::move(request));
        EXPECT_TRUE(committed.has_value()) << (committed ? "" : committed.error());
        edit->ticket.release();
        return committed.value_or(project);
    }

    std::vector<Event> events_seen() {
        std::lock_guard lock(events_mutex);
        return events;
    }
};

}  // namespace quillmere::app::testing
