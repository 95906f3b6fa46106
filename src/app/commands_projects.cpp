// The design commands the shell answers with the project store as it stands.
#include <system_error>

#include "handlers.hpp"
#include "jobs.hpp"
#include "projects/assets.hpp"
#include "projects/design_index.hpp"
#include "projects/document.hpp"
#include "projects/history.hpp"
#include "projects/listing.hpp"

namespace quillmere::app::handlers {

namespace {

// Answered by `show_export` when the file exported last was deleted or moved since.
constexpr std::string_view export_gone_sentence = "That export is no longer on this computer.";

// Shows `path` selected in the file manager, or answers `gone` when it is no regular file: the
// file manager is never asked to show what is not there. The stat and the D-Bus call (which
// may wait seconds for its answer) run on the blocking pool and the task waits for them: only
// a file really shown answers null, and a file manager that cannot be reached answers its
// sentence.
boost::asio::awaitable<Answer> reveal(AppHandle app, fs::path path, std::string_view gone) {
    auto job = app->runtime->spawn_blocking(
        [desktop = app->desktop, path = std::move(path), gone]() -> std::expected<void, std::string> {
            std::error_code ec;
            if (!fs::is_regular_file(path, ec)) return std::unexpected(std::string(gone));
            return desktop->opener().reveal(path);
        });
    auto done = co_await job.result();
    auto shown = job_value(std::move(done));
    if (!shown) co_return failure(shown.error());
    co_return null_answer();
}

}  // namespace

// The quick design commands read the design index and the files beneath it, never the store
// lock: commits, duplicates and deletes hold it across fsyncs and copies.

Answer list_projects(const App& app, const arguments::list_projects&) {
    auto list = app.desktop->designs.index().summaries();
    return json_answer(records::reply_body(std::span<const records::ProjectSummary>(list)));
}

boost::asio::awaitable<Answer> reveal_project(AppHandle app, arguments::reveal_project args) {
    auto valid = projects::validate_id(args.id);
    if (!valid) co_return failure(valid.error());
    const fs::path file = app->desktop->designs.index().root() / *valid / "project.json";
    auto revealing = reveal(std::move(app), file, projects::design_gone_sentence);
    auto answer = co_await std::move(revealing);
    co_return answer;
}

Answer read_mesh(const App& app, const arguments::read_mesh& args) {
    const std::string& id = args.id;
    const std::string& revision = args.revision;
    auto design = app.desktop->designs.index().design(id);
    if (!design) return failure(design.error());
    // The bytes the writer or the design's opening read on its own thread; the disk only for
    // a revision neither prepared (or one whose model.bin changed behind the store's back).
    if (design->current && *design->current == revision) {
        if (auto prepared = app.desktop->designs.index().prepared_model(id, revision))
            return bytes_answer(*prepared);
    }
    auto bytes = projects::displayed_model_beneath(app.desktop->designs.index().root(), id,
                                                   design->current, revision,
                                                   projects::real_files());
    if (!bytes) return failure(bytes.error());
    return bytes_answer(*bytes);
}

Answer read_draft(const App& app, const arguments::read_draft& args) {
    auto draft = app.desktop->drafts.read(args.id, args.turn);
    if (!draft) return failure(draft.error());
    return bytes_answer(**draft);
}

Answer cancel_edit(const App& app, const arguments::cancel_edit& args) {
    const std::string& id = args.id;
    app.desktop->designs.cancel_preview(id);
    app.desktop->edit_gate.cancel(id);
    return null_answer();
}

Answer list_profiles(const App& app, const arguments::list_profiles& args) {
    const std::string& id = args.id;
    if (auto design = app.desktop->designs.index().design(id); !design) return failure(design.error());
    // As prepared by the design's opening or the last writer of its assets, while the folder
    // is as it was then; else read here.
    auto profiles = app.desktop->designs.index().prepared_profiles(id);
    if (!profiles)
        profiles = projects::list_profile_assets_beneath(app.desktop->designs.index().root(), id,
                                                         projects::real_files());
    std::vector<tl::json::Value> rows;
    for (const auto& asset : *profiles) rows.push_back(records::profile_description(asset));
    return json_answer(records::reply_body(std::span<const tl::json::Value>(rows)));
}

boost::asio::awaitable<Answer> show_export(AppHandle app, arguments::show_export) {
    std::optional<fs::path> last = app->desktop->last_export();
    if (!last) co_return failure("Nothing exported yet.");
    auto revealing = reveal(std::move(app), std::move(*last), export_gone_sentence);
    auto answer = co_await std::move(revealing);
    co_return answer;
}

boost::asio::awaitable<Answer> copy_assets(AppHandle app, arguments::copy_assets args) {
    auto from = std::move(args.from);
    auto to = std::move(args.to);
    auto ids = std::move(args.ids);
    // Small files copied within the data folder: done in the task under the store lock.
    auto copied = app->desktop->designs.with_store([&](projects::ProjectStore& store) {
        return projects::copy_project_assets(store, from, to, ids);
    });
    if (!copied) co_return failure(copied.error());
    co_return json_answer(records::reply_body(std::span<const std::string>(*copied)));
}

}  // namespace quillmere::app::handlers
