// Blocking jobs: work that blocks a thread (files, the credential store, builds, rendering)
// packed with everything it uses and handed from a command task to the runtime's blocking
// pool. A job runs once, to its end even when its awaiter is gone, and gives one value; a job
// that ends abnormally (an internal fault, a poisoned lock) reaches the page as the runtime's
// one-line description of it.
//
// The jobs of the application, by who starts them: the settings and credential jobs (the
// settings store's operations, `save_key_and_connection`, `remove_key_and_connection`), the
// design jobs (create, duplicate, rename, delete, each holding `change_lock`), and, as their subsystems
// arrive, the builds, renders, imports, exports and analyses, each with one of the cancel
// checks below.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "app/app.hpp"
#include "projects/store.hpp"
#include "tl-runtime/wait.hpp"

namespace quillmere::app {

// Whether long work should stop; asked between its steps.
using CancelCheck = std::function<bool()>;

// Stop once the token is cancelled (analysis, import preparation, the agent's render and build).
CancelCheck cancel_on(projects::CancelToken token);
// Never stop (the feature ghost).
CancelCheck never_cancel();
// Stop once the token is cancelled or the deadline has passed (the agent's print check).
CancelCheck cancel_on_or_after(projects::CancelToken token,
                               std::chrono::steady_clock::time_point deadline);

// One progress item of long work: a status text with the steps done and the total.
struct ProgressItem {
    std::string text;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
using ProgressCallback = std::function<void(const ProgressItem&)>;

// Who a progress event is about.
struct ProgressSource {
    std::string project_id;
    std::string turn_id;
};

// "model-progress" {projectId, turnId, kind, text}; a failure to send is dropped.
void emit_model_progress(const App& app, const ProgressSource& source, std::string_view kind,
                         std::string_view text);
// "model-progress" of kind "status" with the text, then "import-progress" {projectId, done,
// total, text}.
void emit_import_progress(const App& app, const ProgressSource& source, const ProgressItem& item);
// The import's callback (both events per item) and the attachment's (drops every item).
ProgressCallback import_progress_callback(AppHandle app, ProgressSource source);
ProgressCallback silent_progress();

// The value of a blocking job whose body answers std::expected<T, std::string>: that value as
// it is, or the runtime's description of an abnormal end. Keep the job and its result out of
// any larger expression around the `co_await` (`auto job = runtime.spawn_blocking(body);`,
// `auto done = co_await job.result();`, then `job_value(std::move(done))`): GCC 12 destroys
// temporaries of an expression holding a `co_await` twice.
template <class T>
std::expected<T, std::string> job_value(
    tl::runtime::JobResult<std::expected<T, std::string>> result) {
    if (!result) return std::unexpected(result.error().text);
    return std::move(*result);
}

// The permit of `change_lock`, which a job holds for its whole run.
using ChangePermit = tl::runtime::Semaphore::Permit;

// Waits for `change_lock` without holding a thread, then runs `job(desktop, permit)` on the
// blocking pool; the job answers std::expected<T, std::string>. The job owns the permit, so the
// lock is free again exactly when the job has ended, also when it ended abnormally or nobody
// waits for it any more. Commands that write the settings, a credential or the set of designs
// go through here, so they change things one at a time, in the order they took the lock.
// Await it as a named value (`auto locked = run_locked_blocking<T>(app, job);` then
// `auto done = co_await std::move(locked);`), as `job_value` says.
template <class T, class Job>
boost::asio::awaitable<std::expected<T, std::string>> run_locked_blocking(AppHandle app, Job job) {
    auto acquiring = app->desktop->change_lock.acquire();
    auto taken = co_await std::move(acquiring);
    auto permit = std::make_shared<ChangePermit>(std::move(taken));
    auto running = app->runtime->spawn_blocking(
        [desktop = app->desktop, permit = std::move(permit), job = std::move(job)]() mutable {
            auto held = std::move(permit);
            return job(*desktop, std::as_const(*held));
        });
    auto finished = co_await running.result();
    co_return job_value<T>(std::move(finished));
}

}  // namespace quillmere::app
