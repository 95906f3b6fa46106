// The update commands of the page: checking the feed now, and installing the pending release.

#include <fmt/format.h>

#include "handlers.hpp"
#include "app/updates.hpp"

namespace quillmere::app::handlers {

namespace {

// The JSON is written by hand, with doubled braces standing for literal ones: 512 of 2048 bytes
// gives {"downloaded":512,"total":2048}, and an unknown size gives "total":null.
void emit_progress(const App& app, std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    app.emit("update-progress",
             total ? fmt::format(R"({{"downloaded":{},"total":{}}})", downloaded, *total)
                   : fmt::format(R"({{"downloaded":{},"total":null}})", downloaded));
}

// Clears the installing flag on every way out of the command but the refusal of a second one.
struct Installing {
    Updates& updates;
    ~Installing() { updates.installing.store(false); }
};

// Progress of one download: every piece counted, events at most once per interval, plus the
// first piece and the end. Called on the HTTP thread only, in the order of the pieces.
struct Progress {
    explicit Progress(AppHandle app) : app(std::move(app)) {}
    AppHandle app;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> expected;
    std::optional<std::chrono::steady_clock::time_point> last_event;

    void piece(std::size_t n, std::optional<std::uint64_t> size) {
        received += n;
        expected = size;
        const auto now = std::chrono::steady_clock::now();
        // An empty `last_event` lets the first piece through. Were the interval 100 ms, pieces at
        // 0, 40 and 120 ms would send events at 0 and 120; the bytes of the middle one are counted
        // and show in the later event.
        if (!last_event || now - *last_event >= app->updates->limits.progress_interval) {
            last_event = now;
            emit_progress(*app, received, expected);
        }
    }
    // Ignores the interval, so bytes held back since the last event are still reported. With no
    // size announced the received count serves as the total: 900 bytes end as 900 of 900.
    void finish() { emit_progress(*app, received, expected ? *expected : received); }
};

}  // namespace

boost::asio::awaitable<Answer> check_for_update(AppHandle app, arguments::check_for_update) {
    auto checking = run_update_check(app);
    auto found = co_await std::move(checking);
    if (!found) co_return failure(found.error());
    if (!*found) co_return null_answer();
    co_return json_answer(records::reply_body(**found));
}

boost::asio::awaitable<Answer> install_update(AppHandle app, arguments::install_update) {
    Updates& updates = *app->updates;
    // Asked before the flag is claimed, so a busy refusal leaves `installing` untouched.
    auto busy = app->desktop->designs.with_store(
        [&](projects::ProjectStore& store) { return check_busy(*app, store, false); });
    if (!busy) co_return failure(busy.error());
    // The exchange sets the flag and returns its former value in one step, so of two simultaneous
    // calls only one goes on. The guard is made after it; made earlier, a refused call would clear
    // the flag of the running one.
    if (updates.installing.exchange(true)) co_return failure("Quillmere is already updating.");
    Installing claimed{updates};

    // Copies under the lock and lets go at once, so the lock is not held across the waits below.
    const auto copy = [&] {
        auto held = updates.pending_release.lock();
        return PendingUpdate{held->update, held->download};
    };
    PendingUpdate pending = copy();
    if (!pending.update) {
        auto checking = run_update_check(app);
        auto checked = co_await std::move(checking);
        if (!checked) co_return failure(checked.error());
        pending = copy();
        if (!pending.update) co_return failure("Quillmere is up to date.");
    }
    auto updater = build_updater(*app);
    if (!updater) co_return failure(updater.error());

    std::shared_ptr<const std::string> bytes = pending.download;
    // Bytes kept from an earlier download are used again, with a single event showing them
    // complete.
    if (bytes) {
        emit_progress(*app, bytes->size(), bytes->size());
    } else {
        auto progress = std::make_shared<Progress>(app);
        auto downloading = updater->download(
            *pending.update, [progress](std::size_t n, std::optional<std::uint64_t> size) { progress->piece(n, size); },
            [progress] { progress->finish(); });
        auto downloaded = co_await std::move(downloading);
        if (!downloaded)
            co_return failure(updates::update_failure_text("Couldn't download the update", downloaded.error()));
        bytes = std::make_shared<const std::string>(std::move(*downloaded));
        auto held = updates.pending_release.lock();
        // The pending release may have changed during the download, so the bytes are kept only if
        // the version still matches; otherwise they would be attached to another release.
        if (held->update && held->update->version == pending.update->version) held->download = bytes;
    }

    auto job = app->runtime->spawn_blocking(
        [app, updater = std::move(*updater), update = *pending.update, bytes]() mutable {
            return install_when_idle(app, std::move(updater), std::move(update), std::move(bytes));
        });
    auto done = co_await job.result();
    if (!done)
        co_return failure(updates::update_failure_text("Couldn't start the update", std::string_view(done.error().text)));
    // Whatever text the job returns is answered as a failure, and an empty one gets a sentence so
    // that the page is never shown a blank reason.
    co_return failure(done->empty() ? updates::update_failure_text("Couldn't start the update", std::string_view("the installation ended without a reason")) : *done);
}

}  // namespace quillmere::app::handlers
