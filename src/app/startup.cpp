#include "app/startup.hpp"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "ai/provider_settings.hpp"
#include "ai/warm_up.hpp"
#include "projects/lifecycle.hpp"
#include "projects/migration.hpp"
#include "tl-base/text.hpp"
#include "tl-http/web_address.hpp"

namespace quillmere::app {

namespace platform = tl::platform;

void apply_update_endpoint_override(config::AppConfig& config, const platform::Environment& env) {
    auto value = env("QUILLMERE_UPDATE_ENDPOINT");
    if (!value || !tl::text::is_utf8(*value)) return;
    std::string_view trimmed = tl::text::trim(*value);
    if (trimmed.empty()) return;
    std::string reason;
    auto parsed = tl::http::parse_web_address(trimmed);
    if (!parsed) {
        reason = fmt::format("`{}` isn't a web address ({}).", *value, parsed.error());
    } else {
        const bool here = parsed->host && tl::http::is_this_computer(*parsed->host);
        if (parsed->scheme == "https" || (parsed->scheme == "http" && here)) {
            config.updater.endpoints = {parsed->href};
            if (parsed->scheme == "http") config.updater.dangerous_insecure_transport_protocol = true;
            return;
        }
        reason = fmt::format(
            "`{}` must use https, or http on this computer (127.0.0.1, localhost or [::1]).", *value);
    }
    std::fprintf(stderr, "Quillmere: QUILLMERE_UPDATE_ENDPOINT is ignored: %s\n", reason.c_str());
}

MigrationOutcome migrate_legacy_data(std::string_view identifier,
                                     const platform::Environment& env) {
    MigrationOutcome outcome;
    auto migrated = projects::migrate_legacy_data(identifier, env);
    if (migrated.notice) *outcome.notice->text.lock() = std::move(*migrated.notice);
    auto data_dir = platform::resolve_data_dir(env);
    if (!data_dir) return outcome;  // Desktop::create reports it
    if (migrated.held_lock && migrated.held_lock->first == *data_dir) {
        outcome.held_lock = std::move(migrated.held_lock);
        return outcome;
    }
    migrated.held_lock.reset();
    // Nothing was brought over (or not for this folder): take the lock here, so that a second
    // quick start finds it held.
    std::error_code ec;
    std::filesystem::create_directories(*data_dir, ec);
    if (ec) return outcome;
    auto lock = platform::InstanceLock::acquire(*data_dir / "instance.lock");
    if (!lock) return outcome;  // another instance runs (or Desktop::create will say why)
    outcome.held_lock.emplace(*data_dir, std::move(*lock));
    return outcome;
}

std::expected<std::shared_ptr<App>, std::string> setup_app(tl::runtime::Runtime& runtime,
                                                           DesktopOptions options,
                                                           std::shared_ptr<Notice> notice,
                                                           EventSink events, std::string version) {
    // Every temporary file of this run is written after this moment (the file clock may lag
    // the system's by a tick, hence the second).
    const auto started = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    auto desktop = Desktop::create(std::move(options));
    if (!desktop) return std::unexpected(desktop.error());
    auto app = std::make_shared<App>();
    app->runtime = &runtime;
    app->desktop = std::move(*desktop);
    app->notice = std::move(notice);
    app->updates = std::make_shared<Updates>();
    app->busy = std::make_shared<BusyJobs>();
    app->events = events ? std::move(events) : EventSink([](std::string_view, std::string) {});
    app->version = std::move(version);
    // What a crash left half-made or half-deleted goes now that the instance lock is ours. It is
    // hidden and never referenced, so nothing waits for it; each folder goes under the store's
    // lock, which every operation that makes one holds until it is done with it.
    (void)runtime.spawn_blocking([store = app->desktop->designs.shared_store(), data_dir = app->desktop->data_dir(), started] {
        const auto remove = [](const fs::path& path) {
            if (auto removed = projects::remove_tree(path); !removed) {
                fmt::print(stderr, "Quillmere: couldn't remove {} left by an earlier crash: {}\n",
                           tl::text::from_utf8_lossy(path.string()), removed.error());
            }
        };
        // Found under the lock too: a folder this run is still making is held under it, so what
        // the lock shows half-made is a crash's, and no one of this run takes it up afterwards.
        std::vector<fs::path> folders;
        {
            auto held = store->lock();
            folders = projects::leftover_folders(held->root);
        }
        for (const fs::path& folder : folders) {
            auto held = store->lock();
            remove(folder);
        }
        // A temporary file of an earlier run is nobody's: this run's are all younger.
        for (const fs::path& file : projects::leftover_saving_files(data_dir, started)) remove(file);
        return true;
    });
    start_engine_warm_up(*app);
    return app;
}

void start_engine_warm_up(const App& app) {
#ifdef QM_AUTOMATION
    // Test builds warm up only when a test asks: every other test program would start a
    // runtime of its own beside the one it drives.
    if (app.desktop->env()("QM_TEST_WARM_UP") != std::optional<std::string>("1")) return;
#endif
    const auto provider = ai::active_provider(app.desktop->settings_record());
    // The task holds the engine, the account client and the data folder, never the Desktop: a
    // program that stops while it runs still lets its instance lock go.
    boost::asio::co_spawn(
        app.runtime->executor(),
        [engine = app.desktop->engine, account = app.desktop->accounts, folder = app.desktop->data_dir(),
         provider]() -> boost::asio::awaitable<void> {
            co_await ai::warm_up_engine(*engine, provider, account, folder);
        },
        boost::asio::detached);
}

config::Rgba window_background(records::Appearance appearance, bool desktop_prefers_dark) {
    constexpr config::Rgba light{251, 251, 247, 255};
    constexpr config::Rgba dark{24, 24, 27, 255};
    switch (appearance) {
        case records::Appearance::Light:
            return light;
        case records::Appearance::Dark:
            return dark;
        default:
            return desktop_prefers_dark ? dark : light;
    }
}

}  // namespace quillmere::app
