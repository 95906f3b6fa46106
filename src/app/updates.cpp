/*
 * Checks a release feed in the background, remembers the newest release for the page, and replaces
 * and restarts the program when nothing else is at work. `start_updates` stores the settings and
 * spawns a loop that waits, decides through `feed_read_due`, and runs `run_update_check`, which
 * writes the time to updates.json and puts the result in `Updates`. Installation is a separate
 * path: `install_when_idle` polls `check_busy` under the store, change and settings locks until it
 * may install. `UpdateCheck::stop` cancels the loop and blocks until it has ended.
 */
#include "app/updates.hpp"

#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "app/app.hpp"
#include "platform/restart.hpp"
#include "projects/document.hpp"
#include "projects/files.hpp"
#include "tl-base/json.hpp"
#include "tl-base/text.hpp"
#include "tl-runtime/thread.hpp"

namespace quillmere::app {

namespace {

constexpr std::size_t updates_file_cap = 8'000'000;

// Absent, blank or non-UTF-8 notes all count as none. Trimming only serves the blank test: notes
// such as "  Fixes  " are returned with their spaces.
std::optional<std::string> visible_notes(const std::optional<std::string>& notes) {
    if (!notes || !tl::text::is_utf8(*notes) || tl::text::trim(*notes).empty()) return std::nullopt;
    return notes;
}

}  // namespace

// ---- the page's record -----------------------------------------------------------------------

UpdateInfo update_info(const updates::Release& release) {
    UpdateInfo info;
    info.version = release.version;
    info.currentVersion = release.current_version;
    info.notes = visible_notes(release.notes);
    // The manifest's own text, not the parsed date.
    if (release.date) {
        auto manifest = tl::json::parse(release.manifest);
        const tl::json::Value* date = manifest ? manifest->find("pub_date") : nullptr;
        if (date && date->is_string()) info.date = date->as_string();
    }
    return info;
}

// The record is built while the lock is held, because it reads the held release in place.
std::optional<UpdateInfo> Updates::pending() {
    auto held = pending_release.lock();
    if (!held->update) return std::nullopt;
    return update_info(*held->update);
}

// Replaces whatever was held, also when `found` is empty, which clears the pending update. A
// downloaded package survives only if the version is unchanged: with 1.2 held and downloaded,
// finding 1.2 again keeps the package, while finding 1.3 or nothing drops it.
std::optional<UpdateInfo> Updates::store_check_result(std::optional<updates::Release> found) {
    std::optional<UpdateInfo> info;
    // Built before the lock is taken, so parsing the manifest doesn't hold up other users of the
    // pending release, and before `found` is moved from.
    if (found) info = update_info(*found);
    PendingUpdate old;
    {
        auto held = pending_release.lock();
        old = std::exchange(*held, PendingUpdate{});
        if (found) {
            held->download = old.update && old.update->version == found->version
                                 ? std::move(old.download)
                                 : nullptr;
            // Has to follow the version comparison above, which still reads `found`.
            held->update = std::move(found);
        }
    }
    // The dropped package (perhaps hundreds of megabytes) is freed outside the lock.
    return info;
}

// ---- updates.json ----------------------------------------------------------------------------

std::optional<std::uint64_t> last_update_check(const std::filesystem::path& data_dir) {
    // A file that can't be read or parsed, or isn't an object, answers the same as no check ever
    // noted, and `feed_read_due` then treats a read as due.
    auto text = projects::read_file_limited(data_dir / "updates.json", updates_file_cap);
    if (!text) return std::nullopt;
    auto parsed = tl::json::parse(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    std::optional<std::uint64_t> checked;
    bool seen = false;
    for (const auto& member : parsed->as_object()) {
        if (member.key != "checked") continue;
        // A repeated "checked" makes the whole file count as unreadable, even if the first was
        // null: {"checked":null,"checked":5} answers nothing rather than 5.
        if (seen) return std::nullopt;
        seen = true;
        if (member.value.is_null()) continue;
        // Only an unsigned integer is accepted, the form `note_update_check` writes; a negative
        // number, fraction or string answers nothing.
        if (member.value.kind() != tl::json::Kind::UInt) return std::nullopt;
        checked = member.value.as_uint();
    }
    return checked;
}

void note_update_check(const std::filesystem::path& data_dir, std::uint64_t seconds) {
    std::string text = "{\"checked\":" + std::to_string(seconds) + "}";
    auto saved = projects::save_file_atomically(data_dir / "updates.json", text);
    // A failed save is only logged. The earlier time stays in force, so the background loop may
    // find a read due again sooner than the gap would allow.
    if (!saved)
        std::fprintf(stderr, "Quillmere: couldn't note the update check: %s\n", saved.error().c_str());
}

// ---- the check -------------------------------------------------------------------------------

std::expected<updates::SelfUpdater, std::string> build_updater(const App& app) {
    // Read from the shared state, so `start_updates` must have stored the settings before a check
    // is run.
    const config::UpdaterSettings& settings = app.updates->settings;
    updates::UpdaterConfig config;
    config.endpoints = settings.endpoints;
    config.pubkey = settings.pubkey;
    config.require_signed_version = settings.require_signed_version;
    config.insecure_transport = settings.dangerous_insecure_transport_protocol;
    config.current_version = app.version;
    config.user_agent = "Quillmere/" + app.version;
    config.connect_timeout = app.updates->limits.connect_timeout;
    config.stall_timeout = app.updates->limits.stall_timeout;
    const auto& env = app.desktop->env();
    // The AppImage runtime sets APPIMAGE to the path of the image file, which is the file an
    // update has to replace. When it is unset or empty, the target isn't set from it.
    if (auto image = env("APPIMAGE"); image && !image->empty()) config.install_target = *image;
#ifdef QM_AUTOMATION
    // Test builds sign with keys of their own and replace a file of their own.
    if (auto key = env("QM_TEST_UPDATE_PUBKEY"); key && !key->empty()) config.pubkey = *key;
    if (auto target = env("QM_TEST_UPDATE_TARGET"); target && !target->empty())
        config.install_target = *target;
#endif
    auto built = updates::SelfUpdater::build(std::move(config));
    if (!built) return std::unexpected(updates::update_failure_text("Couldn't check for updates", built.error()));
    return std::move(*built);
}

boost::asio::awaitable<std::expected<std::optional<UpdateInfo>, std::string>> run_update_check(
    AppHandle app) {
    const std::filesystem::path data_dir = app->desktop->data_dir();
    auto updater = build_updater(*app);
    if (!updater) co_return std::unexpected(updater.error());
    auto checking = updater->check();
    auto found = co_await std::move(checking);
    if (!found)
        co_return std::unexpected(updates::update_failure_text("Couldn't check for updates", found.error()));
    // Noted only after the feed was read successfully, whether or not it held an update. A failed
    // read leaves the old time, so the check stays due.
    note_update_check(data_dir, app->updates->limits.now_seconds());
    co_return app->updates->store_check_result(std::move(*found));
}

// Decides whether this pass reads the feed. With a gap of 600 and a check noted at 1000, 1599 is
// too early and 1600 is due. A `failed` read isn't repeated merely because the loop was `woken`;
// it waits for the timer to end a pass.
bool feed_read_due(bool on, std::optional<std::uint64_t> noted, std::uint64_t now,
                   std::uint64_t gap, bool failed, bool woken) {
    // A noted time in the future means the clock was set back, and counts as old. Testing it first
    // also keeps the unsigned subtraction from wrapping.
    const bool old = !noted || now < *noted || now - *noted >= gap;
    return on && old && !(failed && woken);
}

boost::asio::awaitable<void> background_update_check(AppHandle app) {
    using namespace boost::asio::experimental::awaitable_operators;
    Updates& updates = *app->updates;
    auto executor = co_await boost::asio::this_coro::executor;
    {
        boost::asio::steady_timer first(executor, updates.limits.first_wait);
        // A stop during a wait makes the wait throw, which ends the coroutine;
        // `report_check_failure` then recognises the cancellation and stays quiet.
        co_await first.async_wait(boost::asio::use_awaitable);
    }
    bool failed = false;
    bool woken = false;
    for (;;) {
        bool on;
        // The setting is read anew in each pass, so switching checks off or on takes effect
        // without a restart. A poisoned settings lock counts as off for this pass, and the loop
        // carries on.
        try {
            on = app->desktop->settings_record().checkForUpdates;
        } catch (const tl::runtime::PoisonedLock&) {
            on = false;
        }
        auto noted = last_update_check(app->desktop->data_dir());
        const std::uint64_t now = updates.limits.now_seconds();
        if (feed_read_due(on, noted, now, updates.limits.minimum_gap_seconds, failed, woken)) {
            auto checking = run_update_check(app);
            auto result = co_await std::move(checking);
            // Stopped while reading: the read's failure is the stop's, not the feed's.
            auto state = co_await boost::asio::this_coro::cancellation_state;
            if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
            if (!result) {
                // Stays set across passes that read nothing, until a read succeeds.
                failed = true;
                std::fprintf(stderr, "Quillmere: %s\n", result.error().c_str());
            } else {
                failed = false;
                if (*result) app->emit("update-available", records::reply_body(**result));
            }
        }
        boost::asio::steady_timer period(executor, updates.limits.wake_period);
        // Whichever wait ends first cancels the other. Index 0 is the wake signal, index 1 the
        // timer.
        auto ended = co_await (updates.wake.notified() || period.async_wait(boost::asio::use_awaitable));
        woken = ended.index() == 0;
    }
}

// Shared by the `UpdateCheck` handle, the posted stop and the coroutine's completion handler, so
// the signal and the promise outlive the coroutine that uses them.
struct UpdateCheck::State {
    explicit State(boost::asio::io_context::executor_type executor)
        : strand(boost::asio::make_strand(executor)) {}
    // The check runs on it, and the stop is emitted on it: a cancellation signal is not
    // thread-safe.
    boost::asio::strand<boost::asio::io_context::executor_type> strand;
    boost::asio::cancellation_signal stop;
    // Atomic because the stopping thread writes it while the completion handler reads it on the
    // strand.
    std::atomic<bool> stopping{false};
    std::promise<void> ended;
};

namespace {

// As the runtime reports a task's failure; the cancellation a stop causes is no failure (a
// wait for either of two things ends with both cancelled, the first of them rethrown).
void report_check_failure(std::exception_ptr failure, bool stopping) {
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const boost::asio::multiple_exceptions& both) {
        report_check_failure(both.first_exception(), stopping);
        return;
    } catch (const boost::system::system_error& error) {
        // An aborted operation without a stop under way is still reported as a failure.
        if (stopping && error.code() == boost::asio::error::operation_aborted) return;
        message = error.what();
    } catch (...) {
        message = tl::runtime::current_exception_message();
    }
    std::fprintf(stderr, "Quillmere: a task failed: %s\n",
                 message.empty() ? "unknown failure" : message.c_str());
}

}  // namespace

// Blocks the caller until the completion handler has run. Some other thread must therefore be
// running the executor, or the wait never ends.
void UpdateCheck::stop() {
    if (!state_) return;
    // Taking the state out makes a second call return at once; the promise's future can be fetched
    // only once.
    auto state = std::move(state_);
    // Set before the cancellation is posted, so the completion handler already sees it when the
    // abort arrives.
    state->stopping = true;
    // A spawned coroutine reacts by default to terminal cancellation only, so a weaker type would
    // leave the loop running.
    boost::asio::post(state->strand,
                      [state] { state->stop.emit(boost::asio::cancellation_type::terminal); });
    state->ended.get_future().wait();
}

UpdateCheck start_updates(const AppHandle& app, const config::UpdaterSettings& settings) {
    app->updates->settings = settings;
#ifdef QM_AUTOMATION
    // Test builds wait less.
    const auto& env = app->desktop->env();
    const auto milliseconds = [&](const char* name) -> std::optional<std::chrono::milliseconds> {
        auto value = env(name);
        auto number = value ? tl::text::parse_u64(*value) : std::nullopt;
        if (!number) return std::nullopt;
        return std::chrono::milliseconds(*number);
    };
    UpdateLimits& limits = app->updates->limits;
    if (auto v = milliseconds("QM_TEST_UPDATE_FIRST_WAIT_MS")) limits.first_wait = *v;
    if (auto v = milliseconds("QM_TEST_UPDATE_STALL_MS")) limits.stall_timeout = *v;
    // The conversion drops fractions: 1500 ms becomes 1 s, and 900 ms becomes 0 s, which lets
    // `install_when_idle` make a single pass.
    if (auto v = milliseconds("QM_TEST_UPDATE_INSTALL_WAIT_MS"))
        limits.install_wait = std::chrono::duration_cast<std::chrono::seconds>(*v);
#endif
    auto state = std::make_shared<UpdateCheck::State>(app->runtime->executor());
    boost::asio::co_spawn(
        state->strand, background_update_check(app),
        boost::asio::bind_cancellation_slot(state->stop.slot(), [state](std::exception_ptr failure) {
            if (failure) report_check_failure(failure, state->stopping);
            // Comes last, so `stop` returns only after a failure has been reported.
            state->ended.set_value();
        }));
    return UpdateCheck(std::move(state));
}

// ---- busy work -------------------------------------------------------------------------------

namespace {

std::string job_sentence(const BusyJob& job) {
    switch (job.kind) {
        case BusyKind::import_model:
            return "Quillmere is still importing \u201c" + job.name +
                   "\u201d. Update when it's done, or stop it first.";
        case BusyKind::attach_files:
            return "Quillmere is still preparing attachments for the chat. Update when it's done, "
                   "or stop it first.";
        case BusyKind::export_model:
            return "Quillmere is still exporting \u201c" + job.name +
                   "\u201d. Update when it's done, or stop it first.";
        case BusyKind::photo_save:
            break;
    }
    return "Quillmere is still saving a photo. Update when it's done, or stop it first.";
}

}  // namespace

// An error names work the user must finish or stop, Wait means a state expected to pass by itself,
// and Idle means the installation may go ahead. An open slot without an AI turn, or busy locks,
// gives Wait unless a job is running.
std::expected<BusyState, std::string> check_busy(const App& app, projects::ProjectStore& store,
                                                 bool locks_busy, bool close_when_idle) {
    const auto slot = store.slot();
    std::optional<std::string> ai_name;
    if (slot && app.busy->chat_turn_running()) {
        auto project = projects::load_history(store, slot->project_id);
        ai_name = project ? project->name : std::string("a model");
    }
    const bool quiet = !ai_name && !slot && !locks_busy;
    // New work is to be shut out only if everything else is already quiet; otherwise a caller told
    // to wait would have closed it for nothing. A running AI turn takes precedence over the job in
    // the answer.
    auto job = app.busy->least(close_when_idle && quiet);
    if (ai_name)
        return std::unexpected("The AI is still working on \u201c" + *ai_name +
                               "\u201d. Update when it's done, or stop it first.");
    if (job) return std::unexpected(job_sentence(*job));
    return quiet ? BusyState::Idle : BusyState::Wait;
}

// ---- installation ----------------------------------------------------------------------------

namespace {

// The running program's arguments after its name, for the restart.
std::vector<std::string> own_arguments() {
    // The arguments are separated by NUL bytes. For "app\0-x\0" the loop cuts "app" at 3 and "-x"
    // at 6, then stops at 7, the size; dropping the program name leaves "-x". Empty arguments are
    // kept.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace

// Returns only on failure, with the sentence to show; success ends in the restart. It sleeps
// between passes and so blocks its thread for up to about `install_wait`.
std::string install_when_idle(AppHandle app, updates::SelfUpdater updater,
                              updates::Release update, std::shared_ptr<const std::string> bytes) {
    Desktop& desktop = *app->desktop;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<std::string> answer;
        bool installed = false;
        desktop.designs.with_store([&](projects::ProjectStore& store) {
            // Both locks are only tried, so a holder of either is never waited for while the store
            // is held. The settings are tried only once the change lock is held.
            auto permit = desktop.change_lock.try_acquire();
            auto settings = permit ? desktop.try_hold_settings() : nullptr;
            const bool locks_busy = !permit || !settings;
            auto state = check_busy(*app, store, locks_busy, true);
            if (!state) {
                answer = state.error();
            } else if (*state == BusyState::Idle) {
                auto done = updater.install(update, *bytes);
                if (done) {
                    installed = true;
                } else {
                    // The idle check has just shut out new work, so a failed installation must let
                    // it in again.
                    app->busy->reopen();
                    answer = updates::update_failure_text("Couldn't start the update", done.error());
                }
            }
            // Released settings first, then the change lock, then (as `with_store` returns) the store.
            settings.reset();
            permit.reset();
        });
        if (answer) return *answer;
        if (installed) {
            std::fflush(stdout);
            auto restarted = tl::platform::restart_program_at(
                updater.config().install_target->string(), own_arguments());
            // Reached only if the restart failed, since the program would otherwise have been
            // replaced. Work is let in again because this process carries on.
            app->busy->reopen();
            return updates::update_failure_text("Couldn't start the update",
                                                std::string_view(restarted.error()));
        }
        // Tested after a pass, so at least one attempt is made even with a wait of zero.
        if (std::chrono::steady_clock::now() - start >= app->updates->limits.install_wait)
            return "A model is still being saved. Update when it's done.";
        std::this_thread::sleep_for(app->updates->limits.poll);
    }
}

}  // namespace quillmere::app
