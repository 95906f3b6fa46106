// The commands that change the set of designs: each runs its file work as one blocking job
// that holds the permit of `change_lock`, so they and the settings commands change things one
// at a time, in the order they took the lock.

#include <memory>

#include "handlers.hpp"
#include "jobs.hpp"
#include "projects/lifecycle.hpp"
#include "projects/listing.hpp"

namespace quillmere::app::handlers {

namespace {

template <class Record>
Answer record_answer(const std::expected<Record, std::string>& result) {
    if (!result) return failure(result.error());
    return json_answer(records::reply_body(*result));
}

}  // namespace

boost::asio::awaitable<Answer> create_project(AppHandle app, arguments::create_project) {
    auto job = [](Desktop& desktop,
                  const ChangePermit& permit) -> std::expected<records::ProjectView, std::string> {
        auto store = desktop.projects->lock();
        auto made = projects::create_project_folder(*store, permit, projects::untitled_name);
        if (!made) return std::unexpected(made.error());
        return projects::load_project_view(*store, std::move(*made));
    };
    auto locked = run_locked_blocking<records::ProjectView>(app, std::move(job));
    auto view = co_await std::move(locked);
    co_return record_answer(view);
}

boost::asio::awaitable<Answer> duplicate_project(AppHandle app, arguments::duplicate_project args) {
    auto id = std::move(args.id);
    auto job =
        [id](Desktop& desktop,
             const ChangePermit& permit) -> std::expected<records::ProjectSummary, std::string> {
        auto store = desktop.projects->lock();
        auto copy = projects::duplicate_project_folder(*store, permit, id);
        if (!copy) return std::unexpected(copy.error());
        return projects::project_summary(*store, *copy);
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
        auto store = desktop.projects->lock();
        auto renamed = projects::rename_project_in_store(*store, permit, id, name);
        if (!renamed) return std::unexpected(renamed.error());
        desktop.cancel_preview(id);
        return projects::load_project_view(*store, std::move(*renamed));
    };
    auto locked = run_locked_blocking<records::ProjectView>(app, std::move(job));
    auto view = co_await std::move(locked);
    co_return record_answer(view);
}

boost::asio::awaitable<Answer> delete_project(AppHandle app, arguments::delete_project args) {
    auto id = std::move(args.id);
    using Remaining = std::vector<records::ProjectSummary>;
    auto job = [id](Desktop& desktop,
                    const ChangePermit& permit) -> std::expected<Remaining, std::string> {
        auto store = desktop.projects->lock();
        auto deleted = projects::delete_project_folder(*store, permit, id);
        if (!deleted) return std::unexpected(deleted.error());
        desktop.forget_project(*store, id);
        return projects::list_projects_in_store(*store);
    };
    auto locked = run_locked_blocking<Remaining>(app, std::move(job));
    auto remaining = co_await std::move(locked);
    if (!remaining) co_return failure(remaining.error());
    co_return json_answer(
        records::reply_body(std::span<const records::ProjectSummary>(*remaining)));
}

}  // namespace quillmere::app::handlers
