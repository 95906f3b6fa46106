// The update state every command and the background check share, and the steps around the
// self-updater: the record the page gets for an offered release, when the feed was last read
// (updates.json), the check, the busy check before an installation, and the installation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "app/busy_jobs.hpp"
#include "config/app_config.hpp"
#include "projects/store.hpp"
#include "records/replies.hpp"
#include "tl-runtime/sync.hpp"
#include "tl-runtime/wait.hpp"
#include "updates/updater.hpp"

namespace quillmere::app {

struct App;
using AppHandle = std::shared_ptr<const App>;

// What the page receives for an offered release: the record of keys.def.
using UpdateInfo = records::UpdateInfo;
UpdateInfo update_info(const updates::Release& release);

struct PendingUpdate {
    std::optional<updates::Release> update;
    // The signature-checked package of `update`, shared and never copied.
    std::shared_ptr<const std::string> download;
};

// Every time the update code waits for; tests shrink them.
struct UpdateLimits {
    std::chrono::milliseconds first_wait{60'000};
    std::chrono::milliseconds wake_period{3'600'000};
    std::uint64_t minimum_gap_seconds = 86'400;
    std::chrono::milliseconds connect_timeout{20'000};
    std::chrono::milliseconds stall_timeout{60'000};
    std::chrono::milliseconds poll{200};
    std::chrono::seconds install_wait{60};
    std::chrono::milliseconds progress_interval{100};
    // Whole seconds since 1970 (0 before it).
    std::function<std::uint64_t()> now_seconds = [] {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        return seconds < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(seconds);
    };
};

struct Updates {
    tl::runtime::Notify wake;
    tl::runtime::Mutex<PendingUpdate> pending_release;
    std::atomic<bool> installing{false};
    UpdateLimits limits;
    config::UpdaterSettings settings;  // set by start-up from the configuration

    // The page's view of the pending release, when there is one.
    std::optional<UpdateInfo> pending();
    // After a successful check: the found release replaces the pending one, keeping its
    // download only when the version text is the same.
    std::optional<UpdateInfo> store_check_result(std::optional<updates::Release> found);
};

// updates.json in the data folder: {"checked":seconds}.
std::optional<std::uint64_t> last_update_check(const std::filesystem::path& data_dir);
void note_update_check(const std::filesystem::path& data_dir, std::uint64_t seconds);

// The background check while it runs. The check holds the program (`AppHandle`) and, while it
// waits, is itself held by the program's own wake-up (`Updates::wake`), so it would keep the
// program alive to the end of the process; dropping this handle (or `stop`) cancels whatever
// the check waits for, a feed read in flight included, and waits until the check has ended and
// let the program go. A host keeps it for as long as it serves, beside its `AppHandle`.
class UpdateCheck {
  public:
    struct State;
    UpdateCheck() = default;
    explicit UpdateCheck(std::shared_ptr<State> state) : state_(std::move(state)) {}
    UpdateCheck(UpdateCheck&&) noexcept = default;
    UpdateCheck& operator=(UpdateCheck&&) = delete;
    ~UpdateCheck() { stop(); }
    // Stops the check and waits for its end; nothing when it was stopped already. Never from a
    // worker of the runtime, whose turn the check may need to end.
    void stop();

  private:
    std::shared_ptr<State> state_;
};

// Start-up: keeps the updater settings and starts the background check on the runtime.
[[nodiscard]] UpdateCheck start_updates(const AppHandle& app,
                                        const config::UpdaterSettings& settings);

// The self-updater from the configuration (and, in test builds, QM_TEST_UPDATE_PUBKEY and
// QM_TEST_UPDATE_TARGET); the install target is the running AppImage ($APPIMAGE).
std::expected<updates::SelfUpdater, std::string> build_updater(const App& app);

// Reads the feed, notes the time and stores the find; the failure sentence otherwise.
boost::asio::awaitable<std::expected<std::optional<UpdateInfo>, std::string>> run_update_check(
    AppHandle app);

// The background check's decision: the setting is on, the last noted check is missing, in the
// future or at least `gap` seconds old, and this is not a wake-up right after a failed read.
bool feed_read_due(bool on, std::optional<std::uint64_t> noted, std::uint64_t now,
                   std::uint64_t gap, bool failed, bool woken);

// The check that runs for the whole program: a first wait, then a decision every wake period
// or at a wake-up, reading the feed at most once per minimum gap while the setting is on.
boost::asio::awaitable<void> background_update_check(AppHandle app);

enum class BusyState { Idle, Wait };

// What an installation would cut off, with the caller holding the project store's lock. With
// `close_when_idle`, an Idle answer also closes the busy-job registry in the same step.
std::expected<BusyState, std::string> check_busy(const App& app, projects::ProjectStore& store,
                                                 bool locks_busy, bool close_when_idle = false);

// Waits (polling) until nothing is saved and the locks are free, then installs and restarts;
// answers only when the installation did not happen. Blocking.
std::string install_when_idle(AppHandle app, updates::SelfUpdater updater,
                              updates::Release update, std::shared_ptr<const std::string> bytes);

}  // namespace quillmere::app
