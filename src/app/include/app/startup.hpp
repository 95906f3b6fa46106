// The steps of start-up that come before the window: the update endpoint from the
// environment, the hook where the former product's data is brought over, and the setup of the
// managed states the commands reach.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "config/app_config.hpp"
#include "platform/data_dir.hpp"
#include "platform/instance_lock.hpp"

namespace quillmere::app {

// QUILLMERE_UPDATE_ENDPOINT: an https address, or http for a loopback host (localhost,
// 127.0.0.1, [::1]), replaces the updater's endpoints; any other value is ignored with a
// warning on the error stream.
void apply_update_endpoint_override(config::AppConfig& config,
                                    const tl::platform::Environment& env);

struct MigrationOutcome {
    std::shared_ptr<Notice> notice = std::make_shared<Notice>();
    // The instance lock the migration took, for Desktop::create to keep.
    std::optional<std::pair<std::filesystem::path, tl::platform::InstanceLock>> held_lock;
};

// Brings the former product's data over once. Two quick starts must not both do it: after
// finding the data folder it tries instance.lock without waiting and skips everything when
// another instance holds it (that instance's own start-up did or does the work); otherwise
// it keeps the lock for Desktop::create. The notice, when there is one, is the page's one-time
// migration notice.
MigrationOutcome migrate_legacy_data(std::string_view identifier,
                                     const tl::platform::Environment& env);

// The AI engine's start-up task, in the background (test builds: only with QM_TEST_WARM_UP=1).
void start_engine_warm_up(const App& app);

// Builds Desktop and the application handle around it; starts the engine's warm-up.
std::expected<std::shared_ptr<App>, std::string> setup_app(tl::runtime::Runtime& runtime,
                                                           DesktopOptions options,
                                                           std::shared_ptr<Notice> notice,
                                                           EventSink events, std::string version);

// The window's colour before the page paints: light #FBFBF7, dark #18181B, and for "system"
// the dark one only when the desktop prefers dark.
config::Rgba window_background(records::Appearance appearance, bool desktop_prefers_dark);

}  // namespace quillmere::app
