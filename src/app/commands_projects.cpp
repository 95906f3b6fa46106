// The design commands the shell answers with the project store as it stands.
#include <system_error>

#include "handlers.hpp"
#include "jobs.hpp"
#include "projects/assets.hpp"
#include "projects/document.hpp"
#include "projects/history.hpp"
#include "projects/listing.hpp"
#include "projects/opening.hpp"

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

// Runs `read(store)` on the blocking pool under the store lock and answers what it answers:
// the designs as the disk holds them now (a folder copied in while the program runs is
// there), read with no writer halfway through. The lock, which commits, duplicates and deletes
// hold across fsyncs and copies, and the disk are waited for on the pool's thread, never on
// the window's or a runtime worker's.
template <class T, class Read>
boost::asio::awaitable<std::expected<T, std::string>> read_store(AppHandle app, Read read) {
    auto job = app->runtime->spawn_blocking(
        [desktop = app->desktop, read = std::move(read)]() -> std::expected<T, std::string> {
            return desktop->designs.with_store(read);
        });
    auto done = co_await job.result();
    co_return job_value<T>(std::move(done));
}

}  // namespace

boost::asio::awaitable<Answer> list_projects(AppHandle app, arguments::list_projects) {
    auto reading = read_store<std::string>(app, [](projects::ProjectStore& store)
                                                    -> std::expected<std::string, std::string> {
        auto list = projects::list_projects_in_store(store);
        if (!list) return std::unexpected(list.error());
        return records::reply_body(std::span<const records::ProjectSummary>(*list));
    });
    auto body = co_await std::move(reading);
    if (!body) co_return failure(body.error());
    co_return json_answer(std::move(*body));
}

boost::asio::awaitable<Answer> reveal_project(AppHandle app, arguments::reveal_project args) {
    auto valid = projects::validate_id(args.id);
    if (!valid) co_return failure(valid.error());
    const fs::path file = app->desktop->designs.root() / *valid / "project.json";
    auto revealing = reveal(std::move(app), file, projects::design_gone_sentence);
    auto answer = co_await std::move(revealing);
    co_return answer;
}

boost::asio::awaitable<Answer> read_mesh(AppHandle app, arguments::read_mesh args) {
    auto reading = read_store<std::string>(
        app, [id = std::move(args.id), revision = std::move(args.revision)](
                 projects::ProjectStore& store) {
            return projects::load_displayed_model(store, id, revision);
        });
    auto bytes = co_await std::move(reading);
    if (!bytes) co_return failure(bytes.error());
    co_return bytes_answer(*bytes);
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

boost::asio::awaitable<Answer> list_profiles(AppHandle app, arguments::list_profiles args) {
    auto reading = read_store<std::string>(
        app, [id = std::move(args.id)](
                 projects::ProjectStore& store) -> std::expected<std::string, std::string> {
            if (auto project = projects::load_history(store, id); !project)
                return std::unexpected(project.error());
            std::vector<tl::json::Value> rows;
            for (const auto& asset : projects::list_profile_assets(store, id))
                rows.push_back(records::profile_description(asset));
            return records::reply_body(std::span<const tl::json::Value>(rows));
        });
    auto body = co_await std::move(reading);
    if (!body) co_return failure(body.error());
    co_return json_answer(std::move(*body));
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
