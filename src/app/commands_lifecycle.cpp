// The commands that change the set of designs: each runs its file work as one blocking job
// that holds the permit of `change_lock`, so they and the settings commands change things one
// at a time, in the order they took the lock.

#include <memory>

#include "handlers.hpp"
#include "jobs.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "projects/lifecycle.hpp"
#include "projects/document.hpp"
#include "projects/listing.hpp"

namespace quillmere::app::handlers {

namespace {

// Creates, copies, renames and deletes designs for the page. Each command moves what it needs out
// of its arguments into a job, hands that job to run_locked_blocking and awaits the result. Inside
// the job, with_store lends the store for the file work, and the ChangePermit is passed on to the
// call that changes the folder. Failures travel back as strings in std::expected, and the
// coroutine turns the value or the string into an Answer once the wait is over. Deletion alone has
// a second stage after its job, for the conversation kept by the engine.
template <class Record>
Answer record_answer(const std::expected<Record, std::string>& result) {
    if (!result) return failure(result.error());
    return json_answer(records::reply_body(*result));
}

}  // namespace

boost::asio::awaitable<Answer> create_project(AppHandle app, arguments::create_project) {
    auto job = [](Desktop& desktop,
                  const ChangePermit& permit) -> std::expected<records::ProjectView, std::string> {
        return desktop.designs.with_store(
            [&](projects::ProjectStore& store) -> std::expected<records::ProjectView, std::string> {
            auto made = projects::create_project_folder(store, permit, projects::untitled_name);
            if (!made) return std::unexpected(made.error());
            return projects::load_project_view(store, std::move(*made));
            });
    };
    // The awaitable gets a name and is then moved into co_await because GCC 12 destroys
    // temporaries of a co_await expression twice; keep this two-step form when changing the call.
    auto locked = run_locked_blocking<records::ProjectView>(app, std::move(job));
    auto view = co_await std::move(locked);
    co_return record_answer(view);
}

boost::asio::awaitable<Answer> duplicate_project(AppHandle app, arguments::duplicate_project args) {
    auto id = std::move(args.id);
    auto job =
        [id](Desktop& desktop,
             const ChangePermit& permit) -> std::expected<records::ProjectSummary, std::string> {
        return desktop.designs.with_store(
            [&](projects::ProjectStore& store) -> std::expected<records::ProjectSummary, std::string> {
            auto copy = projects::duplicate_project_folder(store, permit, id);
            if (!copy) return std::unexpected(copy.error());
            return projects::project_summary(store, *copy);
            });
    };
    auto locked = run_locked_blocking<records::ProjectSummary>(app, std::move(job));
    auto summary = co_await std::move(locked);
    co_return record_answer(summary);
}

boost::asio::awaitable<Answer> rename_project(AppHandle app, arguments::rename_project args) {
    auto id = std::move(args.id);
    auto name = std::move(args.name);
    auto job = [id, name](
                   Desktop& desktop,
                   const ChangePermit& permit) -> std::expected<records::ProjectView, std::string> {
        return desktop.designs.with_store(
            [&](projects::ProjectStore& store) -> std::expected<records::ProjectView, std::string> {
            auto renamed = projects::rename_project_in_store(store, permit, id, name);
            if (!renamed) return std::unexpected(renamed.error());
            // Cancelled only once the rename has succeeded, so a refused rename leaves the preview
            // alone.
            desktop.designs.cancel_preview(id);
            return projects::load_project_view(store, std::move(*renamed));
            });
    };
    auto locked = run_locked_blocking<records::ProjectView>(app, std::move(job));
    auto view = co_await std::move(locked);
    co_return record_answer(view);
}

boost::asio::awaitable<Answer> delete_project(AppHandle app, arguments::delete_project args) {
    auto id = std::move(args.id);
    // Carries two results out of the job: the list for the answer, and the session for the
    // clean-up that follows it.
    struct Deleted {
        std::vector<records::ProjectSummary> remaining;
        std::optional<projects::DesignSession> session;
    };
    auto job = [id](Desktop& desktop, const ChangePermit& permit) -> std::expected<Deleted, std::string> {
        return desktop.designs.with_store(
            [&](projects::ProjectStore& store) -> std::expected<Deleted, std::string> {
            // Read before the folder goes; a file too damaged to name it loses only that clean-up.
            auto session = projects::design_session(store, id);
            auto deleted = projects::delete_project_folder(store, permit, id);
            if (!deleted) return std::unexpected(deleted.error());
            // Runs only after the folder is gone; a failed deletion has already returned, leaving
            // what designs holds for this id as it was.
            desktop.designs.forget(store, id);
            // Listed within the same with_store call as the deletion, so no other user of the
            // store can change it in between.
            auto remaining = projects::list_projects_in_store(store);
            if (!remaining) return std::unexpected(remaining.error());
            return Deleted{std::move(*remaining), std::move(session)};
            });
    };
    auto locked = run_locked_blocking<Deleted>(app, std::move(job));
    auto deleted = co_await std::move(locked);
    if (!deleted) co_return failure(deleted.error());
    // The runtime keeps the design's conversation outside the data folder; it goes too, in the
    // background (a design that may hold chat lines starts the runtime for it).
    if (deleted->session) {
        // Detached, so the answer neither waits for the engine nor reports how its deletion went.
        // The lambda captures engine and session by value because this command's frame may have
        // ended before it runs.
        boost::asio::co_spawn(
            app->runtime->executor(),
            [engine = app->desktop->engine, session = *deleted->session]() -> boost::asio::awaitable<void> {
                co_await engine->delete_session(session.id, session.talked);
            },
            boost::asio::detached);
    }
    co_return json_answer(
        records::reply_body(std::span<const records::ProjectSummary>(deleted->remaining)));
}

}  // namespace quillmere::app::handlers
